#pragma once

#include <algorithm>

#include "engine/core/component.h"

namespace engine {
class Material;
class Mesh;
class MeshRenderer;
class SceneObject;
}  // namespace engine

namespace KagiroRacing {

// The glass central halo support on the object "Cockpit glass pillar" of a local player's own car, drawn
// only in that player's cockpit view (layer 12 + player), in the detailed look.
class CockpitHalo : public engine::Component {
public:
    static constexpr float DefaultOpacity = 0.3f;
    static inline float Opacity = DefaultOpacity;
    static inline bool Visible = true;

    static float AppliedOpacity(float opacity) { return std::clamp(opacity, 0.05f, 0.55f); }

    // Adds the pillar once, and only in the detailed look.
    static void Install(engine::SceneObject& car, int player);
    void Build();
    void LateUpdate() override;
    void OnDestroy() override;

    engine::Material* material = nullptr;
    engine::Mesh* mesh = nullptr;
    engine::MeshRenderer* haloRenderer = nullptr;
};

}  // namespace KagiroRacing
