/*
 * Looks up overrides by name, returning zero or null for names that were not set, and empties the
 * three maps together.
 */
#include "engine/render/material_property_block.h"

namespace engine {

float MaterialPropertyBlock::GetFloat(std::string_view name) const {
    auto it = floats_.find(name);
    return it == floats_.end() ? 0.0f : it->second;
}
Vector4 MaterialPropertyBlock::GetVector(std::string_view name) const {
    auto it = vectors_.find(name);
    // No white default for "_Color" here, unlike Material::GetVector.
    return it == vectors_.end() ? Vector4() : it->second;
}
Texture* MaterialPropertyBlock::GetTexture(std::string_view name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : it->second.Get();
}
void MaterialPropertyBlock::Clear() {
    floats_.clear();
    vectors_.clear();
    textures_.clear();
}

}  // namespace engine
