/*
 * Turns collected quads into engine meshes and scene objects. BakeSpatial chooses between one
 * object and one per ground cell, and passes each batch to BakeInClusters, which reorders big ones
 * and calls Bake. Bake in turn gets its mesh from BuildMesh. The source batch is never changed:
 * sectors, pooled leftovers and cluster order all live in temporary batches.
 */
#include <cmath>
#include <string>
#include <utility>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "scenery/mesh_batch.h"

namespace KagiroRacing {

engine::Mesh* MeshBatch::BuildMesh(std::string_view name) const {
    auto* mesh = new engine::Mesh(std::string(name));
    mesh->SetVertices(v);
    mesh->SetUvs(uv);
    mesh->SetTriangles(t, 0, false);
    mesh->RecalculateNormals();
    if (!smoothNormals.empty()) {
        std::vector<engine::Vector3> normals = mesh->Normals();
        // Overrides replace computed normals by vertex index, and an index outside the mesh is
        // skipped.
        for (const auto& [index, normal] : smoothNormals)
            if (index >= 0 && index < static_cast<int>(normals.size())) normals[index] = normal;
        mesh->SetNormals(normals);
    }
    // Tangents depend on the normals, so they are computed after the overrides are in place.
    mesh->RecalculateTangents();
    mesh->RecalculateBounds();
    return mesh;
}

engine::SceneObject* MeshBatch::Bake(std::string_view name, engine::Material* mat,
                                     engine::SceneObject& parent) const {
    engine::SceneObject* object = parent.GetScene().CreateObject(std::string(name));
    object->SetParent(&parent, false);
    // The batch's vertices are already in the parent's frame, so the object adds no transform of
    // its own.
    object->SetLocalPosition(engine::Vector3::Zero());
    object->SetLocalRotation(engine::Quaternion::Identity());
    object->SetLocalScale(engine::Vector3::One());

    engine::Mesh* mesh = BuildMesh(name);
    object->AddComponent<engine::MeshFilter>(mesh);
    object->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(mat);
    object->SetStatic(true);
    return object;
}

namespace {

// Bakes batch; from ClusterMinVertices on with its quads in order of the ground cells of the given width,
// each cell a cluster of the mesh.
void BakeInClusters(const MeshBatch& batch, const std::string& name, engine::Material* mat,
                    engine::SceneObject& parent, float cell) {
    if (batch.VertexCount() < MeshBatch::ClusterMinVertices) {
        batch.Bake(name, mat, parent);
        return;
    }
    MeshBatch ordered;
    std::vector<engine::Mesh::Cluster> clusters;
    for (const MeshSector& part : batch.Sectors(cell)) {
        engine::Mesh::Cluster c;
        // Ranges count entries of t, not triangles: after 20 quads of two triangles each, first is
        // 120, and 10 more such quads give a count of 60.
        c.first = ordered.t.size();
        ordered.Append(part.batch);
        c.count = ordered.t.size() - c.first;
        clusters.push_back(c);
    }
    // Bake keeps the order of t, so the recorded ranges still fit the finished mesh.
    engine::SceneObject* object = ordered.Bake(name, mat, parent);
    object->GetComponent<engine::MeshFilter>()->SharedMesh()->SetClusters(std::move(clusters));
}

}  // namespace

void MeshBatch::BakeSpatial(std::string_view name, engine::Material* mat, engine::SceneObject& parent,
                            float cell) const {
    if (VertexCount() < SpatialVertices) {
        BakeInClusters(*this, std::string(name), mat, parent, cell / static_cast<float>(ClusterParts));
        return;
    }
    const auto bake = [&](const MeshSector& sector, const std::string& suffix, float width) {
        BakeInClusters(sector.batch,
                       std::string(name) + " sector " + std::to_string(sector.x) + "," + std::to_string(sector.z) +
                           suffix,
                       mat, parent, width / static_cast<float>(ClusterParts));
    };
    // Cells at the given width, then the small ones pooled at twice the width, and so on.
    MeshBatch small;
    // With a cell of 192 the levels are 192, 384, 768, 1536 and 3072 wide.
    float width = cell;
    for (int level = 0; level <= PoolLevels; ++level, width *= 2.0f) {
        const MeshBatch& source = level == 0 ? *this : small;
        if (source.VertexCount() == 0) break;
        const std::string suffix =
            level == 0 ? "" : " (" + std::to_string(static_cast<int>(std::lround(width))) + " m)";
        // The leftovers need their own batch, because source may refer to small until the loop
        // ends.
        MeshBatch smaller;
        for (const MeshSector& sector : source.Sectors(width)) {
            // A sector of 1000 vertices waits for the next level, where two such in one wider cell
            // make 2000 and are baked. The last level bakes whatever remains, so no quad is lost.
            if (sector.batch.VertexCount() >= SectorMinVertices || level == PoolLevels)
                bake(sector, suffix, width);
            else
                smaller.Append(sector.batch);
        }
        small = std::move(smaller);
    }
}

}  // namespace KagiroRacing
