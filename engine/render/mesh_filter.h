#pragma once

#include "engine/core/component.h"
#include "engine/render/mesh.h"
#include "engine/render/resource_ref.h"

namespace engine {

// Holds the mesh a MeshRenderer on the same object draws. Does not own it.
class MeshFilter : public Component {
public:
    MeshFilter() = default;
    explicit MeshFilter(Mesh* mesh) : mesh_(mesh) {}
    Mesh* SharedMesh() const { return mesh_.Get(); }
    void SetSharedMesh(Mesh* mesh) { mesh_ = mesh; }

private:
    ResourceRef<Mesh> mesh_;
};

}  // namespace engine
