/*
 * Ties the forearm rig to a scene: it makes a dynamic mesh and a drawn object for each arm, copies
 * new poses into the meshes and turns the wheel object. The constructor prepares buffers, meshes
 * and objects first, because its closing Pose(0) already writes through ApplyWheel and Upload. The
 * rig deletes the meshes itself, in Dispose.
 */
#include <limits>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "scenery/cockpit_geometry.h"

namespace KagiroRacing {

using engine::Vector3;

namespace {

engine::SceneObject* Child(engine::SceneObject& parent, const std::string& name) {
    engine::SceneObject* object = parent.GetScene().CreateObject(name);
    object->SetParent(&parent, false);
    object->SetLocalPosition(Vector3::Zero());
    object->SetLocalRotation(engine::Quaternion::Identity());
    object->SetLocalScale(Vector3::One());
    return object;
}

}  // namespace

CockpitArmRig::CockpitArmRig(engine::SceneObject& body, engine::SceneObject& wheelObject, engine::Material* fabric)
    : lastInput(std::numeric_limits<float>::quiet_NaN()),
      wheelPosition(wheelObject.LocalPosition()),
      wheelRotation(WheelRotation(0.0f)),
      wheel(&wheelObject) {
    root = Child(body, "Connected driver forearms");
    static const char* names[2] = {"Left continuous sleeve", "Right continuous sleeve"};
    for (int arm = 0; arm < 2; ++arm) {
        // Zeros at the final size, 15 * 17 = 255 vertices, so that the shared uv and triangle
        // tables fit before the first pose exists.
        vertices[arm].assign(VertexCount, Vector3::Zero());
        normals[arm].assign(VertexCount, Vector3::Zero());
        auto* mesh = new engine::Mesh(names[arm]);
        mesh->MarkDynamic();
        mesh->SetVertices(vertices[arm]);
        mesh->SetNormals(normals[arm]);
        mesh->SetUvs(Uvs());
        mesh->SetTriangles(Triangles(), 0, false);
        meshes[arm] = mesh;
        engine::SceneObject* sleeve = Child(*root, names[arm]);
        sleeve->AddComponent<engine::MeshFilter>(mesh);
        sleeve->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(fabric);
    }
    Pose(0.0f);
}

CockpitArmRig::~CockpitArmRig() {
    Dispose();
}

// Reads the position from the wheel object but writes the rotation to it. Pose calls this before
// its early return, so the turn is set again even when the sleeves stay unchanged.
void CockpitArmRig::ApplyWheel() {
    wheelPosition = wheel->LocalPosition();
    wheel->SetLocalRotation(wheelRotation);
}

void CockpitArmRig::Upload() {
    for (int arm = 0; arm < 2; ++arm) {
        if (meshes[arm] == nullptr) continue;
        meshes[arm]->SetVertices(vertices[arm]);
        meshes[arm]->SetNormals(normals[arm]);
        meshes[arm]->RecalculateBounds();
    }
}

void CockpitArmRig::SetVisible(bool visible) {
    if (root != nullptr && root->ActiveSelf() != visible) root->SetActive(visible);
}

void CockpitArmRig::Dispose() {
    // The loop variable refers to the array slot itself, so the slot becomes null. A second
    // Dispose then deletes nothing, and a later Pose skips the upload.
    for (engine::Mesh*& mesh : meshes) {
        delete mesh;
        mesh = nullptr;
    }
}

}  // namespace KagiroRacing
