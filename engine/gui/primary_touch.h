#pragma once

#include <vector>

#include "engine/gui/event.h"

namespace engine {

// Turns the primary touch into mouse events: the first finger down while no finger is primary becomes
// the primary; its landing is a left MouseDown, its moves MouseDrag and its lift or cancel MouseUp.
// Other fingers give no mouse events (game code reads them as raw touches).
class PrimaryTouch {
public:
    std::vector<Event> Began(int fingerId, Vector2 screenPosition);
    std::vector<Event> Moved(int fingerId, Vector2 screenPosition);
    std::vector<Event> Ended(int fingerId, Vector2 screenPosition);  // also for cancelled touches
    bool Active() const { return active_; }
    int FingerId() const { return finger_; }
    void Reset() { active_ = false; }

private:
    bool active_ = false;
    int finger_ = -1;
    Vector2 last_;
};

}  // namespace engine
