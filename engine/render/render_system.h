#pragma once

#include <string>

namespace engine {

// Starts the renderer of a run: with a display and without "-headless", the window with its GL
// context; otherwise the null device. Input is started on its own (InputSystem::Start), after this.
// Installs the frame hooks: Render (cameras), Gui (the 2D batch, after the GUI pass), Present
// (captures, vsync, swap).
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
