#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/color.h"
#include "engine/math/color32.h"
#include "engine/render/texture.h"

namespace engine {

enum class TextureFormat { RGBA32 };

// An RGBA8 texture with a CPU copy of its pixels. Row 0 is the bottom row. Pixel writes are uploaded by
// Apply(). Made at run time or decoded from PNG/JPEG; owned by its creator.
class Texture2D : public Texture {
public:
    Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32, bool mipChain = true);
    ~Texture2D() override;

    // Decodes a PNG or JPEG file / buffer. Null (and a log line) when it cannot be read.
    static std::unique_ptr<Texture2D> FromFile(const std::string& path, bool mipChain = true);
    static std::unique_ptr<Texture2D> FromEncoded(std::span<const uint8_t> bytes, bool mipChain = true);
    // A texture asset by name ("textures/<name>" or "<name>", PNG or JPEG), loaded once and owned by the
    // texture cache. Null (logged once) when missing or unreadable.
    static Texture2D* Find(std::string_view name);
    // A 1x1 white texture shared by the renderer (untextured materials, GUI quads).
    static Texture2D* White();

    TextureFormat Format() const { return TextureFormat::RGBA32; }
    bool HasMipChain() const { return mipChain_; }
    int MipmapCount() const;

    Color32 GetPixel32(int x, int y) const;
    Color GetPixel(int x, int y) const { return Color::FromColor32(GetPixel32(x, y)); }
    // Bilinear sample at normalised coordinates (clamped).
    Color GetPixelBilinear(float u, float v) const;
    void SetPixel(int x, int y, Color color) { SetPixel32(x, y, color.ToColor32()); }
    void SetPixel32(int x, int y, Color32 color);
    const std::vector<Color32>& GetPixels32() const { return pixels_; }
    std::vector<Color> GetPixels() const;
    // Whole image, row by row from the bottom; the size must match.
    void SetPixels32(std::span<const Color32> pixels);
    void SetPixels(std::span<const Color> pixels);
    // Writes a block of w x h pixels at (x, y).
    void SetPixels32(int x, int y, int w, int h, std::span<const Color32> pixels);
    // Replaces the image with a decoded PNG/JPEG. False when it cannot be decoded.
    bool LoadImage(std::span<const uint8_t> bytes);
    // Changes the size; pixels are cleared.
    void Reinitialize(int width, int height);

    // Uploads the pixels (and rebuilds mipmaps) on the next use by the GPU.
    void Apply(bool updateMipmaps = true);
    bool UploadPending() const { return uploadPending_; }
    int UploadCount() const { return uploads_; }

    uint32_t GlHandle() override;

private:
    std::vector<Color32> pixels_;
    bool mipChain_ = true;
    bool uploadPending_ = true;
    bool updateMips_ = true;
    int uploads_ = 0;
    uint32_t gl_ = 0;
    int glWidth_ = 0, glHeight_ = 0;
};

}  // namespace engine
