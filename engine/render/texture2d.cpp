/*
 * Keeps a 2D texture's pixels in CPU memory and copies them to GL on demand. The loading functions
 * and pixel setters change only pixels_, and Apply marks them for upload; LoadImage and
 * Reinitialize call Apply themselves, while after the setters the caller must do so. The actual
 * transfer happens in GlHandle, when something asks for the GL name, so textures can be built with
 * no GL context. Because pixels_ is kept after the upload, GlHandle can also recreate the texture
 * in a new context.
 */
#include "engine/render/texture2d.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

#include "engine/core/log.h"
#include "engine/io/image_io.h"
#include "engine/render/asset_path.h"
#include "engine/render/gl_util.h"

namespace engine {

// Negative sizes become zero before they are multiplied, so they cannot wrap into a huge
// allocation. The format argument is ignored: storage is always Color32.
Texture2D::Texture2D(int width, int height, TextureFormat, bool mipChain)
    : pixels_(static_cast<size_t>(std::max(0, width)) * static_cast<size_t>(std::max(0, height))),
      mipChain_(mipChain) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
}

Texture2D::~Texture2D() {
    // After a context change the name may belong to another object in the new context, so it is
    // deleted only if its own context is still current.
    if (!gl::ContextChanged(glGeneration_)) gl::DeleteTexture(gl_);
}

std::unique_ptr<Texture2D> Texture2D::FromFile(const std::string& path, bool mipChain) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Log::Warning("Texture2D: cannot open " + path);
        return nullptr;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto tex = FromEncoded(bytes, mipChain);
    if (!tex) Log::Warning("Texture2D: cannot decode " + path);
    return tex;
}

std::unique_ptr<Texture2D> Texture2D::FromEncoded(std::span<const uint8_t> bytes, bool mipChain) {
    auto tex = std::make_unique<Texture2D>(0, 0, TextureFormat::RGBA32, mipChain);
    if (!tex->LoadImage(bytes)) return nullptr;
    return tex;
}

Texture2D* Texture2D::Find(std::string_view name) {
    // Failed lookups are cached as null too, so a missing asset is searched for and logged once,
    // and a file added later under that name is not picked up. The cache owns the textures;
    // callers must not delete them.
    static std::map<std::string, std::unique_ptr<Texture2D>, std::less<>> cache;
    if (auto it = cache.find(name); it != cache.end()) return it->second.get();
    std::string path =
        render_detail::ResolveAsset(std::string("textures/") + std::string(name), {".png", ".jpg", ".jpeg"});
    // The second try drops the textures/ prefix and adds an empty extension to the list.
    if (path.empty()) path = render_detail::ResolveAsset(name, {".png", ".jpg", ".jpeg", ""});
    std::unique_ptr<Texture2D> tex = path.empty() ? nullptr : FromFile(path, true);
    if (!tex && path.empty()) Log::Warning("Missing asset: " + std::string(name));
    if (tex) tex->SetName(std::string(name));
    Texture2D* raw = tex.get();
    cache.emplace(std::string(name), std::move(tex));
    return raw;
}

Texture2D* Texture2D::White() {
    // Built once, on the first call, and deliberately never deleted, so no destructor makes GL
    // calls at process exit.
    static Texture2D* white = [] {
        auto* t = new Texture2D(1, 1, TextureFormat::RGBA32, false);  // lives as long as the process
        t->SetPixel32(0, 0, {255, 255, 255, 255});
        t->SetName("White");
        t->Apply(false);
        return t;
    }();
    return white;
}

int Texture2D::MipmapCount() const {
    if (!mipChain_) return 1;
    // Counts halvings of the larger side down to 1: 300 x 200 goes 300, 150, 75, 37, 18, 9, 4, 2,
    // 1, which is 9 levels.
    int n = 1, s = std::max(width_, height_);
    while (s > 1) {
        s /= 2;
        ++n;
    }
    return n;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
    if (width_ == 0 || height_ == 0) return {};
    // Coordinates outside the texture read the nearest edge texel, whatever the wrap mode.
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

Color Texture2D::GetPixelBilinear(float u, float v) const {
    if (width_ == 0 || height_ == 0) return {};
    // Texel centres lie at half steps, hence the -0.5: at width 2, u = 0.5 gives fx = 0.5, an even
    // mix of texels 0 and 1. At u = 0, fx is -0.5, and floor gives x0 = -1 with tx = 0.5, where a
    // plain cast would give 0 and a negative weight.
    float fx = std::clamp(u, 0.0f, 1.0f) * width_ - 0.5f, fy = std::clamp(v, 0.0f, 1.0f) * height_ - 0.5f;
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    float tx = fx - x0, ty = fy - y0;
    Color a = Color::Lerp(GetPixel(x0, y0), GetPixel(x0 + 1, y0), tx);
    Color b = Color::Lerp(GetPixel(x0, y0 + 1), GetPixel(x0 + 1, y0 + 1), tx);
    return Color::Lerp(a, b, ty);
}

void Texture2D::SetPixel32(int x, int y, Color32 color) {
    // Writes outside the texture are dropped, which lets the block form of SetPixels32 hang over
    // an edge and be clipped.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<size_t>(y) * width_ + x] = color;
}

std::vector<Color> Texture2D::GetPixels() const {
    std::vector<Color> out;
    out.reserve(pixels_.size());
    for (Color32 c : pixels_) out.push_back(Color::FromColor32(c));
    return out;
}

void Texture2D::SetPixels32(std::span<const Color32> pixels) {
    if (pixels.size() != pixels_.size()) {
        Log::Error("Texture2D::SetPixels32: wrong pixel count");
        return;
    }
    std::copy(pixels.begin(), pixels.end(), pixels_.begin());
}

void Texture2D::SetPixels(std::span<const Color> pixels) {
    if (pixels.size() != pixels_.size()) {
        Log::Error("Texture2D::SetPixels: wrong pixel count");
        return;
    }
    for (size_t i = 0; i < pixels.size(); ++i) pixels_[i] = pixels[i].ToColor32();
}

void Texture2D::SetPixels32(int x, int y, int w, int h, std::span<const Color32> pixels) {
    // Surplus pixels are accepted; only too few are an error. Rows are read tightly packed, w
    // entries apart.
    if (w < 0 || h < 0 || pixels.size() < static_cast<size_t>(w) * h) {
        Log::Error("Texture2D::SetPixels32: block larger than its pixels");
        return;
    }
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) SetPixel32(x + i, y + j, pixels[static_cast<size_t>(j) * w + i]);
}

bool Texture2D::LoadImage(std::span<const uint8_t> bytes) {
    std::optional<RgbaImage> image = ImageIo::Decode(bytes);
    // A failed decode returns before any member changes, so the texture keeps its old size and
    // pixels.
    if (!image) return false;
    int w = image->width, h = image->height;
    width_ = w;
    height_ = h;
    pixels_.assign(static_cast<size_t>(w) * h, {});
    // Images store the top row first; row 0 here is the bottom.
    for (int y = 0; y < h; ++y) {
        // With h = 4, row 0 is read from source row 3 and row 3 from source row 0.
        const uint8_t* src = image->pixels.data() + static_cast<size_t>(h - 1 - y) * w * 4;
        for (int x = 0; x < w; ++x)
            pixels_[static_cast<size_t>(y) * w + x] = {src[x * 4], src[x * 4 + 1], src[x * 4 + 2],
                                                       src[x * 4 + 3]};
    }
    Apply(true);
    return true;
}

void Texture2D::Reinitialize(int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    // The old contents are discarded, not rescaled.
    pixels_.assign(static_cast<size_t>(width_) * height_, {});
    Apply(true);
}

void Texture2D::Apply(bool updateMipmaps) {
    uploadPending_ = true;
    // Requests add up: Apply(true) followed by Apply(false) before an upload still rebuilds the
    // mip levels.
    updateMips_ = updateMips_ || updateMipmaps;  // until the next upload
}

uint32_t Texture2D::GlHandle() {
    if (!gl::Active()) return 0;
    // The old name died with its context. Zeroing the recorded size as well sends the next upload
    // through glTexImage2D, since a new name has no storage yet.
    if (gl::ContextChanged(glGeneration_)) gl_ = 0, glWidth_ = glHeight_ = 0;
    if (!gl_) {
        gl_ = gl::CreateTexture();
        // A new GL texture starts with default sampling and no pixels, so both must be sent even
        // if nothing changed on the CPU side.
        samplerDirty_ = true;
        uploadPending_ = true;
    }
    if (!uploadPending_ && !samplerDirty_) return gl_;
    glBindTexture(GL_TEXTURE_2D, gl_);
    Graphics::CountGlCall();
    if (uploadPending_) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // glTexSubImage2D can only refill storage that exists at this size; for example, going
        // from 64 x 64 to 128 x 64 has to respecify.
        bool respecify = !(glWidth_ == width_ && glHeight_ == height_ && width_ > 0);  // drops the mip levels
        if (!respecify)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE,
                            pixels_.data());
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels_.empty() ? nullptr : pixels_.data());
        glWidth_ = width_;
        glHeight_ = height_;
        // Respecified storage needs its mip levels rebuilt even after Apply(false), or a mipmapped
        // filter would find the texture incomplete.
        if (mipChain_ && width_ > 0 && height_ > 0 && (updateMips_ || respecify))
            glGenerateMipmap(GL_TEXTURE_2D);
        Graphics::CountGlCall(3);
        uploadPending_ = false;
        updateMips_ = false;
        ++uploads_;
    }
    if (samplerDirty_) {
        gl::ApplySampler(GL_TEXTURE_2D, filter_, wrap_, aniso_, mipChain_);
        samplerDirty_ = false;
    }
    return gl_;
}

}  // namespace engine
