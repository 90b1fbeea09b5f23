#pragma once

#include "engine/input/input_backend.h"

union SDL_Event;

namespace engine {

// Events of the SDL window: keys, mouse, touch fingers, text input, focus, resize, close. They arrive
// through the window's event pump; Poll hands over what came since the last poll.
class SdlInput : public InputBackend {
public:
    SdlInput();
    ~SdlInput() override;
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;

    void Poll(std::vector<InputEvent>& out) override;
    // One SDL event to ours; false when it is not one we use.
    static bool Translate(const SDL_Event& event, InputEvent& out);
    static KeyCode FromSdlKey(int sdlKeycode);

private:
    int listener_ = -1;
    std::vector<InputEvent> pending_;
};

}  // namespace engine
