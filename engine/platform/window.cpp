#include "engine/platform/window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "engine/core/frame_hooks.h"
#include "engine/core/log.h"
#include "engine/platform/event_pump.h"
#include "engine/platform/screen.h"

namespace engine {
namespace {
SDL_Window* window = nullptr;
int pumpHook = -1;

// Ends SDL when nothing else uses it. SDL opens D-Bus (IME, screen saver) but leaves the library's global
// state to the application: with SDL's connections closed, dbus_shutdown frees it.
void QuitSdlIfUnused() {
    if (SDL_WasInit(SDL_INIT_EVERYTHING) != 0) return;
    void* dbus = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_NOLOAD);  // keeps it mapped past SDL_Quit
    SDL_Quit();
    if (!dbus) return;
    if (auto shutdown = reinterpret_cast<void (*)()>(dlsym(dbus, "dbus_shutdown"))) shutdown();
    dlclose(dbus);
}
SDL_GLContext context = nullptr;

SDL_Window* TryCreate(const Window::Settings& s, int samples) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
    Uint32 flags =
        SDL_WINDOW_OPENGL | (s.resizable ? SDL_WINDOW_RESIZABLE : 0) | (s.hidden ? SDL_WINDOW_HIDDEN : 0);
    return SDL_CreateWindow(s.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, s.width,
                            s.height, flags);
}
// Keeps the GL driver (Mesa's *_dri.so) mapped for the life of the process, so that what it keeps until
// exit is attributed to it by leak checkers (see the suppressions below) instead of to unmapped memory.
void PinGlDriver() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
}  // namespace

bool Window::Open(const Settings& s) {
    if (window) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        Log::Warning(std::string("Window: no video: ") + SDL_GetError());
        return false;
    }
    window = TryCreate(s, s.msaaSamples);
    if (!window && s.msaaSamples > 0) window = TryCreate(s, 0);
    if (window) {
        context = SDL_GL_CreateContext(window);
        if (!context && s.msaaSamples > 0) {
            SDL_DestroyWindow(window);
            window = TryCreate(s, 0);
            context = window ? SDL_GL_CreateContext(window) : nullptr;
        }
    }
    if (!window || !context) {
        Log::Warning(std::string("Window: no GL 3.3 core context: ") + SDL_GetError());
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    SDL_GL_MakeCurrent(window, context);
    PinGlDriver();
    Log::Info("Window: " + std::to_string(s.width) + "x" + std::to_string(s.height) + " on OpenGL 3.3 core");
    Screen::SetSize(DrawableWidth(), DrawableHeight());
    float dpi = 0.0f;
    if (SDL_GetDisplayDPI(SDL_GetWindowDisplayIndex(window), &dpi, nullptr, nullptr) == 0 && dpi > 0.0f)
        Screen::SetDpi(dpi);
    Screen::SetWindowHandler([](int w, int h, bool fs) {
        SetFullScreen(fs);
        if (!fs) SetSize(w, h);
    });
    // Its events are drained at the start of every frame, before anyone reads input.
    pumpHook = FrameHooks::Add(FramePhase::Input, EventPump::FrameOrder, [](Scene&) { EventPump::Pump(); });
    return true;
}

void Window::Close() {
    if (!window) return;
    FrameHooks::Remove(pumpHook);
    pumpHook = -1;
    Screen::SetWindowHandler(nullptr);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    context = nullptr;
    window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    QuitSdlIfUnused();
}

bool Window::IsOpen() {
    return window != nullptr;
}
SDL_Window* Window::Handle() {
    return window;
}

void Window::SwapBuffers() {
    if (window) SDL_GL_SwapWindow(window);
}

bool Window::SetVSync(int count) {
    if (!window) return false;
    return SDL_GL_SetSwapInterval(count > 0 ? 1 : 0) == 0;
}

void Window::SetFullScreen(bool fullScreen) {
    if (!window) return;
    SDL_SetWindowFullscreen(window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    Screen::SetSize(DrawableWidth(), DrawableHeight());
}

void Window::SetSize(int width, int height) {
    if (!window || width <= 0 || height <= 0) return;
    SDL_SetWindowSize(window, width, height);
    Screen::SetSize(DrawableWidth(), DrawableHeight());
}

void Window::SetTitle(const std::string& title) {
    if (window) SDL_SetWindowTitle(window, title.c_str());
}

int Window::DrawableWidth() {
    int w = 0, h = 0;
    if (window) SDL_GL_GetDrawableSize(window, &w, &h);
    return w;
}
int Window::DrawableHeight() {
    int w = 0, h = 0;
    if (window) SDL_GL_GetDrawableSize(window, &w, &h);
    return h;
}

}  // namespace engine

// Allocations the system libraries under SDL keep until exit (SDL's D-Bus link, the GL driver); leak-checking
// builds ignore them. Unused without the sanitizer.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:_dri.so\n";
}
