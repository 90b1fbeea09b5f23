#pragma once

#include <vector>

#include "engine/gui/event.h"
#include "engine/math/vector2.h"

namespace engine {

class Scene;

// The GUI pass of the frame: delivers each queued input event, then one repaint event, to the OnGui of
// every active, enabled component (priority order, then creation order; a lower Gui depth sees input
// first and is drawn last). Input comes from engine/input's event queue when the pass is installed as
// a frame hook, and from QueueEvent / the touch calls (tests, platform glue). Positions are screen
// pixels, y down. A queued MouseMove only moves the pointer (hover on repaint); no pass runs for it.
class GuiPass {
public:
    // Adds the GUI frame hook (once). It reads the platform input, runs the pass and draws through
    // the installed renderer (the sprite batch when none was set).
    static void Install(int order = 0);
    static void Uninstall();
    static bool IsInstalled();

    static void QueueEvent(const Event& event);
    // A left press and release at one point (screen tests).
    static void QueueClick(Vector2 screenPosition);
    // Converts this frame's platform input (engine/input's events) into queued GUI events: mouse
    // buttons, drags (moves with a button held), wheel, keys, typed text (one KeyDown per character)
    // and the primary touch. The installed hook calls it before running the pass.
    static void QueuePlatformInput();
    // Touches: the primary one is also queued as mouse events.
    static void QueueTouchBegan(int fingerId, Vector2 screenPosition);
    static void QueueTouchMoved(int fingerId, Vector2 screenPosition);
    static void QueueTouchEnded(int fingerId, Vector2 screenPosition);
    static const std::vector<Event>& PendingEvents();

    // Runs the pass now over the queued events (the hook calls this).
    static void Run(Scene& scene);

    // Where the pointer is for hover on repaint; none after a touch has lifted.
    static Vector2 PointerPosition();
    static bool PointerPresent();
    // Passes run by the last Run (input events + 1 repaint).
    static int LastPassCount();
    // Drops queued events, pointer, depth records and the touch state (tests).
    static void Reset();
};

}  // namespace engine
