/*
 * Builds effect materials on first request and keeps them until the process ends. Resource asks
 * Make for a name it has not met and caches the answer; Copy clones the cached material, so a
 * caller can change its own without affecting the others.
 */
#include "presentation/effect_materials.h"

#include <map>
#include <memory>
#include <string>

#include "engine/render/material.h"
#include "engine/render/shader.h"

namespace KagiroRacing {

namespace {
std::unique_ptr<engine::Material> Make(std::string_view name) {
    if (name == "WheelOverlay") {
        auto m = std::make_unique<engine::Material>(engine::Shader::Find("UnlitTransparent"));
        m->SetMainColor(engine::Color::White());
        m->SetFloat("_Cull", 0.0f);
        return m;
    }
    if (name == "CrashParticle") {
        auto m = std::make_unique<engine::Material>(engine::Shader::Find("Particle"));
        m->SetMainColor(engine::Color::White());
        m->SetFloat("_SoftCircle", 1.0f);
        m->SetFloat("_DstBlend", 10.0f);
        return m;
    }
    return nullptr;
}
}  // namespace

const engine::Material* EffectMaterials::Resource(std::string_view name) {
    // The transparent comparison lets find take the string view without building a string first.
    static std::map<std::string, std::unique_ptr<engine::Material>, std::less<>> cache;
    if (auto it = cache.find(name); it != cache.end()) return it->second.get();
    auto made = Make(name);
    if (made) made->SetName(std::string(name));
    // An unknown name is stored as a null entry, so Make runs once for it too. Entries are not
    // erased, which keeps returned pointers valid.
    return cache.emplace(std::string(name), std::move(made)).first->second.get();
}

engine::Material* EffectMaterials::Copy(std::string_view name) {
    const engine::Material* resource = Resource(name);
    return resource ? new engine::Material(*resource) : nullptr;
}

}  // namespace KagiroRacing
