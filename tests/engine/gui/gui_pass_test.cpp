/*
 * Checks how queued mouse, key and touch input becomes GUI passes over a scene's components. Input
 * enters through the GuiPass queue or, in the last test, from scripted devices during Scene::Step;
 * a run then calls OnGui on the components for each queued event and once more for the repaint.
 * Probes log what they see, so the expected logs spell out the order of events and of components
 * at once. GuiPass, FrameHooks and Input hold static state, so tests that install a hook also
 * remove it.
 */
#include "engine/gui/gui_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/frame_hooks.h"
#include "engine/core/scene.h"
#include "engine/gui/gui.h"
#include "engine/input/input.h"
#include "engine/input/input_system.h"
#include "engine/input/scripted_input.h"
#include "tests/engine/gui/gui_test_support.h"

namespace engine {
namespace {

using testing::GuiFixture;

// Short tag for the log. Types without a case of their own all become "other" and cannot be told
// apart there.
std::string Name(EventType t) {
    switch (t) {
        case EventType::MouseDown:
            return "down";
        case EventType::MouseUp:
            return "up";
        case EventType::MouseDrag:
            return "drag";
        case EventType::ScrollWheel:
            return "scroll";
        case EventType::KeyDown:
            return "key";
        case EventType::KeyUp:
            return "keyup";
        case EventType::Repaint:
            return "repaint";
        case EventType::Used:
            return "used";
        default:
            return "other";
    }
}

// Logs "<name>:<event>" for every OnGui call; optionally uses mouse-downs or sets a depth.
class Probe : public Component {
public:
    // The log is borrowed, not owned, and must outlive the probe. The tests pass the fixture's
    // member, which outlives their local Scene.
    Probe(std::vector<std::string>* log, std::string name, int priority, bool useDown = false, int depth = 0)
        : log_(log), name_(std::move(name)), useDown_(useDown), depth_(depth) {
        SetExecutionPriority(priority);
    }
    void OnGui() override {
        // The depth is set from inside OnGui, so the pass can learn it only by running the
        // component.
        Gui::SetDepth(depth_);
        // A reference, because Use below has to mark the shared current event and not a copy.
        Event& e = Event::Current();
        // Logged before Use, so a probe that takes the press still records it as down.
        log_->push_back(name_ + ":" + Name(e.Type()));
        if (useDown_ && e.Type() == EventType::MouseDown) e.Use();
        // The text is the probe's name, which lets a test read from the recorder who drew and in
        // which order.
        if (e.Type() == EventType::Repaint) Gui::Label(Rect(0, 0, 10, 10), name_);
    }

private:
    std::vector<std::string>* log_;
    std::string name_;
    bool useDown_;
    int depth_;
};

class GuiPassTest : public GuiFixture {
protected:
    std::vector<std::string> log;
};

TEST_F(GuiPassTest, EachEventThenRepaintInPriorityOrder) {
    Scene scene;
    // Created in the order late, early, mid; the priorities 10, -5 and 0 decide the calls instead,
    // lowest first.
    scene.CreateObject("late")->AddComponent<Probe>(&log, "late", 10);
    scene.CreateObject("early")->AddComponent<Probe>(&log, "early", -5);
    scene.CreateObject("mid")->AddComponent<Probe>(&log, "mid", 0);
    GuiPass::QueueEvent(Event::Mouse(EventType::MouseDown, {5, 5}));
    GuiPass::QueueEvent(Event::Key(EventType::KeyDown, KeyCode::None, U'中'));
    GuiPass::Run(scene);
    EXPECT_EQ(log, (std::vector<std::string>{"early:down", "mid:down", "late:down", "early:key", "mid:key",
                                             "late:key", "early:repaint", "mid:repaint", "late:repaint"}));
    // Two queued events plus the repaint.
    EXPECT_EQ(GuiPass::LastPassCount(), 3);
    EXPECT_TRUE(GuiPass::PendingEvents().empty());
    // Next frame with no input: only the repaint.
    log.clear();
    GuiPass::Run(scene);
    EXPECT_EQ(log, (std::vector<std::string>{"early:repaint", "mid:repaint", "late:repaint"}));
}

TEST_F(GuiPassTest, UsedEventReachesLaterComponentsAsUsed) {
    Scene scene;
    scene.CreateObject("a")->AddComponent<Probe>(&log, "a", 0, true);
    scene.CreateObject("b")->AddComponent<Probe>(&log, "b", 1);
    GuiPass::QueueEvent(Event::Mouse(EventType::MouseDown, {5, 5}));
    GuiPass::Run(scene);
    // Using an event does not end the pass: b is still called, but reads the changed type.
    EXPECT_EQ(log[0], "a:down");
    EXPECT_EQ(log[1], "b:used");
}

TEST_F(GuiPassTest, DisabledOrInactiveComponentsGetNoPasses) {
    Scene scene;
    Probe* off = scene.CreateObject("off")->AddComponent<Probe>(&log, "off", 0);
    // Two ways to drop out: the component is switched off, or the object that holds it is made
    // inactive. Neither gets even the repaint, hence the single recorded text.
    off->SetEnabled(false);
    SceneObject* hidden = scene.CreateObject("hidden");
    hidden->AddComponent<Probe>(&log, "hidden", 0);
    hidden->SetActive(false);
    scene.CreateObject("on")->AddComponent<Probe>(&log, "on", 0);
    GuiPass::Run(scene);
    EXPECT_EQ(log, (std::vector<std::string>{"on:repaint"}));
    EXPECT_EQ(recorder.Texts().size(), 1u);
}

TEST_F(GuiPassTest, LowerDepthSeesInputFirstAndIsDrawnLast) {
    Scene scene;
    // Priority alone would call back (0) before front (5); the depths -1 and 0 override that.
    scene.CreateObject("front")->AddComponent<Probe>(&log, "front", 5, false, -1);
    scene.CreateObject("back")->AddComponent<Probe>(&log, "back", 0, false, 0);
    GuiPass::Run(scene);  // learns the depths
    log.clear();
    GuiPass::QueueEvent(Event::Mouse(EventType::MouseDown, {5, 5}));
    GuiPass::Run(scene);
    // Events go from the lowest depth up and the repaint from the highest down, so whatever is
    // drawn on top is also asked first.
    EXPECT_EQ(log, (std::vector<std::string>{"front:down", "back:down", "back:repaint", "front:repaint"}));
    ASSERT_EQ(recorder.Texts().size(), 2u);
    EXPECT_EQ(recorder.Texts()[1].text, "front");
    EXPECT_EQ(recorder.Texts()[1].depth, -1);
}

TEST_F(GuiPassTest, InstalledHookRunsInTheFrame) {
    // Hooks are static, so both calls give a known start; a leftover hook would add entries to the
    // log.
    FrameHooks::Clear();
    GuiPass::Uninstall();
    Scene scene;
    scene.CreateObject("a")->AddComponent<Probe>(&log, "a", 0);
    GuiPass::Install();
    GuiPass::Install();  // once only
    scene.Step(1.0f / 60.0f);
    GuiPass::Uninstall();
    scene.Step(1.0f / 60.0f);
    // One entry from two steps: the doubled Install runs a single pass, and the step after
    // Uninstall runs none.
    EXPECT_EQ(log, (std::vector<std::string>{"a:repaint"}));
}

// A button component whose clicks are counted across frames.
class ClickCounter : public Component {
public:
    void OnGui() override { clicks += Gui::Button(Rect(100, 100, 200, 60), "暂停") ? 1 : 0; }
    int clicks = 0;
};

// A component with no GUI of its own drops out of the pass after its first event; one with a GUI
// keeps getting every event, also when it is added later.
TEST_F(GuiPassTest, ComponentsWithoutAGuiLeaveThePass) {
    Scene scene;
    SceneObject* hud = scene.CreateObject("hud");
    Component* plain = hud->AddComponent<Component>();
    ClickCounter* counter = hud->AddComponent<ClickCounter>();
    // Starts out true; the run below finds that the plain component has no GUI and turns it false.
    EXPECT_TRUE(plain->DrawsGui());
    GuiPass::Run(scene);
    EXPECT_FALSE(plain->DrawsGui());
    EXPECT_TRUE(counter->DrawsGui());
    ClickCounter* later = scene.CreateObject("late")->AddComponent<ClickCounter>();
    GuiPass::QueueClick({150, 120});
    GuiPass::Run(scene);
    // Both counters have their button at the same place, and the one that takes the press uses it
    // up, so the click lands on just one of them.
    EXPECT_EQ(counter->clicks + later->clicks, 1);
    EXPECT_TRUE(later->DrawsGui());
}

TEST_F(GuiPassTest, PrimaryTouchIsDeliveredAsMouse) {
    Scene scene;
    ClickCounter* counter = scene.CreateObject("hud")->AddComponent<ClickCounter>();
    // The first finger down becomes the primary one, and only its touches turn into mouse events.
    GuiPass::QueueTouchBegan(7, {150, 120});
    GuiPass::QueueTouchBegan(8, {900, 500});  // a second finger (steering) gives no mouse events
    ASSERT_EQ(GuiPass::PendingEvents().size(), 1u);
    EXPECT_TRUE(GuiPass::PendingEvents()[0].IsTouch());
    GuiPass::Run(scene);
    GuiPass::QueueTouchMoved(8, {950, 500});
    GuiPass::QueueTouchMoved(7, {160, 125});
    GuiPass::Run(scene);
    GuiPass::QueueTouchEnded(8, {950, 500});
    GuiPass::QueueTouchEnded(7, {160, 125});
    // Finger 8 lifted first and queued nothing, so the one pending event is the release of finger
    // 7.
    ASSERT_EQ(GuiPass::PendingEvents().size(), 1u);
    EXPECT_EQ(GuiPass::PendingEvents()[0].Type(), EventType::MouseUp);
    GuiPass::Run(scene);
    EXPECT_EQ(counter->clicks, 1);
    // The lifted finger leaves no hover behind.
    EXPECT_FALSE(GuiPass::PointerPresent());
    EXPECT_EQ(Gui::HotControl(), 0);
    // The next touch becomes the primary one.
    GuiPass::QueueTouchBegan(8, {110, 110});
    // Id 8 gave no event while 7 was down; being primary depends on the order of touches, not on
    // the id.
    ASSERT_EQ(GuiPass::PendingEvents().size(), 1u);
}

TEST_F(GuiPassTest, DragDeltaAndKeysCarryThePointer) {
    Scene scene;
    // Copies the values out of the current event so that they can be checked once the run is over.
    struct Reader : Component {
        void OnGui() override {
            const Event& e = Event::Current();
            if (e.Type() == EventType::MouseDrag) delta = e.Delta();
            if (e.Type() == EventType::KeyDown) keyAt = e.MousePosition();
        }
        Vector2 delta, keyAt;
    };
    Reader* r = scene.CreateObject("r")->AddComponent<Reader>();
    GuiPass::QueueEvent(Event::Mouse(EventType::MouseDown, {10, 10}));
    GuiPass::QueueEvent(Event::Mouse(EventType::MouseDrag, {40, 30}));
    GuiPass::QueueEvent(Event::Key(EventType::KeyDown, KeyCode::Return));
    GuiPass::Run(scene);
    // The delta is taken from the previous pointer position: (40, 30) - (10, 10) = (30, 20).
    EXPECT_EQ(r->delta, Vector2(30, 20));
    // The key event was queued without a position and takes over the last one of the pointer.
    EXPECT_EQ(r->keyAt, Vector2(40, 30));
}

TEST_F(GuiPassTest, PlatformInputBecomesGuiEvents) {
    FrameHooks::Clear();
    Input::Reset();
    // From here on input comes from the script; each Step picks up what was scripted since the one
    // before.
    ScriptedInput& script = InputSystem::InstallScripted();
    GuiPass::Install();
    Scene scene;
    ClickCounter* counter = scene.CreateObject("hud")->AddComponent<ClickCounter>();
    struct Log : Component {
        Log() { SetExecutionPriority(-1); }  // ahead of the button, which uses the drags
        void OnGui() override {
            const Event& e = Event::Current();
            if (e.Type() == EventType::MouseDrag) drags.push_back(e.Delta());
            if (e.Type() == EventType::ScrollWheel) wheel = e.Delta();
            // Text arrives as key-downs that carry a character. Return is counted apart and must
            // add none, as typed is compared as a whole.
            if (e.Type() == EventType::KeyDown && e.Character() != 0) typed += e.Character();
            if (e.Type() == EventType::KeyDown && e.KeyCode() == KeyCode::Return) returns++;
        }
        std::vector<Vector2> drags;
        Vector2 wheel;
        std::u32string typed;
        int returns = 0;
    };
    // This local name hides the fixture's log vector, which the test does not use.
    Log* log = scene.CreateObject("log")->AddComponent<Log>();

    script.MoveMouse({120, 110});  // hover only
    script.MouseDown(0, {120, 110});
    scene.Step(1.0f / 60.0f);
    script.MoveMouse({130, 115});
    script.MoveMouse({140, 118});
    scene.Step(1.0f / 60.0f);
    script.MouseUp(0, {140, 118});
    script.Scroll({0, 1});
    script.TypeText("赛车");
    script.PressKey(KeyCode::Return);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(counter->clicks, 1);
    // Two moves within one frame stay two drags: (120, 110) to (130, 115) is (10, 5), and on to
    // (140, 118) is (10, 3).
    EXPECT_EQ(log->drags, (std::vector<Vector2>{{10, 5}, {10, 3}}));
    // A scripted scroll of 1 arrives with its sign turned and as three units.
    EXPECT_EQ(log->wheel, Vector2(0, -3));
    EXPECT_EQ(log->typed, U"赛车");
    EXPECT_EQ(log->returns, 1);

    // Plain moves give no pass, only the hover of the repaint.
    script.MoveMouse({150, 120});
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(GuiPass::LastPassCount(), 1);
    EXPECT_NE(Gui::HotControl(), 0);
    script.MoveMouse({150, 120});
    script.MouseDown(0, {150, 120});
    script.MouseUp(0, {150, 120});
    script.MoveMouse({900, 800});
    scene.Step(1.0f / 60.0f);
    // Press and release within one step still make a full click.
    EXPECT_EQ(counter->clicks, 2);
    EXPECT_EQ(Gui::HotControl(), 0);  // the last move, not the click, decides the hover

    // A finger on the button is a click too.
    script.TouchBegin(3, {200, 150});
    scene.Step(1.0f / 60.0f);
    script.TouchEnd(3, {200, 150});
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(counter->clicks, 3);

    // Removes the hook and the scripted input again, so that neither reaches tests that run later
    // in this process.
    GuiPass::Uninstall();
    InputSystem::Uninstall();
    Input::Reset();
}

}  // namespace
}  // namespace engine
