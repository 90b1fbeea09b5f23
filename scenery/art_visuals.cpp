/*
 * Makes the materials and 3D labels that the scenery is built from. Base materials are made on
 * first request and kept in a cache for the rest of the process; coloured or textured ones are
 * fresh copies of the "BasePBR" entry, so changing a copy leaves the base as it was. A texture,
 * cubemap or font that is not found does not stop the work: the material or label is still
 * returned without it.
 */
#include <map>
#include <memory>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/cubemap.h"
#include "engine/render/font.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/shader.h"
#include "engine/render/text_mesh.h"
#include "engine/render/texture2d.h"
#include "scenery/art.h"

namespace KagiroRacing {

namespace {

std::unique_ptr<engine::Material> MakeResource(std::string_view name) {
    if (name == "BasePBR") {
        auto m = std::make_unique<engine::Material>(engine::Shader::Find("BasePBR"));
        m->SetMainColor(engine::Color::White());
        m->SetFloat("_Metallic", 0.0f);
        m->SetFloat("_Glossiness", 0.5f);
        return m;
    }
    if (name == "BaseRoad") {
        // Asphalt: a dark, slightly glossy lit surface whose colour and gloss the wet look may change.
        auto m = std::make_unique<engine::Material>(engine::Shader::Find("BasePBR"));
        m->SetMainColor(engine::Color(0.62f, 0.63f, 0.64f, 1.0f));
        m->SetFloat("_Metallic", 0.0f);
        m->SetFloat("_Glossiness", 0.22f);
        // Without the asphalt texture the road keeps its plain grey, and nothing is logged here,
        // unlike in Art::Material.
        if (engine::Texture2D* texture = engine::Texture2D::Find("asphalt")) {
            texture->SetWrapMode(engine::TextureWrapMode::Repeat);
            texture->SetAnisoLevel(8);
            m->SetMainTexture(texture);
        }
        return m;
    }
    if (name == "BaseSky") {
        auto m = std::make_unique<engine::Material>(engine::Shader::Find("Skybox"));
        m->SetColor("_SkyColor", engine::Color(0.36f, 0.55f, 0.78f, 1.0f));
        m->SetColor("_HorizonColor", engine::Color(0.72f, 0.80f, 0.86f, 1.0f));
        m->SetColor("_GroundColor", engine::Color(0.38f, 0.40f, 0.36f, 1.0f));
        m->SetFloat("_Exposure", 1.0f);
        // The afternoon sky cubemap when the build made it; the gradient otherwise.
        if (engine::Cubemap* sky = engine::Cubemap::Find("KagiroSky")) {
            m->EnableKeyword("_CUBEMAP");
            m->SetTexture("_Tex", sky);
        }
        return m;
    }
    return nullptr;
}

}  // namespace

const engine::Material* Art::Resource(std::string_view name) {
    // The transparent comparator std::less<> lets find take the string_view as it is, so a hit
    // builds no std::string.
    static std::map<std::string, std::unique_ptr<engine::Material>, std::less<>> cache;
    if (auto it = cache.find(name); it != cache.end()) return it->second.get();
    // An unknown name is cached as null too, so asking again gives null without another try. The
    // unique_ptr keeps each material at a fixed address, so pointers returned earlier stay good as
    // the map grows.
    auto made = MakeResource(name);
    if (made) made->SetName(std::string(name));
    return cache.emplace(std::string(name), std::move(made)).first->second.get();
}

engine::Material* Art::Material(std::string_view name, engine::Color c, float metallic, float smooth,
                                std::optional<std::string_view> texture) {
    // The dereference relies on MakeResource having a branch for "BasePBR", so that name must stay
    // there.
    auto* m = new engine::Material(*Resource("BasePBR"));
    m->SetName(std::string(name));
    m->SetMainColor(c);
    m->SetFloat("_Metallic", metallic);
    m->SetFloat("_Glossiness", smooth);
    if (texture) {
        if (engine::Texture2D* t = engine::Texture2D::Find(*texture)) {
            // Wrap and anisotropy are set on the found texture itself, not on this material, so
            // other users of the same texture object get them too.
            t->SetWrapMode(engine::TextureWrapMode::Repeat);
            t->SetAnisoLevel(8);
            m->SetMainTexture(t);
        } else {
            engine::Log::Warning("Material \"" + std::string(name) + "\": texture \"" + std::string(*texture) +
                                 "\" is missing");
        }
    }
    return m;
}

engine::SceneObject* Art::Label(std::string_view name, std::string_view text, engine::Vector3 pos,
                                engine::Quaternion rot, float size, engine::Color color,
                                engine::SceneObject& parent) {
    engine::SceneObject* object = parent.GetScene().CreateObject(std::string(name));
    // Parent first, then world position and rotation, so that the label ends at pos and rot
    // whatever transform the parent has.
    object->SetParent(&parent, false);
    object->SetPosition(pos);
    object->SetRotation(rot);
    object->AddComponent<engine::MeshRenderer>();
    auto* label = object->AddComponent<engine::TextMesh>();
    if (engine::Font* font = engine::Font::ByName("UIChinese")) label->SetFont(font);
    label->SetText(std::string(text));
    label->SetFontSize(64);
    label->SetCharacterSize(size);
    label->SetAnchor(engine::TextMeshAnchor::MiddleCenter);
    label->SetAlignment(engine::TextMeshAlignment::Center);
    label->SetColor(color);
    return object;
}

}  // namespace KagiroRacing
