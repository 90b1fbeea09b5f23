#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/math/bounds.h"
#include "engine/render/material.h"
#include "engine/render/material_property_block.h"
#include "engine/render/resource_ref.h"

namespace engine {

class Mesh;

enum class ShadowCastingMode { Off, On, TwoSided, ShadowsOnly };

// Base of everything drawn from the scene: materials (one per sub-mesh), shadow flags, a property block.
// Disabled renderers, and renderers of inactive objects, are not drawn.
class Renderer : public Component {
public:
    Material* SharedMaterial() const;
    void SetSharedMaterial(Material* material);
    std::vector<Material*> SharedMaterials() const;
    void SetSharedMaterials(const std::vector<Material*>& materials);
    int MaterialCount() const { return static_cast<int>(materials_.size()); }

    ShadowCastingMode ShadowCasting() const { return shadowCasting_; }
    void SetShadowCasting(ShadowCastingMode mode) { shadowCasting_ = mode; }
    bool ReceiveShadows() const { return receiveShadows_; }
    void SetReceiveShadows(bool receive) { receiveShadows_ = receive; }

    void SetPropertyBlock(const MaterialPropertyBlock& block) { block_ = block; }
    void GetPropertyBlock(MaterialPropertyBlock& block) const { block = block_; }
    const MaterialPropertyBlock& PropertyBlock() const { return block_; }

    // Sorting within a queue (lower first), on top of the distance order.
    int SortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int order) { sortingOrder_ = order; }

    // The geometry drawn this frame; null when there is none.
    virtual Mesh* DrawnMesh() const = 0;
    // A coarser copy of the drawn mesh (same sub-meshes, not owned) that cameras draw instead when the
    // nearest point of the renderer's bounds is more than distance metres away; null for none.
    void SetCoarseMesh(Mesh* mesh, float distance) {
        coarseMesh_ = mesh;
        coarseDistance_ = distance;
    }
    Mesh* CoarseMesh() const { return coarseMesh_; }
    float CoarseDistance() const { return coarseDistance_; }
    // A still coarser copy, drawn instead of both beyond distance metres (farther than the coarse one's).
    void SetDistantMesh(Mesh* mesh, float distance) {
        distantMesh_ = mesh;
        distantDistance_ = distance;
    }
    Mesh* DistantMesh() const { return distantMesh_; }
    float DistantDistance() const { return distantDistance_; }
    // The copy cameras last drew it from, for the margin before a coarser one takes over: 0 whole, else its
    // coarse (1) or distant (2) copy, or for a mesh without those its coarse level k as k + 1.
    int ShownCopy() const { return shownCopy_; }
    void SetShownCopy(int copy) { shownCopy_ = copy; }
    // World-space box of the drawn mesh.
    Bounds WorldBounds() const;

private:
    std::vector<ResourceRef<Material>> materials_;
    ShadowCastingMode shadowCasting_ = ShadowCastingMode::On;
    bool receiveShadows_ = true;
    MaterialPropertyBlock block_;
    int sortingOrder_ = 0;
    Mesh* coarseMesh_ = nullptr;
    float coarseDistance_ = 0.0f;
    Mesh* distantMesh_ = nullptr;
    float distantDistance_ = 0.0f;
    int shownCopy_ = 0;
};

}  // namespace engine
