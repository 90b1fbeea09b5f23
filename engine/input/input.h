#pragma once

#include <string>
#include <vector>

#include "engine/input/input_event.h"
#include "engine/input/key_code.h"
#include "engine/input/touch.h"
#include "engine/math/vector2.h"

namespace engine {

class Scene;

// The state of the keyboard, mouse and touch screen for the current frame. Pointer positions are screen
// pixels with the origin at the bottom-left (y up); the GUI gets top-left positions through Events().
class Input {
public:
    static bool GetKey(KeyCode key);      // held
    static bool GetKeyDown(KeyCode key);  // went down this frame
    static bool GetKeyUp(KeyCode key);    // went up this frame
    static bool AnyKey();
    static bool AnyKeyDown();

    static Vector2 MousePosition();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static Vector2 MouseScrollDelta();
    static bool MousePresent();

    static int TouchCount();
    static Touch GetTouch(int index);
    static const std::vector<Touch>& Touches();
    static bool TouchSupported();
    static bool MultiTouchEnabled() { return true; }

    // Text typed this frame (UTF-8; '\b' for backspace, '\n' for return).
    static const std::string&
    InputString();  // The IME's text being composed, not yet committed ("" when none).
    static const std::string& CompositionString();
    // Where the IME shows its candidates (screen pixels, top-left origin).
    static void SetCompositionCursorPos(Vector2 position);
    // This frame's events in arrival order (pointer positions top-left origin), for the GUI.
    static const std::vector<InputEvent>& Events();

    // The Input phase: starts a frame and applies the events a backend polled. Window events go to the
    // app (a close quits with 0, focus changes reach OnFocus) and the screen (resizes).
    static void BeginFrame();
    static void Apply(const InputEvent& event, Scene* scene);
    static void Reset();
};

}  // namespace engine
