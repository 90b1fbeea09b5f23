/*
 * Hangs the glass pillar on a car and keeps it in step with the static Opacity and Visible
 * settings. Install creates the object and calls Build, which wraps the computed shape in a mesh
 * and material of its own. LateUpdate then copies the settings into the renderer and material, and
 * OnDestroy deletes what Build allocated.
 */
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/shader.h"
#include "engine/render/texture2d.h"
#include "scenery/cockpit_geometry.h"
#include "scenery/cockpit_halo.h"
#include "scenery/realism_look.h"

namespace KagiroRacing {

void CockpitHalo::Install(engine::SceneObject& car, int player) {
    if (!RealismLook::Enabled) return;
    // A pillar already being destroyed does not count, so a new one can be installed before the
    // old one is gone.
    for (engine::SceneObject* child : car.Children())
        if (!child->IsDestroying() && child->Name() == "Cockpit glass pillar") return;
    engine::SceneObject* object = car.GetScene().CreateObject("Cockpit glass pillar");
    object->SetParent(&car, false);
    object->SetLocalPosition(engine::Vector3::Zero());
    object->SetLocalRotation(engine::Quaternion::Identity());
    object->SetLayer(12 + player);
    object->AddComponent<CockpitHalo>()->Build();
}

void CockpitHalo::Build() {
    const TubeMesh shape = CockpitHaloShape::Build();
    mesh = new engine::Mesh("Glass central Halo support");
    mesh->SetVertices(shape.vertices);
    mesh->SetNormals(shape.normals);
    mesh->SetUvs(shape.uvs);
    mesh->SetTriangles(shape.triangles, 0, false);
    mesh->RecalculateBounds();
    engine::Shader* shader = engine::Shader::Find("CockpitHalo");
    // Falls back to the plain transparent shader when the pillar's own shader is not found.
    material = new engine::Material(shader != nullptr ? shader : engine::Shader::Find("UnlitTransparent"));
    material->SetName("Clear glass Halo support");
    material->SetFloat("_Opacity", Opacity);
    if (engine::Texture2D* carbon = engine::Texture2D::Find("PreviewCarbon")) material->SetTexture("_CarbonTex", carbon);
    Object().AddComponent<engine::MeshFilter>(mesh);
    haloRenderer = Object().AddComponent<engine::MeshRenderer>();
    haloRenderer->SetSharedMaterial(material);
    haloRenderer->SetShadowCasting(engine::ShadowCastingMode::Off);
    haloRenderer->SetReceiveShadows(false);
}

void CockpitHalo::LateUpdate() {
    if (haloRenderer != nullptr) haloRenderer->SetEnabled(Visible);
    // Only the applied value is limited: an Opacity of 0 draws as 0.05 and 1 as 0.55, while the
    // setting itself keeps its number.
    if (material != nullptr) material->SetFloat("_Opacity", AppliedOpacity(Opacity));
}

void CockpitHalo::OnDestroy() {
    delete mesh;
    delete material;
    // Cleared so that the null tests in LateUpdate hold and a repeated call deletes nothing.
    mesh = nullptr;
    material = nullptr;
    haloRenderer = nullptr;
}

}  // namespace KagiroRacing
