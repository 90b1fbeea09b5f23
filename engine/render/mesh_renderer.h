#pragma once

#include "engine/render/renderer.h"

namespace engine {

// Draws the mesh of the object's MeshFilter (or of its TextMesh) with the renderer's materials.
class MeshRenderer : public Renderer {
public:
    Mesh* DrawnMesh() const override;
};

}  // namespace engine
