/*
 * Collects input as GUI events and plays them to the components' OnGui, one pass per event,
 * followed by one repaint pass. Platform input, touches and direct calls all end up in one queue,
 * which Run empties. One shared state holds the queue, the pointer and the depth each component
 * last set, which decides who sees input first and who is painted on top. With the hook installed,
 * each frame sets the screen size, converts the platform input and then runs the pass, so input
 * acts in the frame it arrives.
 */
#include "engine/gui/gui_pass.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "engine/core/component.h"
#include "engine/core/frame_hooks.h"
#include "engine/core/scene.h"
#include "engine/gui/gui.h"
#include "engine/gui/gui_renderer.h"
#include "engine/gui/primary_touch.h"
#include "engine/gui/sprite_batch_gui_renderer.h"
#include "engine/gui/text_layout.h"
#include "engine/input/input.h"
#include "engine/platform/screen.h"

namespace engine {

namespace {

struct PassState {
    std::vector<Event> queue;
    PrimaryTouch touch;
    // Far off screen until a mouse event arrives, so nothing is hovered.
    Vector2 pointer{-1e6f, -1e6f};
    bool pointerPresent = false;
    // A component without a record counts as depth 0.
    std::unordered_map<uint64_t, int> depths;  // by component creation index
    int hookId = -1;
    int mouseButtonsHeld = 0;  // bit per button
    // The mouse as of the last converted platform event. It is separate from pointer, which moves
    // only while Run works through the queue.
    Vector2 platformMouse{-1e6f, -1e6f};
    int lastPassCount = 0;
};

PassState& P() {
    static PassState state;
    return state;
}

void Enqueue(std::vector<Event> events) {
    for (Event& e : events) GuiPass::QueueEvent(e);
}

}  // namespace

void GuiPass::Install(int order) {
    PassState& p = P();
    // A second call changes nothing, not even the order.
    if (p.hookId >= 0) return;
    // A renderer chosen earlier is kept.
    if (!Gui::Renderer()) Gui::SetRenderer(&SpriteBatchGuiRenderer::Shared());
    p.hookId = FrameHooks::Add(FramePhase::Gui, order, [](Scene& scene) {
        // A window without a size leaves the last screen size in place.
        if (Screen::Width() > 0 && Screen::Height() > 0)
            Gui::SetScreenSize(
                Vector2(static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())));
        GuiPass::QueuePlatformInput();
        GuiPass::Run(scene);
    });
}

void GuiPass::Uninstall() {
    PassState& p = P();
    if (p.hookId < 0) return;
    FrameHooks::Remove(p.hookId);
    p.hookId = -1;
}

bool GuiPass::IsInstalled() {
    return P().hookId >= 0;
}

void GuiPass::QueueEvent(const Event& event) {
    P().queue.push_back(event);
}

// Both events wait in the queue, so a single Run delivers the press and the release in two
// separate passes.
void GuiPass::QueueClick(Vector2 screenPosition) {
    QueueEvent(Event::Mouse(EventType::MouseDown, screenPosition, 0));
    QueueEvent(Event::Mouse(EventType::MouseUp, screenPosition, 0));
}

void GuiPass::QueuePlatformInput() {
    PassState& p = P();
    // Read once per call, so every event queued through the lambda below gets the modifiers held
    // now. Touch events go through Enqueue and do not get them here.
    uint32_t modifiers = ModifierNone;
    if (Input::GetKey(KeyCode::LeftShift) || Input::GetKey(KeyCode::RightShift)) modifiers |= ModifierShift;
    if (Input::GetKey(KeyCode::LeftControl) || Input::GetKey(KeyCode::RightControl))
        modifiers |= ModifierControl;
    if (Input::GetKey(KeyCode::LeftAlt) || Input::GetKey(KeyCode::RightAlt)) modifiers |= ModifierAlt;
    auto queue = [&](Event e) {
        e.SetModifiers(modifiers);
        p.queue.push_back(e);
    };
    using T = InputEvent::Type;
    for (const InputEvent& in : Input::Events()) {
        switch (in.type) {
            case T::MouseDown:
                // One bit per button, with the mask keeping the shift within 0 to 7. Holding
                // buttons 0 and 1 gives 3, and releasing button 0 leaves 2, so a drag goes on
                // until the last button is up.
                p.mouseButtonsHeld |= 1 << (in.button & 7);
                p.platformMouse = in.position;
                queue(Event::Mouse(EventType::MouseDown, in.position, in.button));
                break;
            case T::MouseUp:
                p.mouseButtonsHeld &= ~(1 << (in.button & 7));
                p.platformMouse = in.position;
                queue(Event::Mouse(EventType::MouseUp, in.position, in.button));
                break;
            case T::MouseMove:
                // A held mouse that reports the same position makes no drag. The drag carries
                // button 0 while that one is held, otherwise 1.
                if (p.mouseButtonsHeld != 0 && in.position != p.platformMouse) {
                    Event e =
                        Event::Mouse(EventType::MouseDrag, in.position, (p.mouseButtonsHeld & 1) ? 0 : 1);
                    e.SetScreenDelta(in.position - p.platformMouse);
                    queue(e);
                } else if (p.mouseButtonsHeld == 0) {
                    // Hover only: moves the pointer the repaint reads, in order, without a pass.
                    queue(Event::Mouse(EventType::MouseMove, in.position, 0));
                }
                // Updated only after the drag's delta was taken from the old position.
                p.platformMouse = in.position;
                break;
            case T::ScrollWheel: {
                // The wheel reports notches, positive y away from the user; the GUI scrolls 3 lines a
                // notch towards the end of the content for a pull.
                queue(Event::Scroll(p.platformMouse, Vector2(in.delta.x * 3.0f, -in.delta.y * 3.0f)));
                break;
            }
            case T::KeyDown:
                queue(Event::Key(EventType::KeyDown, in.key));
                break;
            case T::KeyUp:
                queue(Event::Key(EventType::KeyUp, in.key));
                break;
            case T::Text:
                // Typed characters carry KeyCode::None, which tells them apart from the key events
                // queued above.
                for (const CodepointAt& c : TextLayout::Decode(in.text))
                    queue(Event::Key(EventType::KeyDown, KeyCode::None, c.codepoint));
                break;
            case T::TouchDown:
                Enqueue(p.touch.Began(static_cast<int>(in.fingerId), in.position));
                break;
            case T::TouchMove:
                Enqueue(p.touch.Moved(static_cast<int>(in.fingerId), in.position));
                break;
            // A cancelled touch ends like a lifted one, so no press is left open.
            case T::TouchUp:
            case T::TouchCancel:
                Enqueue(p.touch.Ended(static_cast<int>(in.fingerId), in.position));
                break;
            default:
                break;
        }
    }
}

void GuiPass::QueueTouchBegan(int fingerId, Vector2 screenPosition) {
    Enqueue(P().touch.Began(fingerId, screenPosition));
}

void GuiPass::QueueTouchMoved(int fingerId, Vector2 screenPosition) {
    Enqueue(P().touch.Moved(fingerId, screenPosition));
}

void GuiPass::QueueTouchEnded(int fingerId, Vector2 screenPosition) {
    Enqueue(P().touch.Ended(fingerId, screenPosition));
}

// Refers to the live queue, so its contents change with the next queued event or Run.
const std::vector<Event>& GuiPass::PendingEvents() {
    return P().queue;
}

Vector2 GuiPass::PointerPosition() {
    return P().pointer;
}

bool GuiPass::PointerPresent() {
    return P().pointerPresent;
}

int GuiPass::LastPassCount() {
    return P().lastPassCount;
}

void GuiPass::Reset() {
    PassState& p = P();
    // The hook outlives the reset. Losing its id would make IsInstalled return false and let
    // Install add a second hook.
    int hook = p.hookId;
    p = PassState();
    p.hookId = hook;
}

void GuiPass::Run(Scene& scene) {
    PassState& p = P();
    std::vector<Event> events;
    // Takes the queue away first, so events queued from within OnGui wait for the next Run and
    // cannot disturb the loop over this one.
    events.swap(p.queue);

    // Components in priority order, kept alive-checked across the passes of this frame.
    struct Entry {
        Component* component;
        // The raw pointer may be used only after this token says the component is still alive, as
        // an OnGui call can destroy others.
        std::shared_ptr<LifeToken> life;
        int depth;  // as the frame began; orders the passes
    };
    auto depthOf = [&](const Component& c) {
        auto it = p.depths.find(c.CreationIndex());
        return it == p.depths.end() ? 0 : it->second;
    };
    std::vector<Entry> entries;
    scene.ForEachActiveComponent([&](Component& c) {
        if (c.DrawsGui()) entries.push_back({&c, c.Life(), depthOf(c)});
    });
    std::vector<Entry> inputOrder = entries;
    // Stable, so equal depths keep the scene's order. Depths 0, 5 and -1 get input as -1, 0, 5 and
    // are painted as 5, 0, -1, which puts -1 on top.
    std::stable_sort(inputOrder.begin(), inputOrder.end(),
                     [](const Entry& a, const Entry& b) { return a.depth < b.depth; });
    std::vector<Entry> paintOrder = entries;
    std::stable_sort(paintOrder.begin(), paintOrder.end(),
                     [](const Entry& a, const Entry& b) { return a.depth > b.depth; });

    auto deliver = [&](const Event& event, const std::vector<Entry>& order) {
        Gui::BeginPass(event);
        for (const Entry& e : order) {
            // Checked again before each call, because an earlier component or pass may have
            // destroyed or disabled this one.
            if (!e.life->alive || !e.component->IsActiveAndEnabled()) continue;
            uint64_t key = e.component->CreationIndex();
            // Looked up afresh, so a depth set in an earlier pass of this frame is seen here,
            // although the order of the passes stays as the frame began.
            const int depth = depthOf(*e.component);
            Gui::BeginComponent(key, depth);
            e.component->OnGui();
            // Most components draw nothing and keep depth 0: only a change is stored.
            if (e.life->alive && Gui::Depth() != depth) p.depths[key] = Gui::Depth();
            // Runs even when the component destroyed itself in OnGui, so that it pairs with
            // BeginComponent.
            Gui::EndComponent();
        }
        Gui::EndPass();
    };

    p.lastPassCount = 0;
    for (Event& event : events) {
        if (event.IsMouse()) {
            // A drag queued without a delta gets it from the previous pointer: from (100, 50) to
            // (110, 50) gives (10, 0). This must come before the pointer is overwritten.
            if (event.Type() == EventType::MouseDrag && event.ScreenDelta() == Vector2::Zero() &&
                p.pointerPresent)
                event.SetScreenDelta(event.ScreenMousePosition() - p.pointer);
            p.pointer = event.ScreenMousePosition();
            p.pointerPresent = true;
            if (event.Type() == EventType::MouseMove) continue;  // no pass for a plain move
        } else {
            // Events that are not mouse events, such as keys, take the position the pointer has at
            // this point in the queue.
            event.SetScreenMousePosition(p.pointer);
        }
        deliver(event, inputOrder);
        ++p.lastPassCount;
        // A lifted finger leaves no pointer behind to hover with.
        if (event.IsTouch() && event.Type() == EventType::MouseUp) p.pointerPresent = false;
    }

    // Runs even when no event was queued, so an idle frame still counts one pass.
    Event repaint(EventType::Repaint);
    repaint.SetScreenMousePosition(p.pointerPresent ? p.pointer : Vector2(-1e6f, -1e6f));
    GuiRenderer* renderer = Gui::Renderer();
    // Only the repaint lies between BeginFrame and EndFrame. Without a renderer the components
    // still get their repaint event.
    if (renderer) renderer->BeginFrame(Gui::ScreenSize());
    deliver(repaint, paintOrder);
    if (renderer) renderer->EndFrame();
    ++p.lastPassCount;

    // Forget depths of components that are gone.
    if (p.depths.size() > entries.size() * 2 + 16) {
        std::unordered_map<uint64_t, int> kept;
        for (const Entry& e : entries)
            if (e.life->alive && depthOf(*e.component) != 0) kept[e.component->CreationIndex()] = depthOf(*e.component);
        p.depths.swap(kept);
    }
}

}  // namespace engine
