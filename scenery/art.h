#pragma once

#include <optional>
#include <string_view>

#include "engine/math/color.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"

namespace engine {
class Material;
class SceneObject;
}  // namespace engine

namespace KagiroRacing {

// Shared helpers for run-time materials, colours and 3D text labels.
class Art {
public:
    // HTML colour text ("#RRGGBB") to a colour; transparent black when it does not parse.
    static engine::Color Hex(std::string_view text);
    // A new copy of the shared base material "BasePBR": main colour c, "_Metallic", "_Glossiness" and,
    // when named, the main texture (set to repeat with anisotropic level 8). The caller owns it.
    static engine::Material* Material(std::string_view name, engine::Color c, float metallic, float smooth,
                                      std::optional<std::string_view> texture = std::nullopt);
    // The shared resource materials by name ("BasePBR", "BaseRoad", "BaseSky"); null for another name.
    // Owned by the process; copy them, never change them.
    static const engine::Material* Resource(std::string_view name);
    // A 3D text label in the interface font, placed at world position pos with world rotation rot.
    static engine::SceneObject* Label(std::string_view name, std::string_view text, engine::Vector3 pos,
                                      engine::Quaternion rot, float size, engine::Color color,
                                      engine::SceneObject& parent);
};

}  // namespace KagiroRacing
