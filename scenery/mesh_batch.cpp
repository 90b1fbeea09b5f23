/*
 * Gathers quads into shared vertex, uv and index lists and builds boxes, beams and spheres from
 * them. These shapes all go through Quad, which adds four new vertices each time, so a quad starts
 * at a multiple of four; Sectors relies on that and on triangles following the order of their
 * quads. Smooth normals are kept apart, keyed by vertex number, and must be renumbered whenever
 * vertices move to another batch. When Solid is set, Box and Sphere also pass it their centre,
 * full size and rotation.
 */
#include "scenery/mesh_batch.h"

#include <cmath>
#include <unordered_map>

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector2;
using engine::Vector3;

void MeshBatch::Quad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector2 ua, Vector2 ub, Vector2 uc, Vector2 ud) {
    const auto n = static_cast<std::uint32_t>(v.size());
    v.insert(v.end(), {a, b, c, d});
    uv.insert(uv.end(), {ua, ub, uc, ud});
    // The corners must go round the quad, as the split runs from a to c. For n = 8 the indices are
    // 8, 9, 10 and 8, 10, 11.
    t.insert(t.end(), {n, n + 1, n + 2, n, n + 2, n + 3});
}

void MeshBatch::Quad(Vector3 a, Vector3 b, Vector3 c, Vector3 d) {
    Quad(a, b, c, d, Vector2(0.0f, 0.0f), Vector2(1.0f, 0.0f), Vector2(1.0f, 1.0f), Vector2(0.0f, 1.0f));
}

// Needs at least one quad in the batch, and the normals in the same corner order as that quad.
void MeshBatch::SmoothLatest(Vector3 a, Vector3 b, Vector3 c, Vector3 d) {
    const int n = VertexCount();
    smoothNormals[n - 4] = a;
    smoothNormals[n - 3] = b;
    smoothNormals[n - 2] = c;
    smoothNormals[n - 1] = d;
}

void MeshBatch::Box(Vector3 p, Vector3 size, Quaternion rot, bool bottom) {
    if (Solid) Solid(p, size, rot);
    Vector3 c[8];
    for (int k = 0; k < 8; ++k) {
        // Bits 0, 1 and 2 of k choose the sides in x, y and z: corner 5 is at +x, -y, +z.
        Vector3 local((k & 1) ? size.x * 0.5f : -size.x * 0.5f, (k & 2) ? size.y * 0.5f : -size.y * 0.5f,
                      k >= 4 ? size.z * 0.5f : -size.z * 0.5f);
        c[k] = p + rot * local;
    }
    // Each face lists its corners so that (b - a) x (c - a) points out of the box for positive
    // sizes. A changed order would turn a face inside out.
    Quad(c[0], c[2], c[3], c[1]);
    Quad(c[4], c[5], c[7], c[6]);
    Quad(c[0], c[4], c[6], c[2]);
    Quad(c[1], c[3], c[7], c[5]);
    Quad(c[2], c[6], c[7], c[3]);
    if (bottom) Quad(c[0], c[1], c[5], c[4]);
}

void MeshBatch::Beam(Vector3 a, Vector3 b, float width, float depth) {
    Vector3 along = b - a;
    // The box's z axis is laid along the beam, so its z size is the distance between the ends,
    // centred halfway.
    Box((a + b) * 0.5f, Vector3(width, depth, along.Magnitude()), Quaternion::LookRotation(along, Vector3::Up()));
}

void MeshBatch::Sphere(Vector3 p, Vector3 scale, int slices, int rings) {
    // scale holds the half axes, so the full size is twice that.
    if (Solid) Solid(p, scale * 2.0f, Quaternion::Identity());
    if (rings < 1) return;
    constexpr float Pi = 3.14159265358979f;
    auto direction = [&](int r, int s) {
        float theta = static_cast<float>(r) * Pi / static_cast<float>(rings);
        float phi = static_cast<float>(s) * 2.0f * Pi / static_cast<float>(slices);
        return Vector3(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
    };
    auto point = [&](Vector3 u) { return p + Vector3(scale.x * u.x, scale.y * u.y, scale.z * u.z); };
    auto normal = [&](Vector3 u) {
        // Dividing by the scale gives the true normal of a stretched sphere; the direction u alone
        // would be right only for equal axes.
        Vector3 n(u.x / scale.x, u.y / scale.y, u.z / scale.z);
        float length = n.Magnitude();
        return length <= 1e-5f ? Vector3::Zero() : n / length;
    };
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < slices; ++j) {
            Vector3 u0 = direction(i, j), u1 = direction(i, j + 1), u2 = direction(i + 1, j + 1),
                    u3 = direction(i + 1, j);
            Quad(point(u0), point(u1), point(u2), point(u3));
            SmoothLatest(normal(u0), normal(u1), normal(u2), normal(u3));
            // A quad at a pole has two corners on it: only its other triangle has an area to draw.
            const bool top = i == 0, bottom = i == rings - 1;
            // With a single ring both triangles are flat. Only indices are removed here, so the
            // four vertices stay and the numbering in fours holds.
            if (top && bottom)
                t.resize(t.size() - 6);
            else if (top)
                t.erase(t.end() - 6, t.end() - 3);  // a-b-c, a and b on the pole
            else if (bottom)
                t.erase(t.end() - 3, t.end());  // a-c-d, c and d on the pole
        }
    }
}

void MeshBatch::Append(const MeshBatch& other) {
    // Taken before the vertices are added: with 8 vertices present, index 2 of other becomes 10.
    const auto offset = static_cast<std::uint32_t>(VertexCount());
    v.insert(v.end(), other.v.begin(), other.v.end());
    uv.insert(uv.end(), other.uv.begin(), other.uv.end());
    for (std::uint32_t index : other.t) t.push_back(index + offset);
    for (const auto& [index, normal] : other.smoothNormals)
        smoothNormals[index + static_cast<int>(offset)] = normal;
}

std::vector<MeshSector> MeshBatch::Sectors(float cell) const {
    std::vector<MeshSector> sectors;
    std::unordered_map<std::uint64_t, size_t> index;
    size_t next = 0;  // the first index of the quad's own triangles (they follow the quads' order)
    for (int q = 0; q + 3 < VertexCount(); q += 4) {
        Vector3 mean = (v[q] + v[q + 1] + v[q + 2] + v[q + 3]) * 0.25f;
        // floor rounds down on the negative side too: with cell 50, a mean of -10 falls in sector
        // -1, where a plain cast would give 0.
        const auto x = static_cast<std::int32_t>(std::floor(mean.x / cell));
        const auto z = static_cast<std::int32_t>(std::floor(mean.z / cell));
        // Going through uint32 keeps a negative z from spreading sign bits over the half that
        // holds x.
        const std::uint64_t key =
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(z);
        auto [it, fresh] = index.try_emplace(key, sectors.size());
        if (fresh) sectors.push_back(MeshSector{x, z, MeshBatch()});
        // Fetched after the push_back, which may move the sectors and leave an earlier reference
        // dangling.
        MeshBatch& target = sectors[it->second].batch;
        const int first = target.VertexCount();
        target.v.insert(target.v.end(), {v[q], v[q + 1], v[q + 2], v[q + 3]});
        target.uv.insert(target.uv.end(), {uv[q], uv[q + 1], uv[q + 2], uv[q + 3]});
        const auto quad = static_cast<std::uint32_t>(q);
        // Takes the triangles of this quad only, be it two, one or none after Sphere's trimming,
        // and leaves next at the following quad's first. An index of q + 2 becomes first + 2.
        for (; next + 2 < t.size() && t[next] >= quad && t[next] < quad + 4; next += 3)
            for (size_t k = 0; k < 3; ++k) target.t.push_back(t[next + k] - quad + static_cast<std::uint32_t>(first));
        for (int k = 0; k < 4; ++k) {
            auto normal = smoothNormals.find(q + k);
            if (normal != smoothNormals.end()) target.smoothNormals[first + k] = normal->second;
        }
    }
    return sectors;
}

}  // namespace KagiroRacing
