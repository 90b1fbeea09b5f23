/*
 * Hands SDL's event queue out to registered callbacks: a Pump call empties the queue and passes
 * each event to the listeners in ascending id order, which is the order they were added.
 */
#include "engine/platform/event_pump.h"

#include <SDL.h>

#include <map>
#include <vector>

namespace engine {
namespace {
struct PumpState {
    std::map<int, EventPump::Listener> listeners;
    int nextId = 1;
};
PumpState& S() {
    static PumpState s;
    return s;
}
}  // namespace

int EventPump::AddListener(Listener listener) {
    int id = S().nextId++;
    S().listeners.emplace(id, std::move(listener));
    return id;
}

void EventPump::RemoveListener(int id) {
    S().listeners.erase(id);
}

void EventPump::Pump() {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Copy: a listener may add or remove listeners.
        std::vector<Listener> listeners;
        // As the copy is made per event, a listener removed during dispatch can still get the
        // current event, and one added then starts with the next.
        for (const auto& [id, listener] : S().listeners) listeners.push_back(listener);
        for (const Listener& listener : listeners) listener(event);
    }
}

}  // namespace engine
