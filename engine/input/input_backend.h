#pragma once

#include <vector>

#include "engine/input/input_event.h"

namespace engine {

// Where input events come from: the window (SDL) or a script (tests, headless runs).
class InputBackend {
public:
    virtual ~InputBackend() = default;
    // Appends the events that arrived since the last poll.
    virtual void Poll(std::vector<InputEvent>& out) = 0;
};

}  // namespace engine
