#pragma once

#include <cstdint>
#include <vector>

#include "engine/math/color32.h"
#include "engine/render/texture.h"

namespace engine {

// An off-screen colour target with a depth buffer: a camera's image, a post-process output, a shadow map
// (depth only). HDR targets hold 16-bit float colour; MSAA targets resolve into the colour texture.
class RenderTexture : public Texture {
public:
    RenderTexture(int width, int height, bool hdr = false, int msaaSamples = 0, bool depthOnly = false);
    ~RenderTexture() override;

    bool IsHdr() const { return hdr_; }
    int MsaaSamples() const { return msaa_; }
    bool IsDepthOnly() const { return depthOnly_; }
    // Changes the size (GL storage is rebuilt on next use).
    void Resize(int width, int height);

    // Binds as the draw target (creating GL storage); false on the null device.
    bool BindAsTarget();
    // Resolves multisampled drawing into the colour texture.
    void Resolve();
    uint32_t GlHandle() override;  // the colour (or depth) texture
    // Reads the colour back, rows from the bottom. Empty on the null device.
    std::vector<Color32> ReadPixels();
    void ReleaseGpuObjects();

private:
    void Create();
    void Forget();
    bool hdr_, depthOnly_;
    int msaa_;
    uint32_t fbo_ = 0, color_ = 0, depth_ = 0, msaaFbo_ = 0, msaaColor_ = 0, msaaDepth_ = 0;
    bool created_ = false;
};

}  // namespace engine
