#pragma once

#include <memory>

#include "engine/render/mesh.h"

namespace engine {

// Coarser copies of a mesh for drawing it far away: vertices that fall in one cell of a grid and face the
// same way are merged into one (their mean position and normal, the first one's UV and colour), and the
// triangles that collapse are dropped. Sub-meshes stay as they are, in order; a sub-mesh may end up empty.
class MeshLod {
public:
    // Cell sides of the coarse levels, finest first, as a share of the radius of the mesh's bounds.
    static constexpr float LevelCell[Mesh::CoarseLevels] = {1.0f / 64.0f, 1.0f / 32.0f, 1.0f / 16.0f,
                                                            1.0f / 6.0f,  1.0f / 3.0f,  1.0f / 2.0f};
    // The same for the depth-only levels: a shadow needs only the outline, so they go coarser.
    static constexpr float DepthLevelCell[Mesh::CoarseLevels] = {1.0f / 16.0f, 1.0f / 8.0f, 1.0f / 4.0f,
                                                                 1.0f / 2.0f,  3.0f / 4.0f, 1.0f};
    // Meshes with fewer triangles than this are drawn as they are.
    static constexpr int MinTriangles = 96;

    // The mesh with its vertices merged on a grid of the given cell side (in the mesh's own space).
    static std::unique_ptr<Mesh> Cluster(const Mesh& mesh, float cell);
    // The same for a depth-only pass (the shadow map): vertices merge by cell alone, whichever way they face,
    // and the copy keeps positions and triangles only.
    static std::unique_ptr<Mesh> ClusterPositions(const Mesh& mesh, float cell);

private:
    static std::unique_ptr<Mesh> Merge(const Mesh& mesh, float cell, bool positionsOnly);
};

}  // namespace engine
