/*
 * Applies the detailed look to materials and to the scene's light. Surface creates a material and
 * gives it a finish, while FinishMaterials reworks those a car model already has, and both rely on
 * Carbon and Coat. LightScene changes global quality and render settings instead. Nothing here
 * checks Enabled, so that choice lies with the callers, and SetArgs has to run before LightScene
 * for PreviousRenderCost to count.
 */
#include "engine/core/app.h"
#include "engine/core/scene_object.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/quality.h"
#include "engine/render/render_settings.h"
#include "engine/render/shader.h"
#include "engine/render/texture2d.h"
#include "scenery/art.h"
#include "scenery/realism_look.h"

namespace KagiroRacing {

using engine::Color;

namespace {

// Repeat wrapping is needed for scales above 1, such as the rubber's 5. The wrap and filter
// settings go on the found texture itself, not on this material. If no texture has the name, the
// material keeps its own but still takes the scale.
void SetMainTexture(engine::Material& m, std::string_view name, engine::Vector2 scale) {
    if (engine::Texture2D* texture = engine::Texture2D::Find(name)) {
        texture->SetWrapMode(engine::TextureWrapMode::Repeat);
        texture->SetAnisoLevel(8);
        m.SetMainTexture(texture);
    }
    m.SetTextureScale("_MainTex", scale);
}

}  // namespace

engine::Material* RealismLook::Surface(std::string_view name, Color color, float metal, float gloss,
                                       std::optional<std::string_view> texture) {
    engine::Material* m = Art::Material(name, color, metal, gloss, texture);
    if (texture) m->SetTextureScale("_MainTex", engine::Vector2(1.0f, 1.0f));
    // The texture is tested before the name, so "Team highlights" with "PreviewCarbon" becomes
    // carbon. Either finish replaces the metal and gloss passed in.
    if (texture && *texture == "PreviewCarbon")
        Carbon(*m);
    else if (name == "Team highlights")
        Coat(*m);
    return m;
}

void RealismLook::Carbon(engine::Material& m) {
    // Without the woven shader the material keeps its present one and still takes the values
    // below.
    if (engine::Shader* shader = engine::Shader::Find("WovenCarbon")) m.SetShader(shader);
    m.SetMainColor(Color(0.055f, 0.06f, 0.066f, 1.0f));
    m.SetFloat("_Metallic", 0.0f);
    m.SetFloat("_Glossiness", 0.34f);
}

// The main colour is left alone, so the caller's paint colour shows through the coat.
void RealismLook::Coat(engine::Material& m) {
    if (engine::Shader* shader = engine::Shader::Find("LayeredCarPaint")) m.SetShader(shader);
    m.SetFloat("_Metallic", 0.0f);
    m.SetFloat("_Glossiness", 0.56f);
    m.SetFloat("_CoatSmoothness", 0.78f);
    m.EnableKeyword("_CLEARCOAT");  // the lit surface's coat, should the car paint shader be missing
}

void RealismLook::LightScene() {
    using engine::Quality;
    // Lighter platforms keep their own quality settings, but the ambient light and sun below apply
    // to them too.
    if (!Quality::LighterPlatform()) {
        Quality::SetAntiAliasing(4);
        Quality::SetShadows(engine::ShadowQuality::All);
        Quality::SetShadowResolution(PreviousRenderCost ? 4096 : 2048);
        Quality::SetShadowCascades(PreviousRenderCost ? 4 : 2);
        Quality::SetShadowDistance(PreviousRenderCost ? 115.0f : 85.0f);
        Quality::SetAnisotropic(engine::AnisotropicFiltering::ForceEnable);
    }
    using engine::RenderSettings;
    RenderSettings::SetAmbientSkyColor(Color(0.44f, 0.51f, 0.6f, 1.0f));
    RenderSettings::SetAmbientEquatorColor(Color(0.27f, 0.3f, 0.34f, 1.0f));
    RenderSettings::SetAmbientGroundColor(Color(0.15f, 0.15f, 0.14f, 1.0f));
    RenderSettings::SetReflectionIntensity(0.75f);
    // The renderer's shadows have a depth bias only; the normal bias of 0.12 has nothing to set.
    if (engine::Light* sun = RenderSettings::Sun()) {
        // With no sun set, the ambient changes above still stand.
        sun->SetColor(Color(1.0f, 0.975f, 0.94f, 1.0f));
        sun->SetIntensity(1.18f);
        sun->SetShadowStrength(0.88f);
        sun->SetShadowBias(0.015f);
    }
}

void RealismLook::FinishMaterials(engine::SceneObject& root) {
    for (engine::MeshRenderer* renderer : root.GetComponentsInChildren<engine::MeshRenderer>(false)) {
        renderer->SetShadowCasting(engine::ShadowCastingMode::On);
        // This is the shared material, so a change shows on every renderer that uses it.
        engine::Material* m = renderer->SharedMaterial();
        // A renderer without a material has already been set to cast shadows.
        if (m == nullptr) continue;
        const std::string& name = renderer->Object().Name();
        if (name == "Papaya" || name == "Accent") {
            // Paint scales the current colour, so another pass over the same material darkens it
            // again: value 1 becomes 0.94, then about 0.88.
            m->SetMainColor(Paint(m->GetMainColor()));
            Coat(*m);
        } else if (name == "Carbon") {
            SetMainTexture(*m, "PreviewCarbon", engine::Vector2(1.0f, 1.0f));
            Carbon(*m);
        } else if (name == "Rubber") {
            m->SetMainColor(Color(0.26f, 0.27f, 0.28f, 1.0f));
            SetMainTexture(*m, "PreviewRubber", engine::Vector2(5.0f, 1.0f));
            m->SetFloat("_Metallic", 0.0f);
            m->SetFloat("_Glossiness", 0.025f);
            m->SetFloat("_SpecularHighlights", 0.0f);
            m->EnableKeyword("_SPECULARHIGHLIGHTS_OFF");
        } else if (name == "Chrome") {
            // Metalness is not set here, so chrome keeps the value its material came with.
            m->SetMainColor(Color(0.34f, 0.37f, 0.4f, 1.0f));
            m->SetFloat("_Glossiness", 0.43f);
        } else if (name == "Rim") {
            m->SetMainColor(Color(0.1f, 0.115f, 0.13f, 1.0f));
            m->SetFloat("_Metallic", 0.8f);
            m->SetFloat("_Glossiness", 0.38f);
        }
    }
}

}  // namespace KagiroRacing
