#pragma once

#include <vector>

#include "engine/render/sprite_batch.h"

namespace engine::sprite_gl {

// Draws the quads with the 2D shader, one draw call per run of quads sharing a texture.
int Draw(const std::vector<SpriteBatch::Vertex>& vertices, const std::vector<Texture*>& textures, int width,
         int height);
void Release();

}  // namespace engine::sprite_gl
