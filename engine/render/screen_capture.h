#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/math/color32.h"

namespace engine {

class RenderTexture;

// Pictures of what was drawn: the back buffer (after the frame's cameras and GUI, before it is shown)
// or a camera's target, as RGBA rows from the top, and PNG files of them.
class ScreenCapture {
public:
    struct Image {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> rgba;  // rows top to bottom
        bool Empty() const { return rgba.empty(); }
        Color32 Pixel(int x, int y) const;  // x, y from the top-left
    };

    // Writes a PNG of the back buffer at the end of the current frame (before it is presented).
    // Headless frames have no pixels: nothing is written and a line is logged.
    static void CaptureScreenshot(std::string path);
    static bool Pending();
    // The back buffer now. Empty on the null device.
    static Image ReadBackBuffer();
    static Image ReadTexture(RenderTexture& texture);
    static bool WritePng(const std::string& path, const Image& image);
    static bool WriteJpeg(const std::string& path, const Image& image, int quality = 90);
    // Runs a pending capture (Present phase).
    static void ProcessPending();
    // Where the last capture went ("" when none or it failed).
    static const std::string& LastWritten();
};

}  // namespace engine
