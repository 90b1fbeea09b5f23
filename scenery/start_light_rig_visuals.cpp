/*
 * Builds the start gantry and paints its lamps. Create bakes five lenses with one shared material
 * and hands the material and meshes to the parent's SceneryResources for freeing. Paint then
 * colours each renderer through a property block, leaving the shared material unchanged.
 */
#include <string>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/material_property_block.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "scenery/art.h"
#include "scenery/mesh_batch.h"
#include "scenery/scenery_visuals.h"
#include "scenery/start_light_rig.h"

namespace KagiroRacing {

using engine::Color;
using engine::Vector3;

StartLightRig* StartLightRig::Create(engine::SceneObject& parent, Vector3 position, engine::Quaternion rotation) {
    engine::SceneObject* gantry = parent.GetScene().CreateObject("Five start lights");
    gantry->SetParent(&parent, true);
    gantry->SetPosition(position);
    gantry->SetRotation(rotation);
    auto* rig = gantry->AddComponent<StartLightRig>();
    engine::Material* lenses = Art::Material("Start lamp lenses", Color(0.045f, 0.012f, 0.012f, 1.0f), 0.0f, 0.4f);
    // Property blocks carry values, not keywords, so emission is switched on here for the colours
    // set in Paint.
    lenses->EnableKeyword("_EMISSION");
    // The lenses and lamp meshes go with the scenery root they hang under.
    auto* resources = parent.GetOrAddComponent<SceneryResources>();
    resources->materials.push_back(lenses);
    for (int i = 0; i < 5; ++i) {
        MeshBatch lamp;
        // Each lens is 0.52 wide, which leaves 0.26 between neighbours.
        lamp.Sphere(Vector3::Zero(), Vector3(0.26f, 0.26f, 0.1f), 16, 10);
        engine::SceneObject* object = lamp.Bake("Start lamp " + std::to_string(i + 1), lenses, *gantry);
        // Bake marks its object static, so that is undone before the lamp is moved into place.
        object->SetStatic(false);
        // Lamps sit at x -1.56, -0.78, 0, 0.78 and 1.56.
        object->SetLocalPosition(Vector3((i - 2) * 0.78f, 0.0f, 0.0f));
        rig->Lamps[i] = object->GetComponent<engine::MeshRenderer>();
        resources->meshes.push_back(object->GetComponent<engine::MeshFilter>()->SharedMesh());
    }
    // This must follow the loop: Paint skips empty slots, and a repeated SetLit(0) would paint
    // nothing.
    rig->SetLit(0);
    return rig;
}

void StartLightRig::Paint() {
    for (int i = 0; i < static_cast<int>(Lamps.size()); ++i) {
        if (Lamps[i] == nullptr) continue;
        engine::MaterialPropertyBlock block;
        // A count of 3 lights indices 0, 1 and 2.
        const bool lit = i < LitCount;
        block.SetColor("_Color", lit ? Color(1.0f, 0.025f, 0.006f, 1.0f) : Color(0.04f, 0.012f, 0.012f, 1.0f));
        block.SetColor("_EmissionColor", lit ? Color(2.0f, 0.012f, 0.002f, 1.0f) : Color(0.0f, 0.0f, 0.0f, 1.0f));
        Lamps[i]->SetPropertyBlock(block);
    }
}

}  // namespace KagiroRacing
