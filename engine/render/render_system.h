#pragma once

#include <string>

namespace engine {

// Starts the platform layer of a run: with a display and without "-headless", the window, its GL
// context and SDL input; otherwise the null device and scripted input. Installs the frame hooks:
// Input (events), Render (cameras), Gui (the 2D batch, after the GUI pass), Present (captures, vsync,
// swap).
class RenderSystem {
public:
    struct Options {
        std::string title = "Kagiro";
        int width = 1600;
        int height = 900;
        bool hidden = false;
        bool forceHeadless = false;
    };
    // Returns true when a window with GL is up.
    static bool Start(const Options& options);
    static void Stop();
    static bool Started();
};

}  // namespace engine
