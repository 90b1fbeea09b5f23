/*
 * Shows body damage by swapping the car's body meshes for deformed copies and by laying scratch
 * boxes over them. ShowCrush bends the copies by continuous crush amounts, Show by a graded dent
 * towards one of four corners, and both compute from the original vertices, so damage does not add
 * up from call to call. Reset puts the source meshes back, and Dispose does that before it frees
 * what the constructor made.
 */
#include "presentation/body_damage_visuals.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/math/quaternion.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "presentation/formula_model.h"
#include "race/crush_state.h"
#include "scenery/art.h"
#include "scenery/mesh_batch.h"

namespace KagiroRacing {

using engine::Vector3;

namespace {
float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// The halo must match its name exactly, while any name containing "cockpit" or "Cockpit" is left
// out; these pieces keep their shape.
bool Deformable(const std::string& name) {
    return name != "Continuous halo" && name.find("cockpit") == std::string::npos &&
           name.find("Cockpit") == std::string::npos;
}
}  // namespace

BodyDamageVisuals::BodyDamageVisuals(engine::SceneObject* root) {
    if (root == nullptr) return;
    if (engine::SceneObject* body = FormulaModel::Child(*root, "Body")) {
        for (engine::SceneObject* piece : body->Children()) {
            if (piece->IsDestroying() || !Deformable(piece->Name())) continue;
            for (engine::MeshFilter* filter : piece->GetComponents<engine::MeshFilter>()) {
                engine::Mesh* source = filter->SharedMesh();
                if (source == nullptr) continue;
                Part part;
                part.filter = filter;
                part.source = source;
                // The source is a shared mesh, so deforming it directly would show on whatever
                // else uses it, and Reset would have nothing to return to.
                part.copy = source->Clone();
                part.copy->SetName(source->Name() + " damaged");
                part.copy->MarkDynamic();
                part.original = source->Vertices();
                // Sized once to match original; the deforming loops write by the same index and
                // need no allocation.
                part.vertices.resize(part.original.size());
                parts.push_back(std::move(part));
            }
        }
    }
    engine::SceneObject* holder = root->GetScene().CreateObject("Body scratches and exposed carbon");
    holder->SetParent(root, false);
    holder->SetLocalPositionAndRotation(Vector3::Zero(), engine::Quaternion::Identity());
    marks = holder;
    scuff = Art::Material("Scratched carbon", engine::Color(0.055f, 0.06f, 0.065f, 1.0f), 0.15f, 0.12f);
    for (int k = 0; k < 9; ++k) {
        MeshBatch box;
        box.Box(Vector3::Zero(), Vector3::One(), engine::Quaternion::Identity());
        engine::SceneObject* scratch = box.Bake("Impact scratch " + std::to_string(k), scuff, *holder);
        // Show moves, turns and scales the boxes, so they cannot stay static.
        scratch->SetStatic(false);
        scratches[k] = scratch;
        if (auto* filter = scratch->GetComponent<engine::MeshFilter>()) scratchMeshes[k] = filter->SharedMesh();
    }
    holder->SetActive(false);
}

BodyDamageVisuals::~BodyDamageVisuals() {
    Dispose();
}

Vector3 BodyDamageVisuals::Crushed(const Vector3& o, const CrushState& crush) {
    // Each push grows linearly from zero to its full amount towards the outside. With Front 0.5, a
    // vertex at z 1.5 gets (1.5 - 0.35) / 2.3 = 0.5 of it and moves back 0.25 to z 1.25; at z 2.65
    // and beyond it moves the full 0.5. The middle, z -0.8 to 0.35 and x within 0.25 of the
    // centre, stays put.
    const float front = crush.Front * Clamp01((o.z - 0.35f) / 2.3f);
    const float rear = crush.Rear * Clamp01((-0.8f - o.z) / 1.9f);
    const float right = crush.Right * Clamp01((o.x - 0.25f) / 0.8f);
    const float left = crush.Left * Clamp01((-0.25f - o.x) / 0.8f);
    const float z = o.z - (front - rear);
    const float x = o.x - (right - left);
    // The buckling height follows the displacement, so unmoved vertices get none. Shifts of 0.5
    // lengthwise and 0.4 sideways would give 0.065 + 0.06 = 0.125, which is capped at 0.075.
    const float ripple = std::min(0.13f * std::fabs(front - rear) + 0.15f * std::fabs(right - left), 0.075f);
    return {x, o.y + ripple * std::sin(8.0f * z + 9.0f * x), z};
}

// sx and sz are 1 or -1 and name the struck corner. With both 1 and depth 0.23, the vertex (0.7,
// 0.5, 2.2) has fz 1 and d 0.7, so z becomes 1.97 and x 0.539. The sideways push and the ripple
// fade with height and vanish at y 1.5; the lengthwise push does not depend on height.
Vector3 BodyDamageVisuals::Dented(const Vector3& o, float depth, float sx, float sz) {
    const float fz = Clamp01((sz * o.z - 0.4f) / 1.8f);
    const float d = Clamp01(1.5f - o.y) * std::max(0.7f * fz, 0.45f * Clamp01(sx * o.x + 0.3f));
    const float z = o.z - depth * sz * fz;
    const float x = o.x - depth * sx * d;
    return {x, o.y + depth * d * std::sin(13.0f * z + 17.0f * x), z};
}

void BodyDamageVisuals::Upload(Part& part) {
    // Normals and bounds are derived from the vertices, so the new vertices must be set first.
    part.copy->SetVertices(part.vertices);
    part.copy->RecalculateNormals();
    part.copy->RecalculateBounds();
    if (engine::MeshFilter* filter = part.filter.Get()) filter->SetSharedMesh(part.copy.get());
}

void BodyDamageVisuals::ShowCrush(const CrushState& crush) {
    // A negligible crush leaves whatever is shown as it is; it does not restore the body.
    if (crush.Maximum() < 0.002f) return;
    active = true;
    // A later graded dent must be drawn again over the crush.
    shown = DamageGrade::None;
    for (Part& part : parts) {
        for (size_t k = 0; k < part.original.size(); ++k) part.vertices[k] = Crushed(part.original[k], crush);
        Upload(part);
    }
    if (engine::SceneObject* m = marks.Get()) m->SetActive(false);
}

void BodyDamageVisuals::Show(DamageGrade grade, const Vector3& direction) {
    if (grade == DamageGrade::None) {
        Reset();
        return;
    }
    // Only the signs of x and z count, and zero counts as positive.
    const float sx = direction.x < 0.0f ? -1.0f : 1.0f;
    const float sz = direction.z < 0.0f ? -1.0f : 1.0f;
    const Vector3 contact(sx, 0.0f, sz);
    // Different corners lie at least 2 apart, so the tolerance amounts to an equality test that
    // spares rebuilding every mesh for the same dent.
    if (active && grade == shown && (contact - shownContact).SqrMagnitude() < 1e-10f) return;
    active = true;
    shown = grade;
    shownContact = contact;
    const float depth = grade == DamageGrade::Light ? 0.07f : 0.23f;
    for (Part& part : parts) {
        for (size_t k = 0; k < part.original.size(); ++k) part.vertices[k] = Dented(part.original[k], depth, sx, sz);
        Upload(part);
    }
    engine::SceneObject* m = marks.Get();
    if (m == nullptr) return;
    m->SetActive(true);
    const bool light = grade == DamageGrade::Light;
    for (int k = 0; k < 9; ++k) {
        engine::SceneObject* scratch = scratches[k].Get();
        if (scratch == nullptr) continue;
        scratch->SetActive(k < (light ? 4 : 9));
        // Even boxes run along the centre line ahead of the cockpit, odd ones along the struck
        // side. For example, k 2 sits at (0.06, 0.818, 1.09) and k 1 at x 0.5 times sx, z -0.19.
        const Vector3 at = k % 2 == 0 ? Vector3(static_cast<float>(k % 3 - 1) * 0.06f, 0.83f - 0.006f * k, 1.0f + 0.045f * k)
                                      : Vector3(sx * (0.46f + 0.04f * static_cast<float>(k % 3)), 0.73f, -0.15f - 0.04f * k);
        scratch->SetLocalPosition(at);
        scratch->SetLocalScale(light ? Vector3(0.025f, 0.014f, 0.28f) : Vector3(0.045f, 0.014f, 0.5f));
        scratch->SetLocalRotation(engine::Quaternion::AngleAxis(sx * (25.0f + 5.0f * k), Vector3::Up()));
    }
}

void BodyDamageVisuals::Reset() {
    if (!active) return;
    for (Part& part : parts) {
        engine::MeshFilter* filter = part.filter.Get();
        // The copy keeps its old dents, which does no harm because the next ShowCrush or Show
        // overwrites every vertex before showing it.
        if (filter != nullptr) filter->SetSharedMesh(part.source.Get());
    }
    active = false;
    shown = DamageGrade::None;
    if (engine::SceneObject* m = marks.Get()) m->SetActive(false);
}

void BodyDamageVisuals::Dispose() {
    // The filters must point at their source meshes again before parts.clear() frees the copies. A
    // second call, such as the destructor's, finds only empty lists and null pointers.
    Reset();
    parts.clear();
    for (engine::Mesh*& mesh : scratchMeshes) {
        delete mesh;
        mesh = nullptr;
    }
    Remove(marks.Get());
    marks.Clear();
    for (auto& scratch : scratches) scratch.Clear();
    delete scuff;
    scuff = nullptr;
}

void BodyDamageVisuals::Remove(engine::SceneObject* object) {
    if (object == nullptr || object->IsDestroying()) return;
    object->GetScene().Destroy(object);
}

}  // namespace KagiroRacing
