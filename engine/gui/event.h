#pragma once

#include <cstdint>

#include "engine/input/key_code.h"
#include "engine/math/vector2.h"

namespace engine {

// Kinds of GUI event. The pass never sends Layout or MouseMove; they exist so that code written
// against them keeps compiling and skips them. Used is what an event becomes once a control consumes it.
enum class EventType {
    MouseDown,
    MouseUp,
    MouseMove,
    MouseDrag,
    KeyDown,
    KeyUp,
    ScrollWheel,
    Repaint,
    Layout,
    Used,
    Ignore
};

// Modifier keys held when the event happened.
enum EventModifiers : uint32_t {
    ModifierNone = 0,
    ModifierShift = 1,
    ModifierControl = 2,
    ModifierAlt = 4,
    ModifierCommand = 8
};

// One GUI event. `Current()` is the event the GUI pass is delivering right now.
// Positions are kept in screen pixels (y down, origin top-left); MousePosition() reads them in the
// local coordinates of the caller: through the inverse of the GUI matrix, minus the open groups' offsets.
class Event {
public:
    Event() = default;
    explicit Event(EventType type) : type_(type) {}

    static Event& Current();

    EventType Type() const { return type_; }
    void SetType(EventType type) { type_ = type; }
    // Marks the event as consumed: later controls on the same pass see it as Used.
    void Use();
    bool IsUsed() const { return type_ == EventType::Used; }
    bool IsMouse() const;
    bool IsKey() const { return type_ == EventType::KeyDown || type_ == EventType::KeyUp; }

    // Pointer position in local GUI coordinates (see above).
    Vector2 MousePosition() const;
    // Pointer movement since the previous event (drag), in local units; or the wheel amount (scroll) in
    // lines, positive y towards the end of the content.
    Vector2 Delta() const;
    Vector2 ScreenMousePosition() const { return screenPosition_; }
    void SetScreenMousePosition(Vector2 p) { screenPosition_ = p; }
    Vector2 ScreenDelta() const { return screenDelta_; }
    void SetScreenDelta(Vector2 d) { screenDelta_ = d; }

    // 0 left, 1 right, 2 middle.
    int Button() const { return button_; }
    void SetButton(int button) { button_ = button; }
    int ClickCount() const { return clickCount_; }
    void SetClickCount(int count) { clickCount_ = count; }
    // True when the mouse event stands for the primary touch.
    bool IsTouch() const { return touch_; }
    void SetTouch(bool touch) { touch_ = touch; }

    // Key events: the key (None for text) and the typed character (a Unicode code point, 0 for none).
    // Text input arrives as KeyDown events with key None and one character each.
    engine::KeyCode KeyCode() const { return keyCode_; }
    void SetKeyCode(engine::KeyCode key) { keyCode_ = key; }
    char32_t Character() const { return character_; }
    void SetCharacter(char32_t c) { character_ = c; }
    uint32_t Modifiers() const { return modifiers_; }
    void SetModifiers(uint32_t m) { modifiers_ = m; }
    bool Shift() const { return (modifiers_ & ModifierShift) != 0; }
    bool Control() const { return (modifiers_ & ModifierControl) != 0; }
    bool Alt() const { return (modifiers_ & ModifierAlt) != 0; }

    // Builders for tests and the pass.
    static Event Mouse(EventType type, Vector2 screenPosition, int button = 0);
    static Event Scroll(Vector2 screenPosition, Vector2 wheelDelta);
    static Event Key(EventType type, engine::KeyCode key, char32_t character = 0);

private:
    EventType type_ = EventType::Ignore;
    Vector2 screenPosition_;
    Vector2 screenDelta_;
    int button_ = 0;
    int clickCount_ = 0;
    bool touch_ = false;
    engine::KeyCode keyCode_ = engine::KeyCode::None;
    char32_t character_ = 0;
    uint32_t modifiers_ = ModifierNone;
};

}  // namespace engine
