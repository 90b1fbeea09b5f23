/*
 * Builds the parking target and sign for each human player's pit box. Rebuild drops the previous
 * root with its resources, then bakes one batch of ground markings and sign board per player and
 * adds a text label. Target and label share a layer, which CameraMask uses to show them to the
 * right camera. The final Adopt runs after the loop because it collects what hangs under the root
 * at that moment.
 */
#include <string>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/math/color.h"
#include "engine/render/material.h"
#include "track/circuit.h"
#include "scenery/art.h"
#include "scenery/mesh_batch.h"
#include "scenery/pit_guidance.h"
#include "scenery/scenery_visuals.h"

namespace KagiroRacing {

using engine::Color;
using engine::Quaternion;
using engine::Vector3;

namespace {

// The highlight of player n (1 or 2): orange for the first, cyan for the second, glowing.
engine::Material* Highlight(int n) {
    const Color colour = n == 1 ? Color(1.0f, 0.62f, 0.07f, 1.0f) : Color(0.2f, 0.85f, 1.0f, 1.0f);
    engine::Material* m =
        Art::Material("Player " + std::to_string(n) + " service highlight", colour, 0.1f, 0.3f);
    m->EnableKeyword("_EMISSION");
    Color glow = colour * 0.8f;
    glow.a = 0.8f;
    m->SetColor("_EmissionColor", glow);
    return m;
}

}  // namespace

// The circuit is held by reference and the parent by pointer, so both must still exist at every
// Rebuild.
PitGuidance::PitGuidance(const Circuit& track, engine::SceneObject& parent) : track(track), parent(&parent) {}

void PitGuidance::Rebuild(const std::vector<GuidedCar>& cars, int humans) {
    if (root != nullptr) {
        // The meshes and non-text materials under the old root go with it.
        if (auto* resources = root->GetComponent<SceneryResources>()) {
            // Adopt must come before the root is destroyed, as it finds the resources through the
            // root's renderers and filters. Those already listed are not added twice.
            resources->Adopt();
            resources->Free();
        }
        root->SetActive(false);
        Remove(root);
        root = nullptr;
    }
    root = parent->GetScene().CreateObject("Player service guidance");
    root->SetParent(parent, false);

    const PitLane& pit = track.Pit();
    // The shorter of humans and cars sets the number of targets. With zero humans the new root
    // stays empty.
    for (int i = 0; i < humans && i < static_cast<int>(cars.size()); ++i) {
        const int n = i + 1;
        const GuidedCar& car = cars[i];
        const float d = pit.BoxDistance(car.teamId);
        const Vector3 p = track.Point(d, pit.BoxLateral()) + Vector3(0.0f, 0.15f, 0.0f);
        const Quaternion r = track.Rotation(d);
        // Turns an offset in the box's own frame, x across and z along the lane, into a world
        // position.
        auto at = [&](float x, float y, float z) { return p + r * Vector3(x, y, z); };

        MeshBatch batch;
        // Two bars across the ends and two along the sides outline the box.
        for (float z : {-PitLane::BoxHalfLength, PitLane::BoxHalfLength})
            batch.Box(at(0.0f, 0.0f, z), Vector3(4.6f, 0.035f, 0.35f), r);
        for (float x : {-PitLane::BoxHalfWidth, PitLane::BoxHalfWidth})
            batch.Box(at(x, 0.0f, 0.0f), Vector3(0.3f, 0.035f, 12.4f), r);
        // The arrow's shaft runs from z -2.0 to 1.7, and its two head strokes go back from the tip
        // to z 0.5, 1.1 to either side.
        const Vector3 tip = at(0.0f, 0.02f, 1.7f);
        batch.Beam(at(0.0f, 0.02f, -2.0f), tip, 0.32f, 0.03f);
        for (float side : {-1.1f, 1.1f}) batch.Beam(tip, tip + r * Vector3(side, 0.0f, -1.2f), 0.32f, 0.03f);
        const Vector3 sign = track.Point(d, pit.OuterLimit() + 0.5f) + Vector3(0.0f, 3.2f, 0.0f);
        // The board is 1.8 high and centred 3.2 up, so on level ground it spans 2.3 to 4.1.
        batch.Box(sign, Vector3(6.6f, 1.8f, 0.16f), r);

        const int layer = GuidanceLayer + i;
        engine::SceneObject* target =
            batch.Bake("Player " + std::to_string(n) + " parking target", Highlight(n), *root);
        target->SetLayer(layer);

        // The label faces the cars that come down the lane.
        const Vector3 front = sign - r * Vector3(0.0f, 0.0f, 0.12f);
        // The board's face lies 0.08 from its centre and the text 0.12, which leaves a gap of 0.04
        // so the two do not coincide.
        engine::SceneObject* label =
            Art::Label("Player " + std::to_string(n) + " service label",
                       "P" + std::to_string(n) + " · " + car.team + "\n停车换胎 / 维修", front, r, 0.08f,
                       Color(0.0f, 0.0f, 0.0f, 1.0f), *root);
        label->SetLayer(layer);
    }
    // Held by the root, so they are freed with it when the scenery goes first.
    root->AddComponent<SceneryResources>()->Adopt();
}

void PitGuidance::Remove(engine::SceneObject* o) {
    if (o == nullptr) return;
    o->GetScene().Destroy(o);
}

}  // namespace KagiroRacing
