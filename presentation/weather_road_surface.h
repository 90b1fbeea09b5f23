#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/color.h"
#include "engine/render/resource_ref.h"

namespace engine {
class Material;
}

namespace KagiroRacing {

class Circuit;

// The wet look of a circuit's road materials: darker, glossier and slightly metallic with the wetness,
// always computed from the recorded dry values, so wetness 0 restores them exactly.
class WeatherRoadSurface : public engine::Component {
public:
    // The newest configured (or re-enabled) surface; none when it goes away.
    static inline WeatherRoadSurface* Current = nullptr;

    const Circuit* Track = nullptr;
    float AppliedWetness = 0.0f;
    std::int64_t MaterialWriteBatches = 0;

    WeatherRoadSurface();

    // Dries the old look, records the materials' dry colour, "_Glossiness" and "_Metallic", becomes current.
    void Configure(const Circuit* circuit, const std::vector<engine::Material*>& roadMaterials);
    // The surface of a built scenery: a new component on its root, configured with the materials the
    // "road" and "rubbered" batches were baked with.
    static WeatherRoadSurface* AddToScenery(engine::SceneObject& scenery, const Circuit* circuit);
    // Shows a wetness (clamped to 0..1); writes only when it changed.
    void Apply(float wetness);
    void Restore() { Apply(0.0f); }
    int MaterialCount() const { return static_cast<int>(materials.size()); }

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Leave();

    float lastWrittenWetness;
    std::vector<engine::ResourceRef<engine::Material>> materials;
    std::vector<engine::Color> colours;
    std::vector<float> smoothness;
    std::vector<float> metallic;
};

}  // namespace KagiroRacing
