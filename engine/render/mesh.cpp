/*
 * Keeps a mesh's vertex arrays and per-sub-mesh indices on the CPU and mirrors them into GL
 * buffers when it is drawn. Setters check their input, store it and mark the array dirty;
 * BindForDraw uploads just the dirty arrays into one vertex array object. Vertices come first,
 * because the other setters check against their count, then triangles, then clusters, which new
 * triangles discard. Simplified levels are built on first request and kept until dropped. GL names
 * hold for one context generation; after a change they are forgotten and everything is uploaded
 * again.
 */
#include "engine/render/mesh.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/render/gl_util.h"
#include "engine/render/mesh_lod.h"

namespace engine {

Mesh::~Mesh() {
    ReleaseGpuObjects();
}

// Copies CPU data only; GL names and simplified levels stay with the source, so the two meshes
// share no buffers.
std::unique_ptr<Mesh> Mesh::Clone() const {
    auto m = std::make_unique<Mesh>(name_);
    m->dynamic_ = dynamic_;
    m->positions_ = positions_;
    m->normals_ = normals_;
    m->tangents_ = tangents_;
    m->uvs_ = uvs_;
    m->colors_ = colors_;
    m->subMeshes_ = subMeshes_;
    m->bounds_ = bounds_;
    m->clusters_ = clusters_;
    return m;
}

std::vector<Color> Mesh::Colors() const {
    std::vector<Color> out;
    out.reserve(colors_.size());
    for (Color32 c : colors_) out.push_back(Color::FromColor32(c));
    return out;
}

// Drops attribute arrays that no longer match the vertex count: 4 normals are cleared when 6
// vertices arrive. With an unchanged count they stay, although the positions may have moved, so
// normals may need recalculating.
void Mesh::Validate() {
    size_t n = positions_.size();
    auto keep = [&](auto& v, Array a) {
        if (!v.empty() && v.size() != n) {
            v.clear();
            Dirty(a);
        }
    };
    keep(normals_, NormalsArray);
    keep(tangents_, TangentsArray);
    keep(uvs_, UvsArray);
    keep(colors_, ColorsArray);
}

// Neither the indices nor the bounds are touched here; call RecalculateBounds when the shape has
// changed.
void Mesh::SetVertices(std::span<const Vector3> positions) {
    positions_.assign(positions.begin(), positions.end());
    Dirty(Positions);
    Validate();
}

namespace {
// An empty source is accepted and removes the array. On a wrong count the old contents stay, and
// the false result keeps the caller from marking the array dirty.
template <class V, class S>
bool AssignChecked(V& dst, S src, size_t expected, const char* what) {
    if (!src.empty() && src.size() != expected) {
        Log::Error(std::string("Mesh: ") + what + " count does not match the vertex count");
        return false;
    }
    dst.assign(src.begin(), src.end());
    return true;
}
}  // namespace

void Mesh::SetNormals(std::span<const Vector3> normals) {
    if (AssignChecked(normals_, normals, positions_.size(), "normal")) Dirty(NormalsArray);
}
void Mesh::SetTangents(std::span<const Vector4> tangents) {
    if (AssignChecked(tangents_, tangents, positions_.size(), "tangent")) Dirty(TangentsArray);
}
void Mesh::SetUvs(std::span<const Vector2> uvs) {
    if (AssignChecked(uvs_, uvs, positions_.size(), "uv")) Dirty(UvsArray);
}
void Mesh::SetColors32(std::span<const Color32> colors) {
    if (AssignChecked(colors_, colors, positions_.size(), "colour")) Dirty(ColorsArray);
}
void Mesh::SetColors(std::span<const Color> colors) {
    std::vector<Color32> c;
    c.reserve(colors.size());
    for (const Color& k : colors) c.push_back(k.ToColor32());
    SetColors32(c);
}

// At least one sub-mesh exists at all times, since the cluster code reads subMeshes_[0] directly.
// Shrinking discards the indices of the sub-meshes cut off.
void Mesh::SetSubMeshCount(int count) {
    subMeshes_.resize(static_cast<size_t>(std::max(1, count)));
    clusters_.clear();
    Dirty(Indices);
}

// All checks run before the assignment, so rejected input leaves the mesh as it was. The vertices
// must already be set, as each index is compared with their count.
void Mesh::SetTriangles(std::span<const uint32_t> indices, int subMesh, bool calculateBounds) {
    if (subMesh < 0 || subMesh >= SubMeshCount()) {
        Log::Error("Mesh::SetTriangles: no sub-mesh " + std::to_string(subMesh));
        return;
    }
    if (indices.size() % 3 != 0) {
        Log::Error("Mesh::SetTriangles: index count is not a multiple of 3");
        return;
    }
    for (uint32_t i : indices)
        if (i >= positions_.size()) {
            Log::Error("Mesh::SetTriangles: index out of range of the vertices");
            return;
        }
    subMeshes_[subMesh].assign(indices.begin(), indices.end());
    // Clusters are ranges into the old index list and would point at other triangles now.
    clusters_.clear();
    Dirty(Indices);
    if (calculateBounds) RecalculateBounds();
}

void Mesh::SetTriangles(std::span<const int> indices, int subMesh, bool calculateBounds) {
    std::vector<uint32_t> u;
    u.reserve(indices.size());
    for (int i : indices) {
        if (i < 0) {
            Log::Error("Mesh::SetTriangles: negative index");
            return;
        }
        u.push_back(static_cast<uint32_t>(i));
    }
    SetTriangles(std::span<const uint32_t>(u), subMesh, calculateBounds);
}

const std::vector<uint32_t>& Mesh::Triangles(int subMesh) const {
    // Static, so that the returned reference stays valid for a sub-mesh that does not exist.
    static const std::vector<uint32_t> empty;
    if (subMesh < 0 || subMesh >= SubMeshCount()) return empty;
    return subMeshes_[subMesh];
}

std::vector<uint32_t> Mesh::AllTriangles() const {
    std::vector<uint32_t> all;
    for (const auto& s : subMeshes_) all.insert(all.end(), s.begin(), s.end());
    return all;
}

// Covers every position, including vertices that no triangle uses, and then refits the clusters
// because their vertices may have moved too.
void Mesh::RecalculateBounds() {
    if (positions_.empty()) {
        bounds_ = {};
        return;
    }
    Vector3 lo = positions_[0], hi = positions_[0];
    for (const Vector3& p : positions_) {
        lo = Vector3::Min(lo, p);
        hi = Vector3::Max(hi, p);
    }
    bounds_ = Bounds::FromMinMax(lo, hi);
    FitClusterBounds();
}

void Mesh::RecalculateNormals() {
    std::vector<Vector3> n(positions_.size());
    for (const auto& s : subMeshes_)
        for (size_t t = 0; t + 2 < s.size(); t += 3) {
            Vector3 a = positions_[s[t]], b = positions_[s[t + 1]], c = positions_[s[t + 2]];
            // Clockwise front faces in a left-handed world: (b - a) x (c - a) points out of the front.
            Vector3 f = Vector3::Cross(b - a, c - a);
            n[s[t]] += f;
            n[s[t + 1]] += f;
            n[s[t + 2]] += f;
        }
    for (auto& v : n) v = v.Normalized();
    normals_ = std::move(n);
    Dirty(NormalsArray);
}

// Sums per triangle the directions in which u and v grow, then turns them into one tangent per
// vertex. Needs uvs and normals for every vertex; otherwise it returns and the old tangents stay.
void Mesh::RecalculateTangents() {
    if (uvs_.size() != positions_.size() || normals_.size() != positions_.size()) return;
    std::vector<Vector3> tan(positions_.size()), bit(positions_.size());
    for (const auto& s : subMeshes_)
        for (size_t t = 0; t + 2 < s.size(); t += 3) {
            uint32_t i0 = s[t], i1 = s[t + 1], i2 = s[t + 2];
            Vector3 e1 = positions_[i1] - positions_[i0], e2 = positions_[i2] - positions_[i0];
            Vector2 d1 = uvs_[i1] - uvs_[i0], d2 = uvs_[i2] - uvs_[i0];
            float det = d1.x * d2.y - d2.x * d1.y;
            // Triangles with almost no area in uv space give no direction, and dividing by det
            // would blow up.
            if (std::abs(det) < 1e-12f) continue;
            float r = 1.0f / det;
            // For uvs (0,0), (1,0), (0,1) det is 1, so sdir is e1 and tdir is e2.
            Vector3 sdir = (e1 * d2.y - e2 * d1.y) * r, tdir = (e2 * d1.x - e1 * d2.x) * r;
            for (uint32_t i : {i0, i1, i2}) {
                tan[i] += sdir;
                bit[i] += tdir;
            }
        }
    tangents_.resize(positions_.size());
    for (size_t i = 0; i < positions_.size(); ++i) {
        Vector3 n = normals_[i];
        // Removes the part along the normal, so the tangent lies in the surface plane.
        Vector3 t = (tan[i] - n * Vector3::Dot(n, tan[i])).Normalized();
        if (t.SqrMagnitude() == 0.0f) t = Vector3::Right();
        // The sign says which way the bitangent points relative to n x t; it is -1 where the uvs
        // are mirrored.
        float w = Vector3::Dot(Vector3::Cross(n, t), bit[i]) < 0.0f ? -1.0f : 1.0f;
        tangents_[i] = Vector4(t.x, t.y, t.z, w);
    }
    Dirty(TangentsArray);
}

// Leaves one empty sub-mesh, as SetSubMeshCount does. GL buffers are not freed here; they are
// refilled by a later BindForDraw or deleted by ReleaseGpuObjects.
void Mesh::Clear() {
    positions_.clear();
    normals_.clear();
    tangents_.clear();
    uvs_.clear();
    colors_.clear();
    subMeshes_.assign(1, {});
    clusters_.clear();
    bounds_ = {};
    for (bool& d : dirty_) d = true;
    DropCoarseLevels();
}

// One bad cluster rejects the whole list, and an empty list removes the clusters. First 6 with
// count 9 covers triangles 2 to 4 and needs at least 15 indices. The bounds passed in are refitted
// to the vertices.
void Mesh::SetClusters(std::vector<Cluster> clusters) {
    if (!clusters.empty() && SubMeshCount() != 1) {
        Log::Error("Mesh::SetClusters: only a mesh of one sub-mesh has clusters");
        return;
    }
    for (const Cluster& c : clusters)
        if (c.count % 3 != 0 || c.first % 3 != 0 || c.first + c.count > subMeshes_[0].size()) {
            Log::Error("Mesh::SetClusters: a cluster lies outside the triangles");
            return;
        }
    clusters_ = std::move(clusters);
    FitClusterBounds();
}

void Mesh::FitClusterBounds() {
    for (Cluster& c : clusters_) {
        bool any = false;
        Vector3 clo, chi;
        for (size_t i = c.first; i < c.first + c.count && i < subMeshes_[0].size(); ++i) {
            const uint32_t v = subMeshes_[0][i];
            if (v >= positions_.size()) continue;  // vertices set anew, triangles not yet
            clo = any ? Vector3::Min(clo, positions_[v]) : positions_[v];
            chi = any ? Vector3::Max(chi, positions_[v]) : positions_[v];
            any = true;
        }
        // A cluster without a usable vertex keeps its former bounds.
        if (any) c.bounds = Bounds::FromMinMax(clo, chi);
    }
}

// Destroys the levels, so pointers returned earlier by CoarseLevel or DepthLevel must not be used
// afterwards. Clearing the built flags allows a new attempt.
void Mesh::DropCoarseLevels() {
    for (int k = 0; k < CoarseLevels; ++k) {
        if (coarseBuilt_[k]) coarse_[k].reset();
        if (depthBuilt_[k]) depth_[k].reset();
        coarseBuilt_[k] = depthBuilt_[k] = false;
    }
}

Mesh* Mesh::CoarseLevel(int level) {
    return Level(level, false);
}

Mesh* Mesh::DepthLevel(int level) {
    return Level(level, true);
}

// Returns the level owned by this mesh, or null when the full mesh should be drawn instead.
// Dynamic meshes have no levels.
Mesh* Mesh::Level(int level, bool depthOnly) {
    if (level < 0 || level >= CoarseLevels || dynamic_) return nullptr;
    std::unique_ptr<Mesh>& slot = depthOnly ? depth_[level] : coarse_[level];
    bool& built = depthOnly ? depthBuilt_[level] : coarseBuilt_[level];
    if (built) return slot.get();
    // Set before the checks, so a refusal is remembered as null and the costly clustering is not
    // repeated on each request.
    built = true;
    const size_t triangles = IndexCount() / 3;
    if (triangles < static_cast<size_t>(MeshLod::MinTriangles)) return nullptr;
    const float radius = bounds_.extents.Magnitude();
    // Written as a negation so that a NaN radius is refused as well as zero.
    if (!(radius > 0.0f)) return nullptr;
    // The cell grows with the mesh, so small and large meshes are simplified in proportion; this
    // relies on bounds_ being current.
    const float cell = radius * (depthOnly ? MeshLod::DepthLevelCell : MeshLod::LevelCell)[level];
    auto copy = depthOnly ? MeshLod::ClusterPositions(*this, cell) : MeshLod::Cluster(*this, cell);
    const size_t kept = copy->IndexCount() / 3;
    // A level that keeps most of the triangles is not worth drawing instead.
    if (kept * 10 > triangles * 7) return nullptr;
    slot = std::move(copy);
    return slot.get();
}

size_t Mesh::IndexCount() const {
    size_t n = 0;
    for (const auto& s : subMeshes_) n += s.size();
    return n;
}

// Gives the range in indices within the joined list that AllTriangles builds for the index buffer.
// With sizes 6, 9 and 3, sub-mesh 1 gets first 6 and count 9; an unknown sub-mesh gets count 0.
void Mesh::SubMeshRange(int subMesh, size_t& first, size_t& count) const {
    first = 0;
    count = 0;
    for (int i = 0; i < SubMeshCount(); ++i) {
        if (i == subMesh) {
            count = subMeshes_[i].size();
            return;
        }
        first += subMeshes_[i].size();
    }
}

// Leaves the vertex array bound for the caller's draw. False means there is nothing to draw: no
// GL, no positions or no index buffer.
bool Mesh::BindForDraw() {
    if (!gl::Active() || positions_.empty()) return false;
    // Must come before the vao_ test: Forget zeroes vao_, which then leads to a new vertex array.
    if (gl::ContextChanged(glGeneration_)) Forget();
    if (!vao_) {
        vao_ = gl::CreateVertexArray();
        // Attribute pointers and the index buffer binding live in the vertex array, so a new one
        // needs every array bound again.
        for (bool& d : dirty_) d = true;
    }
    glBindVertexArray(vao_);
    Graphics::CountGlCall();
    GLenum usage = dynamic_ ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    auto upload = [&](Array a, GLenum target, const void* data, size_t bytes, GLint comps, GLenum type,
                      GLboolean norm) {
        if (!dirty_[a]) return;
        dirty_[a] = false;
        if (bytes == 0) {
            // With the array disabled, the shader reads the constant value set further down.
            if (target == GL_ARRAY_BUFFER) glDisableVertexAttribArray(a);
            Graphics::CountGlCall();
            return;
        }
        if (!buffers_[a]) buffers_[a] = gl::CreateBuffer();
        glBindBuffer(target, buffers_[a]);
        // A dynamic mesh of unchanged size overwrites its storage in place; other cases allocate
        // it anew.
        if (bytes == bufferSizes_[a] && dynamic_)
            glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
        else
            glBufferData(target, static_cast<GLsizeiptr>(bytes), data, usage);
        bufferSizes_[a] = bytes;
        // The pointer call records the buffer bound just above. The Array value doubles as the
        // attribute location, so reordering that enum changes which shader input gets the data.
        if (target == GL_ARRAY_BUFFER) {
            glEnableVertexAttribArray(a);
            glVertexAttribPointer(a, comps, type, norm, 0, nullptr);
        }
        Graphics::CountGlCall(4);
        ++arrayUploads_;
    };
    upload(Positions, GL_ARRAY_BUFFER, positions_.data(), positions_.size() * sizeof(Vector3), 3, GL_FLOAT,
           GL_FALSE);
    upload(NormalsArray, GL_ARRAY_BUFFER, normals_.data(), normals_.size() * sizeof(Vector3), 3, GL_FLOAT,
           GL_FALSE);
    upload(TangentsArray, GL_ARRAY_BUFFER, tangents_.data(), tangents_.size() * sizeof(Vector4), 4, GL_FLOAT,
           GL_FALSE);
    upload(UvsArray, GL_ARRAY_BUFFER, uvs_.data(), uvs_.size() * sizeof(Vector2), 2, GL_FLOAT, GL_FALSE);
    // Normalised bytes: 255 reaches the shader as 1.0.
    upload(ColorsArray, GL_ARRAY_BUFFER, colors_.data(), colors_.size() * sizeof(Color32), 4,
           GL_UNSIGNED_BYTE, GL_TRUE);
    // Tested here as well, to avoid joining the sub-meshes when the indices are unchanged.
    if (dirty_[Indices]) {
        std::vector<uint32_t> all = AllTriangles();
        upload(Indices, GL_ELEMENT_ARRAY_BUFFER, all.data(), all.size() * 4, 1, GL_UNSIGNED_INT, GL_FALSE);
    }
    // Constant values of the arrays this mesh does not have (context state, set per draw).
    if (normals_.empty()) glVertexAttrib3f(NormalsArray, 0.0f, 1.0f, 0.0f);
    if (tangents_.empty()) glVertexAttrib4f(TangentsArray, 1.0f, 0.0f, 0.0f, 1.0f);
    if (uvs_.empty()) glVertexAttrib2f(UvsArray, 0.0f, 0.0f);
    if (colors_.empty()) glVertexAttrib4f(ColorsArray, 1.0f, 1.0f, 1.0f, 1.0f);
    return buffers_[Indices] != 0;
}

// Makes no GL call; zeroed names and sizes with all arrays dirty make the next BindForDraw start
// afresh.
void Mesh::Forget() {
    vao_ = 0;
    for (uint32_t& b : buffers_) b = 0;
    for (size_t& s : bufferSizes_) s = 0;
    for (bool& d : dirty_) d = true;
}

// The CPU data stays, so the mesh can be drawn again and is then uploaded in full.
void Mesh::ReleaseGpuObjects() {
    for (auto& c : coarse_)
        if (c) c->ReleaseGpuObjects();
    for (auto& c : depth_)
        if (c) c->ReleaseGpuObjects();
    // Old names could match objects of the new context, so they are zeroed before the deletes
    // below.
    if (gl::ContextChanged(glGeneration_)) Forget();
    for (uint32_t& b : buffers_) gl::DeleteBuffer(b);
    gl::DeleteVertexArray(vao_);
    for (size_t& s : bufferSizes_) s = 0;
    for (bool& d : dirty_) d = true;
}

}  // namespace engine
