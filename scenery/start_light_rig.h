#pragma once

#include <algorithm>
#include <array>

#include "engine/core/component.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"
#include "race/start_signal.h"

namespace engine {
class MeshRenderer;
class SceneObject;
}  // namespace engine

namespace KagiroRacing {

// The five-lamp start gantry of the scenery: five lens renderers sharing one material, lit from the left
// through per-renderer colour overrides.
class StartLightRig : public engine::Component, public StartLamps {
public:
    std::array<engine::MeshRenderer*, 5> Lamps{};
    int LitCount = -1;  // -1 so that the first SetLit always paints

    // A gantry object "Five start lights" under parent at a world position and rotation, with five lamps
    // 0.78 m apart, all dark.
    static StartLightRig* Create(engine::SceneObject& parent, engine::Vector3 position, engine::Quaternion rotation);

    // Shows count lamps lit from the left (clamped to 0..5); a repeated count repaints nothing.
    void SetLit(int count) override {
        count = std::clamp(count, 0, 5);
        if (count == LitCount) return;
        LitCount = count;
        Paint();
    }

protected:
    virtual void Paint();
};

}  // namespace KagiroRacing
