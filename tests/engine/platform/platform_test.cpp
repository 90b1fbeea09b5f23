/*
 * Checks how SDL events pass from the queue through EventPump to its listeners and to SdlInput,
 * and that the renderer and input start and stop apart from each other. Pump delivers the queued
 * events, and SdlInput holds what it was given until Poll collects it. The event tests use SDL's
 * event subsystem alone and the start-up test runs headless, so no display is needed. The
 * listeners and systems are static state, so each test removes what it set up.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/input/input_system.h"
#include "engine/input/scripted_input.h"
#include "engine/input/sdl_input.h"
#include "engine/platform/event_pump.h"
#include "engine/platform/screen.h"
#include "engine/platform/window.h"
#include "engine/render/graphics.h"
#include "engine/render/render_system.h"

using namespace engine;

namespace {

// SDL's event queue without any window or display.
class EventPumpTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

    static void PushKey(Uint32 type, SDL_Keycode key) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = key;
        // SDL_PushEvent returns 1 when the event is queued, 0 when a filter drops it and a
        // negative number on an error.
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
};

TEST_F(EventPumpTest, EveryListenerSeesEachEventOnceInOrder) {
    std::vector<Uint32> first, second;
    int a = EventPump::AddListener([&](const SDL_Event& e) { first.push_back(e.type); });
    int b = EventPump::AddListener([&](const SDL_Event& e) { second.push_back(e.type); });
    PushKey(SDL_KEYDOWN, SDLK_SPACE);
    PushKey(SDL_KEYUP, SDLK_SPACE);
    EventPump::Pump();
    EXPECT_EQ(first, (std::vector<Uint32>{SDL_KEYDOWN, SDL_KEYUP}));
    EXPECT_EQ(second, first);

    EventPump::RemoveListener(b);
    PushKey(SDL_KEYDOWN, SDLK_a);
    EventPump::Pump();
    EventPump::Pump();  // drained: nothing twice
    // Two events from before and one now make 3; the removed listener stays at 2.
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(second.size(), 2u);
    EventPump::RemoveListener(a);
}

TEST_F(EventPumpTest, SdlInputGetsThePumpedEventsUntilItIsGone) {
    std::vector<InputEvent> events;
    {
        // The inner scope ends the backend's life before the last pump, which must then no longer
        // reach it.
        SdlInput input;
        PushKey(SDL_KEYDOWN, SDLK_LEFT);
        PushKey(SDL_KEYDOWN, SDLK_UNKNOWN);  // not a key we use: dropped
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        input.Poll(events);
        EXPECT_TRUE(events.empty()) << "nothing before the pump runs";
        EventPump::Pump();
        input.Poll(events);
        // Three events were pushed and the unknown key was dropped, which leaves the arrow key and
        // the quit.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].type, InputEvent::Type::KeyDown);
        EXPECT_EQ(events[0].key, KeyCode::LeftArrow);
        EXPECT_EQ(events[1].type, InputEvent::Type::Quit);
        events.clear();
        input.Poll(events);
        EXPECT_TRUE(events.empty());
    }
    PushKey(SDL_KEYDOWN, SDLK_RIGHT);
    EventPump::Pump();  // the destroyed backend is no longer called
}

// Each system is started by whoever starts the run; the renderer leaves input alone.
TEST(SystemStartUp, RendererAndInputStartOnTheirOwn) {
    // Removes a backend left by an earlier test, so the null check below really concerns the
    // renderer's start.
    InputSystem::Uninstall();
    RenderSystem::Options o;
    o.forceHeadless = true;
    o.width = 800;
    o.height = 600;
    // False goes with a headless start here, not with a failure: the null device and the 800 wide
    // screen are in place afterwards.
    ASSERT_FALSE(RenderSystem::Start(o));
    EXPECT_FALSE(Window::IsOpen());
    EXPECT_TRUE(Graphics::IsNullDevice());
    EXPECT_EQ(Screen::Width(), 800);
    EXPECT_EQ(InputSystem::Backend(), nullptr);

    InputSystem::Start();  // no window: scripted input
    ScriptedInput* script = InputSystem::Script();
    ASSERT_NE(script, nullptr);
    script->PressKey(KeyCode::Space);
    script->Resize(1024, 768);
    Scene scene;
    // The scripted key and size take effect during a step, so one has to run before they are
    // checked.
    scene.Step(1.0f / 60.0f);
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Space));
    EXPECT_EQ(Screen::Width(), 1024);

    RenderSystem::Stop();
    EXPECT_EQ(InputSystem::Script(), script) << "stopping the renderer keeps input";
    InputSystem::Uninstall();
    Input::Reset();
    Screen::Reset();
}

}  // namespace
