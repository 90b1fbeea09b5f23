/*
 * Drives the start signal through a whole countdown in a headless scene and counts its cues. The
 * signal reads the race state and the remaining time from the game it is given, so the test
 * changes those two fields and steps the scene.
 */
#include "app/start_signal_audio.h"

#include <gtest/gtest.h>

#include "engine/audio/audio_source.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"

namespace KagiroRacing {
namespace {

class CountdownGame : public StartSignalGame {
public:
    RaceState state = RaceState::Menu;
    float countdown = 0.0f;
    RaceState State() const override { return state; }
    float Countdown() const override { return countdown; }
    bool Muted() const override { return false; }
    bool OnlineLoading() const override { return false; }
    StartLamps* StartLights() const override { return nullptr; }
};

TEST(StartSignalAudioTest, RunsHeadlessOnTheEngineSource) {
    engine::Time::Reset();
    engine::Scene scene;
    auto* signal = scene.CreateObject("game")->AddComponent<StartSignal>();
    signal->SetAudio(MakeStartSignalAudio(signal->Object()));
    CountdownGame game;
    signal->game = &game;
    game.state = RaceState::Countdown;
    for (int frame = 0; frame < 300; ++frame) {
        // Runs from 5.0 down to about 0.017 seconds and does not reach zero, so the scene step
        // after the switch to Racing is still needed for the go cue.
        game.countdown = 5.0f - frame / 60.0f;
        scene.Step(1.0f / 60.0f);
    }
    game.state = RaceState::Racing;
    scene.Step(1.0f / 60.0f);
    ASSERT_NE(signal->Audio(), nullptr);
    EXPECT_NE(signal->Object().GetComponent<engine::AudioSource>(), nullptr);
    EXPECT_EQ(signal->RedCues, 5);
    EXPECT_EQ(signal->GoCues, 1);
}

}  // namespace
}  // namespace KagiroRacing
