#pragma once

#include <cstdint>
#include <string>

#include "engine/input/key_code.h"
#include "engine/math/vector2.h"

namespace engine {

// A raw event from a backend (SDL, or the scripted one of the tests), applied in the Input phase.
// Pointer positions are screen pixels with the origin at the top-left (y down), as the window gives them.
struct InputEvent {
    enum class Type {
        KeyDown,
        KeyUp,
        MouseDown,
        MouseUp,
        MouseMove,
        ScrollWheel,
        Text,         // text typed or committed by the IME (UTF-8)
        Composition,  // the IME's uncommitted text (UTF-8; empty when it ends)
        TouchDown,
        TouchMove,
        TouchUp,
        TouchCancel,
        Focus,   // focused = gained
        Resize,  // size = new window size in pixels
        Quit,    // the window was closed
    };
    Type type = Type::KeyDown;
    KeyCode key = KeyCode::None;
    bool repeat = false;
    int button = 0;    // 0 left, 1 right, 2 middle
    Vector2 position;  // top-left origin
    Vector2 delta;     // scroll wheel
    std::string text;
    int64_t fingerId = 0;
    float pressure = 1.0f;
    bool focused = false;
    Vector2 size;
};

}  // namespace engine
