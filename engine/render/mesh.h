#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/bounds.h"
#include "engine/math/color.h"
#include "engine/math/color32.h"
#include "engine/math/vector2.h"
#include "engine/math/vector3.h"
#include "engine/math/vector4.h"

namespace engine {

// Triangle geometry: positions, normals, tangents, UVs, 32-bit vertex colours and 32-bit indices in one
// or more sub-meshes. The CPU arrays stay readable; changed arrays are re-uploaded on the next draw.
// Front faces wind clockwise seen from the front. Owned by its creator; destroy it explicitly.
class Mesh {
public:
    Mesh() = default;
    explicit Mesh(std::string name) : name_(std::move(name)) {}
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // A copy of every array, the sub-meshes and the bounds (the GL buffers are not shared).
    std::unique_ptr<Mesh> Clone() const;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // Marks the mesh as updated often (streamed buffers).
    void MarkDynamic() { dynamic_ = true; }
    bool IsDynamic() const { return dynamic_; }

    int VertexCount() const { return static_cast<int>(positions_.size()); }
    const std::vector<Vector3>& Vertices() const { return positions_; }
    const std::vector<Vector3>& Normals() const { return normals_; }
    const std::vector<Vector4>& Tangents() const { return tangents_; }
    const std::vector<Vector2>& Uvs() const { return uvs_; }
    const std::vector<Color32>& Colors32() const { return colors_; }
    std::vector<Color> Colors() const;

    // Setting the positions keeps the other arrays only when their size still matches.
    void SetVertices(std::span<const Vector3> positions);
    void SetNormals(std::span<const Vector3> normals);
    void SetTangents(std::span<const Vector4> tangents);
    void SetUvs(std::span<const Vector2> uvs);
    void SetColors32(std::span<const Color32> colors);
    void SetColors(std::span<const Color> colors);

    int SubMeshCount() const { return static_cast<int>(subMeshes_.size()); }
    // Indices of every sub-mesh together, three a triangle.
    size_t IndexCount() const;
    void SetSubMeshCount(int count);
    // Indices of one sub-mesh (three per triangle). Out-of-range indices are refused with a log line.
    void SetTriangles(std::span<const uint32_t> indices, int subMesh = 0, bool calculateBounds = true);
    void SetTriangles(std::span<const int> indices, int subMesh = 0, bool calculateBounds = true);
    const std::vector<uint32_t>& Triangles(int subMesh = 0) const;
    // Every sub-mesh's indices, in order.
    std::vector<uint32_t> AllTriangles() const;

    const Bounds& GetBounds() const { return bounds_; }
    void SetBounds(const Bounds& bounds) { bounds_ = bounds; }
    void RecalculateBounds();
    // Smooth normals from the triangles (area weighted).
    void RecalculateNormals();
    // Tangents from the UVs and normals.
    void RecalculateTangents();
    void Clear();

    // Parts of a one-sub-mesh mesh that lie apart: a range of its indices and the bounds of their
    // vertices (fitted by SetClusters and again by RecalculateBounds). A camera or shadow map draws only the
    // parts in its view. Setting the triangles drops them.
    struct Cluster {
        size_t first = 0;  // first index
        size_t count = 0;  // indices, three a triangle
        Bounds bounds;
    };
    // Ranges outside the indices, or on a mesh of several sub-meshes, are refused with a log line.
    void SetClusters(std::vector<Cluster> clusters);
    const std::vector<Cluster>& Clusters() const { return clusters_; }

    // Coarse copy 0 (finest) to CoarseLevels - 1 for drawing far away: built on first use, dropped when the
    // mesh changes; null for a dynamic mesh, a small one, or when the copy would save little.
    Mesh* CoarseLevel(int level);
    static constexpr int CoarseLevels = 6;
    // The same levels for a depth-only pass (MeshLod::ClusterPositions): positions and triangles only.
    Mesh* DepthLevel(int level);

    // Counts the changes to the mesh's arrays (a cached picture of it is stale once this moves).
    uint64_t Revision() const { return revision_; }

    // Arrays uploaded to the GPU so far (each changed array counts once per upload).
    int ArrayUploadCount() const { return arrayUploads_; }
    const std::shared_ptr<LifeToken>& Life() const { return life_; }

    // Renderer internals: binds the vertex array (uploading changed arrays) and returns false when there is
    // nothing to draw. Index offset and count of a sub-mesh in the shared index buffer.
    bool BindForDraw();
    void SubMeshRange(int subMesh, size_t& first, size_t& count) const;
    void ReleaseGpuObjects();

private:
    enum Array { Positions, NormalsArray, TangentsArray, UvsArray, ColorsArray, Indices, ArrayCount };
    void Dirty(Array a) {
        dirty_[a] = true;
        ++revision_;
        DropCoarseLevels();
    }
    void DropCoarseLevels();
    void FitClusterBounds();
    void Validate();

    std::string name_;
    bool dynamic_ = false;
    std::vector<Vector3> positions_, normals_;
    std::vector<Vector4> tangents_;
    std::vector<Vector2> uvs_;
    std::vector<Color32> colors_;
    std::vector<std::vector<uint32_t>> subMeshes_ = std::vector<std::vector<uint32_t>>(1);
    Bounds bounds_;
    std::vector<Cluster> clusters_;
    bool dirty_[ArrayCount] = {true, true, true, true, true, true};
    uint32_t vao_ = 0;
    uint32_t buffers_[ArrayCount] = {};
    size_t bufferSizes_[ArrayCount] = {};
    int arrayUploads_ = 0;
    uint64_t revision_ = 0;
    std::unique_ptr<Mesh> coarse_[CoarseLevels], depth_[CoarseLevels];
    bool coarseBuilt_[CoarseLevels] = {}, depthBuilt_[CoarseLevels] = {};
    Mesh* Level(int level, bool depthOnly);
    int glGeneration_ = 0;
    void Forget();
    std::shared_ptr<LifeToken> life_ = std::make_shared<LifeToken>();
};

}  // namespace engine
