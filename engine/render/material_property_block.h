/*
 * Collects property overrides in three maps by kind: floats, vectors and textures. Setters add or
 * replace an entry, the map accessors let a reader walk just the names that were set, and Clear
 * makes the block empty for reuse.
 */
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/math/color.h"
#include "engine/math/vector4.h"
#include "engine/render/resource_ref.h"
#include "engine/render/texture.h"

namespace engine {

// Per-renderer overrides of material properties (for example "_Color"), applied over the shared material.
class MaterialPropertyBlock {
public:
    void SetFloat(std::string_view name, float value) { floats_[std::string(name)] = value; }
    // Colours share the vector map, so SetColor and SetVector under one name overwrite each other.
    void SetColor(std::string_view name, Color value) { vectors_[std::string(name)] = value.ToVector4(); }
    void SetVector(std::string_view name, Vector4 value) { vectors_[std::string(name)] = value; }
    void SetTexture(std::string_view name, Texture* texture) { textures_[std::string(name)] = texture; }
    float GetFloat(std::string_view name) const;
    Color GetColor(std::string_view name) const { return Color::FromVector4(GetVector(name)); }
    Vector4 GetVector(std::string_view name) const;
    Texture* GetTexture(std::string_view name) const;
    // Counts entries, not values: a float set to 0 is still an override.
    bool IsEmpty() const { return floats_.empty() && vectors_.empty() && textures_.empty(); }
    void Clear();

    const std::map<std::string, float, std::less<>>& Floats() const { return floats_; }
    const std::map<std::string, Vector4, std::less<>>& Vectors() const { return vectors_; }
    const std::map<std::string, ResourceRef<Texture>, std::less<>>& Textures() const { return textures_; }

private:
    // std::less<> lets find take a string_view without building a string.
    std::map<std::string, float, std::less<>> floats_;
    std::map<std::string, Vector4, std::less<>> vectors_;
    std::map<std::string, ResourceRef<Texture>, std::less<>> textures_;
};

}  // namespace engine
