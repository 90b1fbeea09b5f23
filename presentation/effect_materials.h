#pragma once

#include <string_view>

namespace engine {
class Material;
}

namespace KagiroRacing {

// The shared effect materials by name: "WheelOverlay" (its colour with alpha, honouring "_Color") and
// "CrashParticle" (particle vertex colour; additive with "_DstBlend" 1, alpha blended with 10). Null for
// another name. Owned by the process; copy them, never change them.
class EffectMaterials {
public:
    static const engine::Material* Resource(std::string_view name);
    // A caller-owned copy of a resource, or null when the resource does not exist.
    static engine::Material* Copy(std::string_view name);
};

}  // namespace KagiroRacing
