/*
 * Keeps six square faces of pixels in memory and mirrors them to a GL cube map texture. Pixel
 * edits touch only the CPU copy; Apply marks it for upload, and GlHandle does the GL work when the
 * texture is next asked for. Because the CPU copy stays, the texture can be rebuilt after the GL
 * context changes. Loading reads six images through Texture2D, and Find keeps each result in a
 * cache that is not emptied while the program runs.
 */
#include "engine/render/cubemap.h"

#include <cmath>
#include <map>

#include "engine/core/log.h"
#include "engine/render/asset_path.h"
#include "engine/render/gl_util.h"
#include "engine/render/texture2d.h"

namespace engine {

Cubemap::Cubemap(int size) {
    width_ = height_ = std::max(1, size);
    for (auto& f : faces_) f.assign(static_cast<size_t>(width_) * width_, Color32{});
    wrap_ = TextureWrapMode::Clamp;
}

Cubemap::~Cubemap() {
    // After a context change the old name is no longer ours, and deleting it could hit another
    // object in the new context.
    if (!gl::ContextChanged(glGeneration_)) gl::DeleteTexture(gl_);
}

std::unique_ptr<Cubemap> Cubemap::Load(std::string_view name) {
    // The order must match CubemapFace, since the loop index is cast to it.
    static const char* suffix[6] = {"_px", "_nx", "_py", "_ny", "_pz", "_nz"};
    std::unique_ptr<Cubemap> cube;
    for (int f = 0; f < 6; ++f) {
        std::string base = std::string(name) + suffix[f];
        std::string path = render_detail::ResolveAsset("cubemaps/" + base, {".png", ".jpg", ".jpeg"});
        if (path.empty()) path = render_detail::ResolveAsset(base, {".png", ".jpg", ".jpeg"});
        auto face = path.empty() ? nullptr : Texture2D::FromFile(path, false);
        // The first face sets the size: if _px is 512 by 512, a 256 by 256 _nx fails here and the
        // partly filled cube is dropped.
        if (!face || face->Width() != face->Height() || (cube && face->Width() != cube->Size())) {
            Log::Warning("Cubemap: missing or mismatched face " + base);
            return nullptr;
        }
        if (!cube) cube = std::make_unique<Cubemap>(face->Width());
        cube->SetPixels32(static_cast<CubemapFace>(f), face->GetPixels32());
    }
    cube->SetName(std::string(name));
    return cube;
}

Cubemap* Cubemap::Find(std::string_view name) {
    static std::map<std::string, std::unique_ptr<Cubemap>, std::less<>> cache;
    if (auto it = cache.find(name); it != cache.end()) return it->second.get();
    auto cube = Load(name);
    Cubemap* raw = cube.get();
    // A null result is stored too, which keeps later calls from searching the disk again.
    cache.emplace(std::string(name), std::move(cube));
    return raw;
}

Color32 Cubemap::GetPixel32(CubemapFace face, int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= width_) return {};
    return faces_[static_cast<int>(face)][static_cast<size_t>(y) * width_ + x];
}

void Cubemap::SetPixel32(CubemapFace face, int x, int y, Color32 c) {
    if (x < 0 || y < 0 || x >= width_ || y >= width_) return;
    faces_[static_cast<int>(face)][static_cast<size_t>(y) * width_ + x] = c;
}

void Cubemap::SetPixels32(CubemapFace face, const std::vector<Color32>& pixels) {
    if (pixels.size() != faces_[0].size()) {
        Log::Error("Cubemap::SetPixels32: wrong pixel count");
        return;
    }
    faces_[static_cast<int>(face)] = pixels;
}

// Takes u and v from 0 to 1 across the face, not texel indices. The face's main axis is set to 1
// or -1 and the result normalised: on PositiveX, u = 1 and v = 0.5 give s = 1 and t = 0, so (1, 0,
// -1), scaled to about (0.707, 0, -0.707).
void Cubemap::TexelDirection(CubemapFace face, float u, float v, float& dx, float& dy, float& dz) {
    // GL's layout: s, t in [-1, 1] with t pointing down the face image; our row 0 is the bottom row, so
    // t = 1 - 2v.
    float s = 2.0f * u - 1.0f, t = 1.0f - 2.0f * v;
    switch (face) {
        case CubemapFace::PositiveX:
            dx = 1;
            dy = -t;
            dz = -s;
            break;
        case CubemapFace::NegativeX:
            dx = -1;
            dy = -t;
            dz = s;
            break;
        case CubemapFace::PositiveY:
            dx = s;
            dy = 1;
            dz = t;
            break;
        case CubemapFace::NegativeY:
            dx = s;
            dy = -1;
            dz = -t;
            break;
        case CubemapFace::PositiveZ:
            dx = s;
            dy = -t;
            dz = 1;
            break;
        case CubemapFace::NegativeZ:
            dx = -s;
            dy = -t;
            dz = -1;
            break;
    }
    float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    dx /= len;
    dy /= len;
    dz /= len;
}

uint32_t Cubemap::GlHandle() {
    if (!gl::Active()) return 0;
    // The old name belonged to the lost context, so it is forgotten, not deleted; the next step
    // then makes a new texture and marks both pixels and sampler for sending.
    if (gl::ContextChanged(glGeneration_)) gl_ = 0;
    if (!gl_) {
        gl_ = gl::CreateTexture();
        uploadPending_ = samplerDirty_ = true;
    }
    if (!uploadPending_ && !samplerDirty_) return gl_;
    glBindTexture(GL_TEXTURE_CUBE_MAP, gl_);
    Graphics::CountGlCall();
    if (uploadPending_) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int f = 0; f < 6; ++f) {
            // GL's face images run top row first; ours run bottom first, so rows are flipped.
            std::vector<Color32> rows(faces_[f].size());
            for (int y = 0; y < width_; ++y)
                std::copy_n(faces_[f].begin() + static_cast<size_t>(width_ - 1 - y) * width_, width_,
                            rows.begin() + static_cast<size_t>(y) * width_);
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, width_, width_, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, rows.data());
        }
        glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
        // One pixel store call, six face uploads and one mipmap call.
        Graphics::CountGlCall(8);
        uploadPending_ = false;
    }
    if (samplerDirty_) {
        // Clamp is passed whatever wrap_ holds, and the mipmap flag is true because each upload
        // builds the chain.
        gl::ApplySampler(GL_TEXTURE_CUBE_MAP, filter_, TextureWrapMode::Clamp, aniso_, true);
        samplerDirty_ = false;
    }
    return gl_;
}

}  // namespace engine
