/*
 * Manages an off-screen GL target that is either colour with depth and stencil, optionally
 * multisampled, or a depth texture for shadow comparison. GL objects are made on first use by
 * Create, which the binding, handle and read-back calls run themselves. Multisampled drawing goes
 * to a second framebuffer, and Resolve must copy it across before the colour texture shows it. A
 * resize or a changed GL context drops the objects, and the next use builds them anew. Without
 * active GL, nothing is created.
 */
#include "engine/render/render_texture.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/render/gl_util.h"

namespace engine {

// Makes no GL calls, so it can run before a context exists. Sizes are raised to at least 1, and a
// depth-only target never gets multisampling.
RenderTexture::RenderTexture(int width, int height, bool hdr, int msaaSamples, bool depthOnly)
    : hdr_(hdr), depthOnly_(depthOnly), msaa_(depthOnly ? 0 : std::max(0, msaaSamples)) {
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    wrap_ = TextureWrapMode::Clamp;
}

RenderTexture::~RenderTexture() {
    ReleaseGpuObjects();
}

void RenderTexture::Resize(int width, int height) {
    width = std::max(1, width);
    height = std::max(1, height);
    // The comparison uses the limited sizes, so asking a 1x1 target for 0x0 changes nothing and
    // keeps its contents. A real change loses the picture.
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    ReleaseGpuObjects();
}

void RenderTexture::ReleaseGpuObjects() {
    // Names from an earlier context must be dropped, not deleted: the same numbers may belong to
    // other objects in the present one.
    if (gl::ContextChanged(glGeneration_)) Forget();
    gl::DeleteFramebuffer(fbo_);
    gl::DeleteFramebuffer(msaaFbo_);
    gl::DeleteTexture(color_);
    // depth_ holds a texture name in a depth-only target and a renderbuffer name otherwise, so the
    // delete call has to match what Create made.
    if (depthOnly_)
        gl::DeleteTexture(depth_);
    else
        gl::DeleteRenderbuffer(depth_);
    gl::DeleteRenderbuffer(msaaColor_);
    gl::DeleteRenderbuffer(msaaDepth_);
    created_ = false;
}

// Clears the names without any GL call, leaving the object as if Create had never run.
void RenderTexture::Forget() {
    fbo_ = color_ = depth_ = msaaFbo_ = msaaColor_ = msaaDepth_ = 0;
    created_ = false;
}

// Safe to call before every use: it returns early once the objects exist in the current context.
void RenderTexture::Create() {
    if (!gl::Active()) return;
    if (gl::ContextChanged(glGeneration_)) Forget();
    if (created_) return;
    // Set before the work is done, so an incomplete framebuffer is logged once rather than rebuilt
    // and logged on each use.
    created_ = true;
    GLint previous = 0;  // created lazily in the middle of a pass: the current target is restored
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    fbo_ = gl::CreateFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    if (depthOnly_) {
        depth_ = gl::CreateTexture();
        glBindTexture(GL_TEXTURE_2D, depth_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width_, height_, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Sampling compares a reference depth with the stored one and passes when it is less or
        // equal, so shaders must read this through a shadow sampler. Linear filtering lets the
        // hardware blend neighbouring results.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth_, 0);
        // There is no colour attachment, so colour drawing and reading are switched off for this
        // framebuffer.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        Graphics::CountGlCall(12);
    } else {
        color_ = gl::CreateTexture();
        glBindTexture(GL_TEXTURE_2D, color_);
        glTexImage2D(GL_TEXTURE_2D, 0, hdr_ ? GL_RGBA16F : GL_RGBA8, width_, height_, 0, GL_RGBA,
                     hdr_ ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
        gl::ApplySampler(GL_TEXTURE_2D, filter_, TextureWrapMode::Clamp, 1, false);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
        depth_ = gl::CreateRenderbuffer();
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
        Graphics::CountGlCall(7);
        if (msaa_ > 0) {
            GLint maxSamples = 0;
            glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
            // The request is capped by the driver: 16 samples wanted with 8 supported gives 8.
            // Colour and depth below share this count, as a complete framebuffer requires.
            int samples = std::min(msaa_, static_cast<int>(maxSamples));
            msaaFbo_ = gl::CreateFramebuffer();
            glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_);
            msaaColor_ = gl::CreateRenderbuffer();
            glBindRenderbuffer(GL_RENDERBUFFER, msaaColor_);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, hdr_ ? GL_RGBA16F : GL_RGBA8, width_,
                                             height_);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor_);
            msaaDepth_ = gl::CreateRenderbuffer();
            glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth_);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width_, height_);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      msaaDepth_);
            Graphics::CountGlCall(9);
        }
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        Log::Error("RenderTexture: incomplete framebuffer");
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    Graphics::CountGlCall(2);
}

// Also sets the viewport to the whole target, and restores neither the earlier binding nor the
// earlier viewport. Returns false when GL is inactive, with nothing bound.
bool RenderTexture::BindAsTarget() {
    if (!gl::Active()) return false;
    Create();
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_ ? msaaFbo_ : fbo_);
    glViewport(0, 0, width_, height_);
    Graphics::CountGlCall(2);
    return true;
}

// Averages the samples into the plain framebuffer's texture; depth is not copied. It leaves the
// read and draw bindings on this object's framebuffers, so a caller bind its next target before
// drawing on.
void RenderTexture::Resolve() {
    if (!gl::Active() || !msaaFbo_) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    Graphics::CountGlCall(3);
}

// Returns the depth texture for a depth-only target and the colour texture otherwise, or 0 without
// GL. It does not resolve, so multisampled drawing must be resolved first.
uint32_t RenderTexture::GlHandle() {
    if (!gl::Active()) return 0;
    Create();
    return depthOnly_ ? depth_ : color_;
}

std::vector<Color32> RenderTexture::ReadPixels() {
    std::vector<Color32> out;
    if (!gl::Active() || depthOnly_) return out;
    Create();
    Resolve();
    out.resize(static_cast<size_t>(width_) * height_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    // Rows are written without padding, matching the tightly packed vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    Graphics::CountGlCall(4);
    return out;
}

}  // namespace engine
