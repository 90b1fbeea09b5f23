/*
 * Builds input events from plain calls and keeps them in pending_ until a poll hands them over.
 * Each method fills just the fields its event type uses, leaves the rest at the InputEvent
 * defaults and passes the event to Queue, so call order is delivery order. The calls are not
 * checked against each other: a release without a press is queued like any other event.
 */
#include "engine/input/scripted_input.h"

namespace engine {

void ScriptedInput::Poll(std::vector<InputEvent>& out) {
    // Appends, so events already in out stay in front; clearing afterwards keeps an event from
    // being delivered twice.
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
}

void ScriptedInput::PressKey(KeyCode key) {
    // The repeat flag stays false, so a scripted press is not marked as an auto-repeat, however
    // often it is queued.
    InputEvent e;
    e.type = InputEvent::Type::KeyDown;
    e.key = key;
    Queue(e);
}
void ScriptedInput::ReleaseKey(KeyCode key) {
    InputEvent e;
    e.type = InputEvent::Type::KeyUp;
    e.key = key;
    Queue(e);
}
void ScriptedInput::MoveMouse(Vector2 position) {
    InputEvent e;
    e.type = InputEvent::Type::MouseMove;
    e.position = position;
    Queue(e);
}
void ScriptedInput::MouseDown(int button, Vector2 position) {
    InputEvent e;
    e.type = InputEvent::Type::MouseDown;
    e.button = button;
    e.position = position;
    Queue(e);
}
void ScriptedInput::MouseUp(int button, Vector2 position) {
    InputEvent e;
    e.type = InputEvent::Type::MouseUp;
    e.button = button;
    e.position = position;
    Queue(e);
}
void ScriptedInput::Scroll(Vector2 delta) {
    InputEvent e;
    e.type = InputEvent::Type::ScrollWheel;
    e.delta = delta;
    Queue(e);
}
void ScriptedInput::TypeText(std::string utf8) {
    InputEvent e;
    e.type = InputEvent::Type::Text;
    e.text = std::move(utf8);
    Queue(e);
}
void ScriptedInput::Compose(std::string utf8) {
    InputEvent e;
    e.type = InputEvent::Type::Composition;
    e.text = std::move(utf8);
    Queue(e);
}
namespace {
// Shared by the three touch methods; pressure stays at its default of 1.0, and the int finger
// widens to the 64-bit fingerId.
InputEvent TouchEvent(InputEvent::Type type, int finger, Vector2 position) {
    InputEvent e;
    e.type = type;
    e.fingerId = finger;
    e.position = position;
    return e;
}
}  // namespace
void ScriptedInput::TouchBegin(int finger, Vector2 p) {
    Queue(TouchEvent(InputEvent::Type::TouchDown, finger, p));
}
void ScriptedInput::TouchMove(int finger, Vector2 p) {
    Queue(TouchEvent(InputEvent::Type::TouchMove, finger, p));
}
void ScriptedInput::TouchEnd(int finger, Vector2 p) {
    Queue(TouchEvent(InputEvent::Type::TouchUp, finger, p));
}
void ScriptedInput::Focus(bool focused) {
    InputEvent e;
    e.type = InputEvent::Type::Focus;
    e.focused = focused;
    Queue(e);
}
void ScriptedInput::Resize(int width, int height) {
    InputEvent e;
    e.type = InputEvent::Type::Resize;
    e.size = {static_cast<float>(width), static_cast<float>(height)};
    Queue(e);
}
void ScriptedInput::CloseWindow() {
    InputEvent e;
    e.type = InputEvent::Type::Quit;
    Queue(e);
}

}  // namespace engine
