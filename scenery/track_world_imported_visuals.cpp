// The circuits with imported scenery: the prepared static meshes of the circuit, drawn only, and a
// paddock of garages with two gantries.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/assets/assets.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "track/circuit.h"
#include "track/pit_lane.h"
#include "track/track_definition.h"
#include "scenery/art.h"
#include "scenery/imported_scenery.h"
#include "scenery/scenery_visuals.h"
#include "scenery/track_world.h"

namespace KagiroRacing {

using engine::Color;
using engine::Quaternion;
using engine::Vector2;
using engine::Vector3;

// Turns the records of one asset, found by the circuit id, into static children of root, while
// SceneryResources on root holds their materials and meshes. A missing asset throws before
// anything is created. An unreadable one throws at the end, after the records that could be read
// have been built.
void TrackWorld::ImportedCircuitScenery() {
    const std::string& id = c.Definition().Id;
    auto bytes = engine::Assets::Bytes("scenery_" + id);
    if (!bytes) throw std::runtime_error("Missing circuit scenery: " + id);
    const SceneryReadResult read = ImportedSceneryAsset::Read(*bytes);
    auto* resources = root.GetOrAddComponent<SceneryResources>();
    for (std::size_t k = 0; k < read.meshes.size(); ++k) {
        const SceneryMeshRecord& record = read.meshes[k];
        const std::string key = "import_" + record.name;
        // operator[] adds a null entry for a new name and the reference lets it be filled in
        // place. Records with the same name therefore share one material, and the first of them
        // sets its colour.
        engine::Material*& material = mats[key];
        if (material == nullptr)
            material = record.IsTerrain()
                           ? Art::Material(record.name, Color(0.82f, 0.88f, 0.75f, 1.0f), 0.0f, 0.05f, "grass")
                           : Art::Material(record.name, record.color, 0.0f, 0.1f);
        // The scenery owns them from the start, so a build that fails later still frees them.
        if (std::find(resources->materials.begin(), resources->materials.end(), material) == resources->materials.end())
            resources->materials.push_back(material);
        const int n = record.VertexCount();
        std::vector<Vector3> positions(n), normals(n);
        std::vector<Vector2> uvs(n);
        std::vector<std::uint32_t> indices(n);
        // Triangles share no vertices: index i names vertex i, and three in a row make a triangle.
        // Floats 0 to 2 of a vertex are its position, 3 to 5 its normal. The texture is projected
        // from above, by x and z, at the 0.12 scale that Terrain uses too.
        for (int i = 0; i < n; ++i) {
            const float* v = &record.vertices[static_cast<std::size_t>(i) * SceneryMeshRecord::VertexFloats];
            positions[i] = Vector3(v[0], v[1], v[2]);
            normals[i] = Vector3(v[3], v[4], v[5]);
            uvs[i] = Vector2(v[0] * 0.12f, v[2] * 0.12f);
            indices[i] = static_cast<std::uint32_t>(i);
        }
        auto* mesh = new engine::Mesh(id + " " + record.name);
        mesh->SetVertices(positions);
        mesh->SetNormals(normals);
        mesh->SetUvs(uvs);
        mesh->SetTriangles(indices, 0, false);
        mesh->RecalculateBounds();
        resources->meshes.push_back(mesh);
        // The running number keeps object names apart when records share a name.
        engine::SceneObject* object = root.GetScene().CreateObject(record.name + " " + std::to_string(k));
        object->SetParent(&root, false);
        object->AddComponent<engine::MeshFilter>(mesh);
        object->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(material);
        object->SetStatic(true);  // it never moves (its shadow goes into the cached depth)
    }
    if (!read.Ok()) throw std::runtime_error("Circuit scenery " + id + " unreadable: " + read.error);
}

// Builds in the frame of the track at eight pit boxes, with local -x towards the lane. The body is
// 20 deep around Barrier() + 18, so its front stands at Barrier() + 8, where the pavement laid by
// PitRoad ends.
void TrackWorld::ExpansionPaddock() {
    const PitLane& pit = c.Pit();
    for (int team = 0; team < 8; ++team) {
        const float d = pit.BoxDistance(team);
        const Quaternion q = c.Rotation(d);
        const Vector3 p = P(d, pit.Barrier() + 18.0f, 0.0f);
        LocalBox("concrete", p, q, Vector3(0.0f, 3.8f, 0.0f), Vector3(20.0f, 7.6f, 23.0f));
        // The front wall is at x = -10. Door, stripe and glass are centred 5 to 15 cm before it,
        // so their outer faces do not coincide with the wall.
        LocalBox("dark", p, q, Vector3(-10.05f, 2.3f, 0.0f), Vector3(0.12f, 4.6f, 16.0f));
        LocalBox(team % 2 == 1 ? "red" : "orange", p, q, Vector3(-10.15f, 5.2f, 0.0f), Vector3(0.12f, 0.6f, 18.0f));
        LocalBox("glass", p, q, Vector3(-10.1f, 6.5f, 0.0f), Vector3(0.12f, 1.5f, 20.0f));
        LocalBox("white", p, q, Vector3(0.0f, 7.9f, 0.0f), Vector3(22.0f, 0.4f, 24.0f));
    }
    Gantry(20.0f, c.Definition().Title, true);
    Gantry(0.55f * c.Length(), c.Definition().Country + "  /  GRAND PRIX", false);
}

}  // namespace KagiroRacing
