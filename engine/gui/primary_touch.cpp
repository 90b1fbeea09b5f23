/*
 * Lets one finger act as the mouse: Began claims it, Moved and Ended answer only to it, and its
 * lift frees the place. A finger that was already down is not promoted then; the next landing is.
 */
#include "engine/gui/primary_touch.h"

namespace engine {

std::vector<Event> PrimaryTouch::Began(int fingerId, Vector2 screenPosition) {
    if (active_) return {};
    active_ = true;
    finger_ = fingerId;
    last_ = screenPosition;
    Event e = Event::Mouse(EventType::MouseDown, screenPosition, 0);
    e.SetTouch(true);
    return {e};
}

std::vector<Event> PrimaryTouch::Moved(int fingerId, Vector2 screenPosition) {
    if (!active_ || fingerId != finger_ || screenPosition == last_) return {};
    Event e = Event::Mouse(EventType::MouseDrag, screenPosition, 0);
    e.SetScreenDelta(screenPosition - last_);
    e.SetTouch(true);
    last_ = screenPosition;
    return {e};
}

std::vector<Event> PrimaryTouch::Ended(int fingerId, Vector2 screenPosition) {
    if (!active_ || fingerId != finger_) return {};
    // A lift away from the last position gives a drag before the MouseUp. This must run while
    // active_ is still true, or Moved returns nothing.
    std::vector<Event> out = Moved(fingerId, screenPosition);
    active_ = false;
    Event e = Event::Mouse(EventType::MouseUp, screenPosition, 0);
    e.SetTouch(true);
    out.push_back(e);
    return out;
}

}  // namespace engine
