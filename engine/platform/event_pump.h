#pragma once

#include <functional>

union SDL_Event;

namespace engine {

// SDL's event queue, drained in one place: the open window pumps it at the start of each frame's Input
// phase and hands every event to each listener (the SDL input backend, ...), in the order they came.
class EventPump {
public:
    // Where the window's pump runs in the Input phase: before every reader of input.
    static constexpr int FrameOrder = -1000;

    using Listener = std::function<void(const SDL_Event&)>;
    // Returns an id for RemoveListener.
    static int AddListener(Listener listener);
    static void RemoveListener(int id);
    // Drains the queue now (nothing when SDL's event system is not running).
    static void Pump();
};

}  // namespace engine
