/*
 * Plays the desktop keys into a scripted input backend and reads the results off car 0, the
 * session state and the game's view, help and mute settings. Keys only count once a scene frame of
 * 1/60 s has run, so the tests press, step and then look.
 */
#include <gtest/gtest.h>

#include "engine/input/input_system.h"
#include "engine/input/scripted_input.h"
#include "session_fixture.h"
#include "tests/common/session_state.h"

namespace KagiroRacing::Testing {
namespace {

// The desktop keys through the scripted input backend, frame by frame.
class KeysTest : public SessionTest {
protected:
    void SetUp() override {
        // The backend is installed before the session starts and removed after the session's own
        // teardown, so the session never runs without it.
        script = &engine::InputSystem::InstallScripted();
        StartSession();
        game->session.BeginPreparedRace();
    }
    void TearDown() override {
        SessionTest::TearDown();
        engine::InputSystem::Uninstall();
    }
    // Two frames: one sees the key down, the next sees it up. Without the second, tapping Escape
    // twice in a row would look like one long press.
    void Tap(engine::KeyCode key) {
        script->PressKey(key);
        scene->Step(1.0f / 60.0f);
        script->ReleaseKey(key);
        scene->Step(1.0f / 60.0f);
    }
    engine::ScriptedInput* script = nullptr;
};

TEST_F(KeysTest, ArrowsDriveCarZeroOnceTheCountdownEnds) {
    RaceCar& car = *game->session.cars[0];
    EXPECT_FALSE(car.automatic);
    script->PressKey(engine::KeyCode::UpArrow);
    script->PressKey(engine::KeyCode::LeftArrow);
    scene->Step(1.0f / 60.0f);
    // Held arrows do not reach the car during the countdown.
    EXPECT_EQ(game->session.state, RaceState::Countdown);
    EXPECT_EQ(car.throttle, 0.0f);
    // 0.001 s is less than one frame, so the next step ends the countdown and applies the keys
    // that are still held.
    game->session.SetCountdown(0.001f);
    scene->Step(1.0f / 60.0f);
    EXPECT_EQ(game->session.state, RaceState::Racing);
    EXPECT_EQ(car.throttle, 1.0f);
    EXPECT_LT(car.steer, 0.0f);
    for (int i = 0; i < 30; ++i) scene->Step(1.0f / 60.0f);
    EXPECT_GT(car.speed, 1.0f);
}

TEST_F(KeysTest, RaceKeys) {
    Tap(engine::KeyCode::Escape);
    EXPECT_EQ(game->session.state, RaceState::Paused);
    Tap(engine::KeyCode::Escape);
    EXPECT_EQ(game->session.state, RaceState::Countdown);
    Tap(engine::KeyCode::C);
    EXPECT_EQ(game->viewModes[0], 2);
    Tap(engine::KeyCode::Alpha1);
    EXPECT_EQ(game->viewModes[0], 0);
    const bool help = game->help;
    Tap(engine::KeyCode::H);
    EXPECT_EQ(game->help, !help);
    Tap(engine::KeyCode::M);
    EXPECT_TRUE(game->muted);
    // Return restarts only on the results.
    Tap(engine::KeyCode::Return);
    EXPECT_EQ(game->session.state, RaceState::Countdown);
    PutState(game->session, RaceState::Finished);
    // The recorder starts after the first race start, so the count of 1 is the restart alone.
    LogRecorder log;
    Tap(engine::KeyCode::Return);
    EXPECT_EQ(game->session.state, RaceState::Countdown);
    EXPECT_EQ(log.CountStartingWith("RACE_START "), 1);
}

}  // namespace
}  // namespace KagiroRacing::Testing
