/*
 * Turns drawn pixels into top-down RGBA images and writes them to files. A screenshot request only
 * stores a path; ProcessPending later reads the back buffer, writes the PNG and records the
 * outcome. Reads of the screen and of a texture both flip GL's bottom-up rows, so the writers and
 * Pixel share one layout.
 */
#include "engine/render/screen_capture.h"

#include "engine/core/log.h"
#include "engine/io/image_io.h"
#include "engine/platform/screen.h"
#include "engine/render/gl_util.h"
#include "engine/render/render_texture.h"

namespace engine {
namespace {
// One slot, empty when nothing is asked for: a second request before ProcessPending replaces the
// first.
std::string pending;
std::string lastWritten;
}  // namespace

Color32 ScreenCapture::Image::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void ScreenCapture::CaptureScreenshot(std::string path) {
    pending = std::move(path);
}
bool ScreenCapture::Pending() {
    return !pending.empty();
}
const std::string& ScreenCapture::LastWritten() {
    return lastWritten;
}

ScreenCapture::Image ScreenCapture::ReadBackBuffer() {
    Image img;
    if (!gl::Active()) return img;
    img.width = Screen::Width();
    img.height = Screen::Height();
    std::vector<uint8_t> rows(static_cast<size_t>(img.width) * img.height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // Packs rows without padding, as the buffer is sized: at an alignment of 8, a 3-pixel row of
    // 12 bytes would take 16 and run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, img.width, img.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    Graphics::CountGlCall(4);
    img.rgba.resize(rows.size());
    size_t stride = static_cast<size_t>(img.width) * 4;
    for (int y = 0; y < img.height; ++y)  // GL rows run from the bottom
        std::copy_n(rows.data() + (img.height - 1 - y) * stride, stride, img.rgba.data() + y * stride);
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;  // the screen is opaque
    return img;
}

ScreenCapture::Image ScreenCapture::ReadTexture(RenderTexture& texture) {
    Image img;
    std::vector<Color32> px = texture.ReadPixels();
    if (px.empty()) return img;
    img.width = texture.Width();
    img.height = texture.Height();
    img.rgba.resize(px.size() * 4);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // With a height of 4, image row 0 is read from pixel row 3 and row 3 from row 0.
            Color32 c = px[static_cast<size_t>(img.height - 1 - y) * img.width + x];
            uint8_t* d = img.rgba.data() + (static_cast<size_t>(y) * img.width + x) * 4;
            d[0] = c.r;
            d[1] = c.g;
            d[2] = c.b;
            d[3] = c.a;
        }
    return img;
}

bool ScreenCapture::WritePng(const std::string& path, const Image& image) {
    if (image.Empty()) return false;
    return ImageIo::WritePng(path, image.rgba, image.width, image.height);
}

bool ScreenCapture::WriteJpeg(const std::string& path, const Image& image, int quality) {
    if (image.Empty()) return false;
    return ImageIo::WriteJpeg(path, image.rgba, image.width, image.height, quality);
}

void ScreenCapture::ProcessPending() {
    if (pending.empty()) return;
    // The request is taken before any work, so a failed capture is not tried again next time. The
    // clear is needed because a moved-from string may still hold text.
    std::string path = std::move(pending);
    pending.clear();
    // Cleared up front, so a headless or failed capture does not leave the previous path standing.
    lastWritten.clear();
    if (!gl::Active()) {
        Log::Info("ScreenCapture: headless, no pixels for " + path);
        return;
    }
    if (WritePng(path, ReadBackBuffer())) {
        lastWritten = path;
        Log::Info("ScreenCapture: wrote " + path);
    } else {
        Log::Error("ScreenCapture: could not write " + path);
    }
}

}  // namespace engine
