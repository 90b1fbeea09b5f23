#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/object.h"

namespace engine {

enum class FilterMode { Point, Bilinear, Trilinear };
enum class TextureWrapMode { Repeat, Clamp, Mirror };

// Common sampling state of 2D textures, cubemaps and render targets.
class Texture {
public:
    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    virtual ~Texture() = default;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    int Width() const { return width_; }
    int Height() const { return height_; }

    FilterMode GetFilterMode() const { return filter_; }
    void SetFilterMode(FilterMode mode) {
        filter_ = mode;
        samplerDirty_ = true;
    }
    TextureWrapMode WrapMode() const { return wrap_; }
    void SetWrapMode(TextureWrapMode mode) {
        wrap_ = mode;
        samplerDirty_ = true;
    }
    // 0..16; 0 or 1 = off. Capped by Quality's anisotropic setting when drawn.
    int AnisoLevel() const { return aniso_; }
    void SetAnisoLevel(int level) {
        aniso_ = level < 0 ? 0 : (level > 16 ? 16 : level);
        samplerDirty_ = true;
    }

    // Expires when the texture is destroyed (ResourceRef).
    const std::shared_ptr<LifeToken>& Life() const { return life_; }

    // The GL texture name (0 on the null device or before the first upload). Uploads pending data.
    virtual uint32_t GlHandle() = 0;

protected:
    std::string name_;
    int width_ = 0;
    int height_ = 0;
    FilterMode filter_ = FilterMode::Bilinear;
    TextureWrapMode wrap_ = TextureWrapMode::Repeat;
    int aniso_ = 1;
    bool samplerDirty_ = true;
    int glGeneration_ = 0;  // context of the GL names held

private:
    std::shared_ptr<LifeToken> life_ = std::make_shared<LifeToken>();
};

}  // namespace engine
