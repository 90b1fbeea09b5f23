#pragma once

#include "engine/input/input_backend.h"

union SDL_Event;

namespace engine {

// Events of the SDL window: keys, mouse, touch fingers, text input, focus, resize, close.
class SdlInput : public InputBackend {
public:
    void Poll(std::vector<InputEvent>& out) override;
    // One SDL event to ours; false when it is not one we use.
    static bool Translate(const SDL_Event& event, InputEvent& out);
    static KeyCode FromSdlKey(int sdlKeycode);
};

}  // namespace engine
