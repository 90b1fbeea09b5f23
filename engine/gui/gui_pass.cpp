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

namespace engine {

namespace {

struct PassState {
    std::vector<Event> queue;
    PrimaryTouch touch;
    Vector2 pointer{-1e6f, -1e6f};
    bool pointerPresent = false;
    std::unordered_map<uint64_t, int> depths;  // by component creation index
    int hookId = -1;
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
    if (p.hookId >= 0) return;
    p.hookId = FrameHooks::Add(FramePhase::Gui, order, [](Scene& scene) { GuiPass::Run(scene); });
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

void GuiPass::QueueTouchBegan(int fingerId, Vector2 screenPosition) {
    Enqueue(P().touch.Began(fingerId, screenPosition));
}

void GuiPass::QueueTouchMoved(int fingerId, Vector2 screenPosition) {
    Enqueue(P().touch.Moved(fingerId, screenPosition));
}

void GuiPass::QueueTouchEnded(int fingerId, Vector2 screenPosition) {
    Enqueue(P().touch.Ended(fingerId, screenPosition));
}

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
    int hook = p.hookId;
    p = PassState();
    p.hookId = hook;
}

void GuiPass::Run(Scene& scene) {
    PassState& p = P();
    std::vector<Event> events;
    events.swap(p.queue);

    // Components in priority order, kept alive-checked across the passes of this frame.
    struct Entry {
        Component* component;
        std::shared_ptr<LifeToken> life;
    };
    std::vector<Entry> entries;
    scene.ForEachActiveComponent([&](Component& c) { entries.push_back({&c, c.Life()}); });
    auto depthOf = [&](const Entry& e) {
        auto it = p.depths.find(e.component->CreationIndex());
        return it == p.depths.end() ? 0 : it->second;
    };
    std::vector<Entry> inputOrder = entries;
    std::stable_sort(inputOrder.begin(), inputOrder.end(),
                     [&](const Entry& a, const Entry& b) { return depthOf(a) < depthOf(b); });
    std::vector<Entry> paintOrder = entries;
    std::stable_sort(paintOrder.begin(), paintOrder.end(),
                     [&](const Entry& a, const Entry& b) { return depthOf(a) > depthOf(b); });

    auto deliver = [&](const Event& event, const std::vector<Entry>& order) {
        Gui::BeginPass(event);
        for (const Entry& e : order) {
            if (!e.life->alive || !e.component->IsActiveAndEnabled()) continue;
            uint64_t key = e.component->CreationIndex();
            Gui::BeginComponent(key, depthOf(e));
            e.component->OnGui();
            if (e.life->alive) p.depths[key] = Gui::Depth();
            Gui::EndComponent();
        }
        Gui::EndPass();
    };

    p.lastPassCount = 0;
    for (Event& event : events) {
        if (event.IsMouse()) {
            if (event.Type() == EventType::MouseDrag && event.ScreenDelta() == Vector2::Zero() &&
                p.pointerPresent)
                event.SetScreenDelta(event.ScreenMousePosition() - p.pointer);
            p.pointer = event.ScreenMousePosition();
            p.pointerPresent = true;
        } else {
            event.SetScreenMousePosition(p.pointer);
        }
        deliver(event, inputOrder);
        ++p.lastPassCount;
        // A lifted finger leaves no pointer behind to hover with.
        if (event.IsTouch() && event.Type() == EventType::MouseUp) p.pointerPresent = false;
    }

    Event repaint(EventType::Repaint);
    repaint.SetScreenMousePosition(p.pointerPresent ? p.pointer : Vector2(-1e6f, -1e6f));
    GuiRenderer* renderer = Gui::Renderer();
    if (renderer) renderer->BeginFrame(Gui::ScreenSize());
    deliver(repaint, paintOrder);
    if (renderer) renderer->EndFrame();
    ++p.lastPassCount;

    // Forget depths of components that are gone.
    if (p.depths.size() > entries.size() * 2 + 16) {
        std::unordered_map<uint64_t, int> kept;
        for (const Entry& e : entries)
            if (e.life->alive) kept[e.component->CreationIndex()] = depthOf(e);
        p.depths.swap(kept);
    }
}

}  // namespace engine
