#pragma once

#include <string>
#include <vector>

#include "engine/input/input_backend.h"

namespace engine {

// Input fed by a test or a harness: events queued now are delivered in the next frame's Input phase.
// Positions are screen pixels with the origin at the top-left.
class ScriptedInput : public InputBackend {
public:
    void Poll(std::vector<InputEvent>& out) override;

    void PressKey(KeyCode key);
    void ReleaseKey(KeyCode key);
    void MoveMouse(Vector2 position);
    void MouseDown(int button, Vector2 position);
    void MouseUp(int button, Vector2 position);
    void Scroll(Vector2 delta);
    void TypeText(std::string utf8);
    void Compose(std::string utf8);  // IME text being composed
    void TouchBegin(int finger, Vector2 position);
    void TouchMove(int finger, Vector2 position);
    void TouchEnd(int finger, Vector2 position);
    void Focus(bool focused);
    void Resize(int width, int height);
    void CloseWindow();
    void Queue(InputEvent event) { pending_.push_back(std::move(event)); }
    size_t PendingCount() const { return pending_.size(); }

private:
    std::vector<InputEvent> pending_;
};

}  // namespace engine
