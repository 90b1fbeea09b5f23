#pragma once

#include <string>

struct SDL_Window;

namespace engine {

// The SDL window with its GL 3.3 core context (made current; the renderer draws into it). While it is
// open its SDL events are pumped (EventPump) at the start of every frame.
class Window {
public:
    struct Settings {
        std::string title = "Kagiro";
        int width = 1600;
        int height = 900;
        bool resizable = true;
        bool hidden = false;  // off-screen runs (captures)
        int msaaSamples = 0;  // back buffer multisampling
    };

    // False (and a log line) when no window or context can be made.
    static bool Open(const Settings& settings);
    static void Close();
    static bool IsOpen();
    static SDL_Window* Handle();
    static void SwapBuffers();
    // 0 = off, 1+ = on. Returns whether the driver honours it.
    static bool SetVSync(int count);
    static void SetFullScreen(bool fullScreen);
    static void SetSize(int width, int height);
    static void SetTitle(const std::string& title);
    // Size of the drawable back buffer in pixels.
    static int DrawableWidth();
    static int DrawableHeight();
};

}  // namespace engine
