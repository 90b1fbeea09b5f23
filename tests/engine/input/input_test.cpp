/*
 * Checks the path from raw input to what game code polls. Most tests queue events on a scripted
 * source, step a scene by one frame and then read the static Input, Screen, App and keyboard
 * state, so a queued event shows only after the next frame. The SDL tests skip the frame loop and
 * translate single events by hand. Since the polled state is shared by the whole process, the
 * fixture resets it before a test and removes the scripted source afterwards.
 */
#include "engine/input/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/core/app.h"
#include "engine/core/component.h"
#include "engine/core/scene.h"
#include "engine/input/input_system.h"
#include "engine/input/scripted_input.h"
#include "engine/input/sdl_input.h"
#include "engine/input/touch_screen_keyboard.h"
#include "engine/platform/screen.h"

using namespace engine;

namespace {
class ScriptedFrames : public ::testing::Test {
protected:
    void SetUp() override {
        Input::Reset();
        Screen::Reset();
        Screen::SetSize(1600, 900);
        // The source is returned by reference and is not deleted here; the pointer must not be
        // used after Uninstall.
        script = &InputSystem::InstallScripted();
    }
    void TearDown() override {
        InputSystem::Uninstall();
        // Closing the window in a test leaves the app quitting, which would otherwise carry over
        // into the next test.
        App::CancelQuit();
    }
    void Frame() { scene.Step(1.0f / 60.0f); }
    Scene scene;
    ScriptedInput* script = nullptr;
};

// Keeps every focus callback in order, so a repeated or missing call shows up in the comparison.
struct FocusWatcher : Component {
    std::vector<bool> seen;
    void OnFocus(bool focused) override { seen.push_back(focused); }
};
}  // namespace

TEST_F(ScriptedFrames, KeysAreDownForOneFrameHeldUntilReleasedThenUpForOneFrame) {
    script->PressKey(KeyCode::Space);
    // Several events may be queued before a step; they all belong to the same frame.
    Frame();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Space));
    EXPECT_TRUE(Input::GetKey(KeyCode::Space));
    EXPECT_TRUE(Input::AnyKeyDown());
    Frame();
    // The down edge is gone after one frame, though the key is still held.
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Space));
    EXPECT_TRUE(Input::GetKey(KeyCode::Space));
    script->ReleaseKey(KeyCode::Space);
    Frame();
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Space));
    EXPECT_FALSE(Input::GetKey(KeyCode::Space));
    Frame();
    EXPECT_FALSE(Input::GetKeyUp(KeyCode::Space));
    // Press and release within one frame: both edges are seen, the key is not held.
    script->PressKey(KeyCode::F12);
    script->ReleaseKey(KeyCode::F12);
    Frame();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::F12));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::F12));
    EXPECT_FALSE(Input::GetKey(KeyCode::F12));
    // Releasing a key that was never down is not an "up" edge.
    script->ReleaseKey(KeyCode::R);
    Frame();
    EXPECT_FALSE(Input::GetKeyUp(KeyCode::R));
}

TEST_F(ScriptedFrames, MouseUsesBottomLeftOriginAndEventsKeepTopLeft) {
    script->MouseDown(0, {100, 50});
    Frame();
    // Polled positions count y from the bottom: 900 - 50 = 850. The raw event keeps the 50.
    EXPECT_EQ(Input::MousePosition(), Vector2(100, 850));
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    ASSERT_EQ(Input::Events().size(), 1u);
    EXPECT_EQ(Input::Events()[0].position, Vector2(100, 50));
    script->Scroll({0, -2});
    script->MouseUp(0, {110, 60});
    Frame();
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::GetMouseButton(0));
    // The wheel delta belongs to the frame that received it and falls back to zero on the next
    // one.
    EXPECT_EQ(Input::MouseScrollDelta(), Vector2(0, -2));
    Frame();
    EXPECT_TRUE(Input::Events().empty());
    EXPECT_EQ(Input::MouseScrollDelta(), Vector2(0, 0));
}

TEST_F(ScriptedFrames, TouchesGoThroughBeganMovedStationaryEnded) {
    script->TouchBegin(1001, {10, 890});
    script->TouchBegin(2002, {500, 450});
    Frame();
    ASSERT_EQ(Input::TouchCount(), 2);
    // The large ids from the source are mapped to small finger ids, counted from 0.
    EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
    EXPECT_EQ(Input::GetTouch(1).fingerId, 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(10, 10));
    script->TouchMove(1001, {20, 880});
    Frame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // The finger went from 890 to 880 counted from the top, which is 10 upwards, so the delta's y
    // is positive.
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(10, 10));
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Stationary);
    script->TouchEnd(1001, {20, 880});
    Frame();
    // An ended touch stays in the list for the frame that reports it and is dropped on the next,
    // so the count is still 2 here.
    ASSERT_EQ(Input::TouchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    Frame();
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 1);
    script->TouchBegin(3003, {0, 0});  // the freed id is reused
    Frame();
    // List order and finger id are separate things: the new touch comes second in the list
    // although it takes id 0.
    EXPECT_EQ(Input::GetTouch(1).fingerId, 0);
    EXPECT_TRUE(Input::TouchSupported());
}

TEST_F(ScriptedFrames, WindowEventsQuitFocusAndResize) {
    auto* watcher = scene.CreateObject("w")->AddComponent<FocusWatcher>();
    // Held on purpose when the focus goes, to show that losing focus releases it without a key-up
    // event from the source.
    script->PressKey(KeyCode::LeftArrow);
    Frame();
    script->Focus(false);
    script->Resize(1280, 720);
    Frame();
    EXPECT_EQ(watcher->seen, std::vector<bool>{false});
    EXPECT_FALSE(App::IsFocused());
    EXPECT_FALSE(Input::GetKey(KeyCode::LeftArrow));  // released while away
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::LeftArrow));
    EXPECT_EQ(Screen::Width(), 1280);
    // With no safe area set, it covers the whole window and follows the resize.
    EXPECT_EQ(Screen::SafeArea(), Rect(0, 0, 1280, 720));
    script->Focus(true);
    script->CloseWindow();
    Frame();
    EXPECT_EQ(watcher->seen, (std::vector<bool>{false, true}));
    // Closing the window only marks the app as quitting with exit code 0; the step itself returns
    // normally.
    EXPECT_TRUE(App::IsQuitting());
    EXPECT_EQ(App::ExitCode(), 0);
}

TEST_F(ScriptedFrames, OnScreenKeyboardStates) {
    TouchScreenKeyboard::Options opts;
    opts.placeholder = "昵称";
    opts.characterLimit = 4;
    TouchScreenKeyboard* k = TouchScreenKeyboard::Open("ab", opts);
    EXPECT_TRUE(TouchScreenKeyboard::Visible());
    EXPECT_EQ(k->Placeholder(), "昵称");
    script->Compose("zhong");
    Frame();
    EXPECT_EQ(Input::CompositionString(), "zhong");
    EXPECT_EQ(k->Text(), "ab");  // composing is not typing
    script->TypeText("中文字");
    Frame();
    EXPECT_EQ(Input::CompositionString(), "");
    // "ab" uses two of the four code points, so only two of the three typed characters are taken.
    // The limit belongs to the keyboard, and InputString still reports all three.
    EXPECT_EQ(k->Text(), "ab中文");  // limited to 4 code points
    EXPECT_EQ(Input::InputString(), "中文字");
    script->PressKey(KeyCode::Backspace);
    Frame();
    // Backspace removes a whole code point, which is three bytes here.
    EXPECT_EQ(k->Text(), "ab中");
    script->PressKey(KeyCode::Return);
    Frame();
    EXPECT_EQ(k->GetStatus(), TouchScreenKeyboard::Status::Done);
    EXPECT_FALSE(TouchScreenKeyboard::Visible());
    script->TypeText("x");
    Frame();
    EXPECT_EQ(k->Text(), "ab中");  // finished keyboards take no more text

    struct Case {
        // A plain function pointer is enough, as the lambdas capture nothing and are handed the
        // script.
        void (*act)(ScriptedInput&);
        TouchScreenKeyboard::Status status;
    } cases[] = {
        {[](ScriptedInput& s) { s.PressKey(KeyCode::Escape); }, TouchScreenKeyboard::Status::Canceled},
        {[](ScriptedInput& s) { s.Focus(false); }, TouchScreenKeyboard::Status::LostFocus},
    };
    for (const Case& c : cases) {
        TouchScreenKeyboard::Options secure;
        secure.secure = true;
        TouchScreenKeyboard* p = TouchScreenKeyboard::Open("", secure);
        EXPECT_TRUE(p->Secure());
        c.act(*script);
        Frame();
        EXPECT_EQ(p->GetStatus(), c.status);
        // Gives the focus back, so that the next case starts with a focused window.
        script->Focus(true);
        Frame();
    }
    TouchScreenKeyboard* first = TouchScreenKeyboard::Open("1");
    TouchScreenKeyboard* second = TouchScreenKeyboard::Open("2");
    // No frame is stepped in this part: opening a second keyboard and deactivating it change the
    // status at once.
    EXPECT_EQ(first->GetStatus(), TouchScreenKeyboard::Status::Canceled);  // replaced, still readable
    EXPECT_EQ(TouchScreenKeyboard::Current(), second);
    second->SetActive(false);
    EXPECT_EQ(second->GetStatus(), TouchScreenKeyboard::Status::Canceled);
}

TEST(SdlInput, TranslatesTheGamesKeysAndWindowEvents) {
    struct Case {
        SDL_Keycode sdl;
        KeyCode key;
    } keys[] = {
        {SDLK_RETURN, KeyCode::Return}, {SDLK_ESCAPE, KeyCode::Escape}, {SDLK_SPACE, KeyCode::Space},
        {SDLK_c, KeyCode::C},           {SDLK_1, KeyCode::Alpha1},      {SDLK_3, KeyCode::Alpha3},
        {SDLK_r, KeyCode::R},           {SDLK_h, KeyCode::H},           {SDLK_m, KeyCode::M},
        {SDLK_F2, KeyCode::F2},         {SDLK_F7, KeyCode::F7},         {SDLK_F11, KeyCode::F11},
        {SDLK_F12, KeyCode::F12},       {SDLK_UP, KeyCode::UpArrow},    {SDLK_LEFT, KeyCode::LeftArrow},
        {SDLK_z, KeyCode::Z},           {SDLK_0, KeyCode::Alpha0}};
    for (const Case& c : keys) EXPECT_EQ(SdlInput::FromSdlKey(c.sdl), c.key) << KeyName(c.key);

    // One event and one result are reused below. The event is cleared before each new type, since
    // SDL_Event is a union and fields of the previous type would otherwise remain in it.
    SDL_Event ev{};
    InputEvent out;
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = SDLK_F11;
    ev.key.repeat = 1;
    ASSERT_TRUE(SdlInput::Translate(ev, out));
    EXPECT_EQ(out.key, KeyCode::F11);
    // Auto-repeat is passed on as a flag and the event is not dropped.
    EXPECT_TRUE(out.repeat);
    Screen::SetSize(1000, 500);
    ev = {};
    ev.type = SDL_FINGERDOWN;
    ev.tfinger.fingerId = 42;
    ev.tfinger.x = 0.5f;
    ev.tfinger.y = 0.25f;
    ASSERT_TRUE(SdlInput::Translate(ev, out));
    EXPECT_EQ(out.type, InputEvent::Type::TouchDown);
    // SDL reports fingers as fractions of the window, so they are scaled by the screen size: 0.5 x
    // 1000 and 0.25 x 500. The origin is still at the top left.
    EXPECT_EQ(out.position, Vector2(500, 125));
    ev = {};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_TRUE(SdlInput::Translate(ev, out));
    EXPECT_EQ(out.type, InputEvent::Type::Quit);
    ev = {};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.which = SDL_TOUCH_MOUSEID;  // mouse made up from a finger: the touch already counts
    // False means that the event yields no input.
    EXPECT_FALSE(SdlInput::Translate(ev, out));
}

TEST(Screen, FullScreenGoesThroughTheWindowHandler) {
    Screen::Reset();
    std::vector<bool> calls;
    Screen::SetWindowHandler([&](int, int, bool fs) { calls.push_back(fs); });
    Screen::SetFullScreen(true);
    EXPECT_TRUE(Screen::FullScreen());
    Screen::SetFullScreen(false);
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    // The handler holds a reference to the local vector, so it is removed before the vector goes
    // out of scope.
    Screen::SetWindowHandler(nullptr);
    Screen::SetSafeArea(Rect(0, 40, 1600, 820));
    EXPECT_EQ(Screen::SafeArea(), Rect(0, 40, 1600, 820));
    Screen::Reset();
}
