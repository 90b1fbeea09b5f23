/*
 * Keeps one process-wide record of the drawable size, safe area, dpi and full-screen flag. A
 * resolution request goes to the window handler when one is set, and the stored size then changes
 * only when SetSize is called; without a handler the request is stored directly.
 */
#include "engine/platform/screen.h"

namespace engine {
namespace {
struct State {
    int width = 1600, height = 900;
    Rect safe;
    float dpi = 96.0f;
    bool fullScreen = false;
    Screen::WindowHandler handler;
};
State& S() {
    static State s;
    return s;
}
}  // namespace

int Screen::Width() {
    return S().width;
}
int Screen::Height() {
    return S().height;
}
Rect Screen::SafeArea() {
    const State& s = S();
    // Worked out on each call, so the fallback follows later size changes.
    if (s.safe.width <= 0 || s.safe.height <= 0)
        return Rect(0, 0, static_cast<float>(s.width), static_cast<float>(s.height));
    return s.safe;
}
float Screen::Dpi() {
    return S().dpi;
}
bool Screen::FullScreen() {
    return S().fullScreen;
}

void Screen::SetFullScreen(bool fullScreen) {
    SetResolution(S().width, S().height, fullScreen);
}

void Screen::SetResolution(int width, int height, bool fullScreen) {
    State& s = S();
    // Stored before the handler runs, so FullScreen() already gives the new value inside it.
    s.fullScreen = fullScreen;
    if (s.handler)
        s.handler(width, height, fullScreen);
    else
        SetSize(width, height);
}

void Screen::SetSize(int width, int height) {
    // Each dimension is checked alone: SetSize(0, 720) keeps the width and changes the height.
    if (width > 0) S().width = width;
    if (height > 0) S().height = height;
}
void Screen::SetSafeArea(const Rect& area) {
    S().safe = area;
}
void Screen::SetDpi(float dpi) {
    S().dpi = dpi;
}
void Screen::SetWindowHandler(WindowHandler handler) {
    S().handler = std::move(handler);
}
void Screen::Reset() {
    // This drops the window handler too.
    S() = State{};
}

}  // namespace engine
