#pragma once

#include <functional>

#include "engine/math/rect.h"

namespace engine {

// The window's drawable size in pixels, the safe area, full-screen state.
class Screen {
public:
    static int Width();
    static int Height();
    // Safe area in pixels (bottom-left origin); the whole screen on desktop.
    static Rect SafeArea();
    static float Dpi();
    static bool FullScreen();
    // Switches full-screen (desktop-sized) on and off through the window; remembered when headless.
    static void SetFullScreen(bool fullScreen);
    static void SetResolution(int width, int height, bool fullScreen);

    // Backends: the current size (a resize event), safe area, dpi, and who changes the window.
    static void SetSize(int width, int height);
    static void SetSafeArea(const Rect& area);  // an empty rect = whole screen
    static void SetDpi(float dpi);
    using WindowHandler = std::function<void(int width, int height, bool fullScreen)>;
    static void SetWindowHandler(WindowHandler handler);
    static void Reset();
};

}  // namespace engine
