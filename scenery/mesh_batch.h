#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "engine/math/quaternion.h"
#include "engine/math/vector2.h"
#include "engine/math/vector3.h"

namespace engine {
class Mesh;
class Material;
class SceneObject;
}  // namespace engine

namespace KagiroRacing {

// An accumulator of quads (boxes, beams and ellipsoids are emitted as quads) baked into one static mesh
// object, or one per ground cell for a large batch. Vertices are never shared between quads: quad k owns
// vertices 4k..4k+3 and the triangles after quad k-1's, two (a-b-c and a-c-d), or one for an ellipsoid's
// quad at a pole, whose other triangle has no area. Boxes and ellipsoids are also reported to the optional
// solid callback.
class MeshBatch {
public:
    using SolidCallback =
        std::function<void(engine::Vector3 centre, engine::Vector3 size, engine::Quaternion rotation)>;

    // A batch of this many vertices or more is baked as ground cells.
    static constexpr int SpatialVertices = 12000;
    // Cells with fewer vertices are pooled into cells twice as wide (up to PoolLevels times over): a draw
    // costs as much as a few hundred triangles.
    static constexpr int SectorMinVertices = 1200;
    static constexpr int PoolLevels = 4;
    // A baked mesh of this many vertices or more (a cell, or a batch too small to split) is drawn in parts a
    // ClusterParts-th of the cell wide, each only when in view.
    static constexpr int ClusterMinVertices = 4800;
    static constexpr int ClusterParts = 4;

    SolidCallback Solid;
    std::vector<engine::Vector3> v;
    std::vector<engine::Vector2> uv;
    std::vector<std::uint32_t> t;
    // Per-vertex normal overrides applied after the normals are computed.
    std::map<int, engine::Vector3> smoothNormals;

    int VertexCount() const { return static_cast<int>(v.size()); }

    // Triangles a-b-c and a-c-d.
    void Quad(engine::Vector3 a, engine::Vector3 b, engine::Vector3 c, engine::Vector3 d, engine::Vector2 ua,
              engine::Vector2 ub, engine::Vector2 uc, engine::Vector2 ud);
    void Quad(engine::Vector3 a, engine::Vector3 b, engine::Vector3 c, engine::Vector3 d);
    // Smooth normals of the last four vertices.
    void SmoothLatest(engine::Vector3 a, engine::Vector3 b, engine::Vector3 c, engine::Vector3 d);
    // A box of full extents size about p, turned by rot: six outward quads, or five without the one
    // underneath (bottom false: a box resting on another, whose underside stays hidden).
    void Box(engine::Vector3 p, engine::Vector3 size, engine::Quaternion rot, bool bottom = true);
    // A box from a to b: width across, depth along world up.
    void Beam(engine::Vector3 a, engine::Vector3 b, float width, float depth);
    // An ellipsoid of semi-axes scale, rings x slices quads from the top pole down (the quads at the poles
    // with one triangle each).
    void Sphere(engine::Vector3 p, engine::Vector3 scale, int slices, int rings);

    // Another batch's quads after these, with their smooth normals.
    void Append(const MeshBatch& other);
    // The quads split by the x-z cell of their centres, cells in order of first appearance.
    std::vector<struct MeshSector> Sectors(float cell) const;

    // The batch as a new mesh: computed normals with the smooth overrides, tangents and bounds. The caller
    // owns it.
    engine::Mesh* BuildMesh(std::string_view name) const;
    // One static mesh object under parent, named name, drawn with mat. The caller releases the mesh.
    engine::SceneObject* Bake(std::string_view name, engine::Material* mat, engine::SceneObject& parent) const;
    // Bake, or one Bake per ground cell named name + " sector " + x + "," + z; small cells pooled into wider
    // ones, named name + " sector " + x + "," + z + " (" + width + " m)"; a big cell's mesh in clusters.
    void BakeSpatial(std::string_view name, engine::Material* mat, engine::SceneObject& parent, float cell) const;
};

// One ground cell of a large batch.
struct MeshSector {
    int x = 0;
    int z = 0;
    MeshBatch batch;
};

}  // namespace KagiroRacing
