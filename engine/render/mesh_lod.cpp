/*
 * Shrinks a mesh by giving the vertices of one grid cell a common slot and then redrawing the
 * triangles between slots. A first pass over the vertices finds or opens the slot for a key,
 * records it in a remap table and adds the vertex to that slot's sums. A second pass turns the
 * sums into one output vertex per slot. The last pass sends the triangle indices through the remap
 * table, so it depends on the first having covered the whole mesh. The source mesh is read and not
 * changed.
 */
#include "engine/render/mesh_lod.h"

#include <cmath>
#include <unordered_map>

namespace engine {
namespace {

// One of the six axis directions a normal leans towards most, so the two sides of a thin panel stay apart.
int Facing(const Vector3& n) {
    const float ax = std::abs(n.x), ay = std::abs(n.y), az = std::abs(n.z);
    // Ties go to x first and then to y, so a normal lands in exactly one group: (0.6, -0.8, 0)
    // gives 3, and a zero normal gives 0.
    if (ax >= ay && ax >= az) return n.x >= 0.0f ? 0 : 1;
    if (ay >= az) return n.y >= 0.0f ? 2 : 3;
    return n.z >= 0.0f ? 4 : 5;
}

// Vertices merge when all four fields match. Cell numbers are signed because a mesh may extend to
// both sides of its origin.
struct Key {
    int64_t x, y, z;
    int facing;
    bool operator==(const Key&) const = default;
};

// The hash just picks a bucket and operator== decides whether two keys match, so a collision costs
// time but cannot merge separate cells.
struct KeyHash {
    size_t operator()(const Key& k) const {
        uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= static_cast<uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h ^ static_cast<uint64_t>(k.facing));
    }
};

}  // namespace

std::unique_ptr<Mesh> MeshLod::Cluster(const Mesh& mesh, float cell) {
    return Merge(mesh, cell, false);
}

std::unique_ptr<Mesh> MeshLod::ClusterPositions(const Mesh& mesh, float cell) {
    return Merge(mesh, cell, true);
}

std::unique_ptr<Mesh> MeshLod::Merge(const Mesh& mesh, float cell, bool positionsOnly) {
    // Static empties let the references below bind to a lasting object, without copying the mesh's
    // arrays. An empty array then means "skip this attribute" through the rest of the method.
    static const std::vector<Vector3> noNormals;
    static const std::vector<Vector4> noTangents;
    static const std::vector<Vector2> noUvs;
    static const std::vector<Color32> noColors;
    const auto& pos = mesh.Vertices();
    const auto& nor = positionsOnly ? noNormals : mesh.Normals();
    const auto& tan = positionsOnly ? noTangents : mesh.Tangents();
    const auto& uvs = positionsOnly ? noUvs : mesh.Uvs();
    const auto& col = positionsOnly ? noColors : mesh.Colors32();
    const size_t n = pos.size();
    auto out = std::make_unique<Mesh>(mesh.Name() + (positionsOnly ? " (depth)" : " (coarse)"));
    // Written as a negated test so that a NaN cell is turned away along with zero and negative
    // ones. The result is then a named mesh without vertices.
    if (n == 0 || !(cell > 0.0f)) return out;

    std::unordered_map<Key, uint32_t, KeyHash> cells;
    cells.reserve(n);
    std::vector<uint32_t> remap(n);
    std::vector<Vector3> sumPos, sumNor;
    std::vector<Vector4> sumTan;
    std::vector<int> count;
    std::vector<uint32_t> first;
    for (size_t i = 0; i < n; ++i) {
        // floor keeps cells equally wide across zero: with cell 0.5, x = -0.2 falls in cell -1 and
        // x = 0.2 in cell 0. Truncation would put both in 0.
        const Vector3& p = pos[i];
        const Key key{static_cast<int64_t>(std::floor(p.x / cell)), static_cast<int64_t>(std::floor(p.y / cell)),
                      static_cast<int64_t>(std::floor(p.z / cell)), nor.empty() ? 0 : Facing(nor[i])};
        // The next free slot number is offered, and a key already present keeps its old one. The
        // per-slot arrays grow together here, so a slot number is valid in all of them.
        auto [it, added] = cells.try_emplace(key, static_cast<uint32_t>(first.size()));
        if (added) {
            first.push_back(static_cast<uint32_t>(i));
            sumPos.push_back(Vector3::Zero());
            sumNor.push_back(Vector3::Zero());
            sumTan.push_back(Vector4(0, 0, 0, 0));
            count.push_back(0);
        }
        const uint32_t c = it->second;
        remap[i] = c;
        sumPos[c] += p;
        // Arrays that are not empty are indexed by vertex number, so they need an entry for each
        // position.
        if (!nor.empty()) sumNor[c] += nor[i];
        if (!tan.empty()) sumTan[c] = sumTan[c] + tan[i];
        ++count[c];
    }

    const size_t m = first.size();
    std::vector<Vector3> positions(m), normals;
    std::vector<Vector4> tangents;
    std::vector<Vector2> coarseUvs;
    std::vector<Color32> colors;
    if (!nor.empty()) normals.resize(m);
    if (!tan.empty()) tangents.resize(m);
    if (!uvs.empty()) coarseUvs.resize(m);
    if (!col.empty()) colors.resize(m);
    for (size_t c = 0; c < m; ++c) {
        // A slot is opened by a vertex that is then counted, so the divisor is at least 1.
        positions[c] = sumPos[c] / static_cast<float>(count[c]);
        if (!nor.empty()) {
            const float len = sumNor[c].Magnitude();
            // A sum close to zero has no usable direction, and dividing by its length would blow
            // up, so the first vertex's normal stands in.
            normals[c] = len > 1e-6f ? sumNor[c] / len : nor[first[c]];
        }
        if (!tan.empty()) {
            Vector3 t(sumTan[c].x, sumTan[c].y, sumTan[c].z);
            const float len = t.Magnitude();
            const Vector4& f = tan[first[c]];
            // Tangents can cancel out, as (1, 0, 0) and (-1, 0, 0) do. w is taken whole from the
            // first vertex, since averaging 1 and -1 would give 0.
            tangents[c] = len > 1e-6f ? Vector4(t.x / len, t.y / len, t.z / len, f.w) : f;
        }
        if (!uvs.empty()) coarseUvs[c] = uvs[first[c]];
        if (!col.empty()) colors[c] = col[first[c]];
    }
    // Positions go in before the other arrays, which must match their size, and before the
    // triangles, whose indices are checked for range.
    out->SetVertices(positions);
    out->SetNormals(normals);
    out->SetTangents(tangents);
    out->SetUvs(coarseUvs);
    out->SetColors32(colors);
    out->SetSubMeshCount(mesh.SubMeshCount());
    for (int s = 0; s < mesh.SubMeshCount(); ++s) {
        const auto& tri = mesh.Triangles(s);
        std::vector<uint32_t> kept;
        kept.reserve(tri.size() / 2);
        for (size_t t = 0; t + 2 < tri.size(); t += 3) {
            const uint32_t a = remap[tri[t]], b = remap[tri[t + 1]], c = remap[tri[t + 2]];
            // Corners that map to slots 4, 4 and 7 leave a line with no area. Triangles that
            // survive keep their corner order, and with it their winding.
            if (a == b || b == c || a == c) continue;
            kept.insert(kept.end(), {a, b, c});
        }
        out->SetTriangles(std::span<const uint32_t>(kept), s, false);
    }
    // The source's bounds are reused, so the copy reports the same box as the full mesh although
    // its merged vertices may reach less far.
    out->SetBounds(mesh.GetBounds());
    return out;
}

}  // namespace engine
