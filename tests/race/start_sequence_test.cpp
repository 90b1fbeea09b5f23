/*
 * Drives the start lights at two levels: StartSequence alone, stepped with a state, the seconds
 * left and a loading flag, and the StartSignal component in a scene with fakes for the game, the
 * sound and the lamps. A test sets fields on the fake game, steps the scene and reads the cue
 * counters, the sound log and the rig. Step answers 1 to 5 for a newly lit lamp, 0 for the go and
 * -1 for nothing new. The go needs a countdown seen beforehand, so the order of states matters as
 * much as their values.
 */
#include "race/start_sequence.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "race/start_signal.h"

namespace KagiroRacing {
namespace {

// The expected lamps follow 6 minus the remaining seconds rounded up, held to 5: 4.5 gives 6 - 5 =
// 1, 3.2 gives 6 - 4 = 2, and -0.1 would give 6 but stays at 5. The paused row keeps its three
// lamps, and the countdown row after the go stays dark, with no Reset in between.
TEST(StartSequenceTest, CountdownLightsALampEachSecondThenGoes) {
    StartSequence sequence;
    struct Step {
        RaceState state;
        float remaining;
        int cue, lit;
    } steps[] = {
        {RaceState::Menu, 0.0f, -1, 0},      {RaceState::Countdown, 5.0f, 1, 1},
        {RaceState::Countdown, 4.5f, -1, 1}, {RaceState::Countdown, 4.0f, 2, 2},
        {RaceState::Countdown, 3.2f, -1, 2}, {RaceState::Countdown, 3.0f, 3, 3},
        {RaceState::Paused, 2.5f, -1, 3},    {RaceState::Countdown, 2.0f, 4, 4},
        {RaceState::Countdown, 0.5f, 5, 5},  {RaceState::Countdown, -0.1f, -1, 5},
        {RaceState::Racing, 0.0f, 0, 0},     {RaceState::Racing, 0.0f, -1, 0},
        {RaceState::Countdown, 3.0f, -1, 0}, {RaceState::Finished, 0.0f, -1, 0},
    };
    int reds = 0;
    for (const auto& s : steps) {
        const int cue = sequence.Step(s.state, s.remaining, false);
        EXPECT_EQ(cue, s.cue) << static_cast<int>(s.state) << " " << s.remaining;
        EXPECT_EQ(sequence.LitCount, s.lit) << static_cast<int>(s.state) << " " << s.remaining;
        if (cue > 0) ++reds;
    }
    EXPECT_EQ(reds, 5);
    EXPECT_FALSE(sequence.Armed);
}

TEST(StartSequenceTest, LateCountdownAndUnarmedRace) {
    StartSequence sequence;
    EXPECT_EQ(sequence.Step(RaceState::Countdown, 2.5f, false), 3);  // three lamps, one cue
    EXPECT_EQ(sequence.Step(RaceState::Countdown, 2.4f, false), -1);
    // Reset forgets the countdown just seen; without it the next Racing step would be the go.
    sequence.Reset();
    EXPECT_EQ(sequence.Step(RaceState::Racing, 0.0f, false), -1);  // no countdown seen: no go
    // Loading keeps the lamps dark and disarms.
    EXPECT_EQ(sequence.Step(RaceState::Countdown, 4.0f, true), -1);
    EXPECT_EQ(sequence.LitCount, 0);
    EXPECT_FALSE(sequence.Armed);
}

class FakeGame : public StartSignalGame {
public:
    RaceState state = RaceState::Menu;
    float countdown = 0.0f;
    bool muted = false;
    bool loading = false;
    StartLamps* rig = nullptr;
    RaceState State() const override { return state; }
    float Countdown() const override { return countdown; }
    bool Muted() const override { return muted; }
    bool OnlineLoading() const override { return loading; }
    StartLamps* StartLights() const override { return rig; }
};

class FakeAudio : public StartSignalAudio {
public:
    std::vector<std::string>* log;
    explicit FakeAudio(std::vector<std::string>* log) : log(log) {}
    // std::string converts from string_view only explicitly, so the entry is built in place;
    // push_back(clip) would not compile.
    void Play(std::string_view clip) override { log->emplace_back(clip); }
    void Stop() override { log->emplace_back("stop"); }
    void Pause() override { log->emplace_back("pause"); }
    void UnPause() override { log->emplace_back("unpause"); }
    void SetMute(bool) override {}
    bool IsPlaying() const override { return false; }
};

// Lamps that count how often the lit count changes (a gantry repaints only then).
class PaintCountingRig : public StartLamps {
public:
    // -1 matches no real count, so the first SetLit is a paint even when it sets 0.
    int LitCount = -1;
    int paints = 0;
    void SetLit(int count) override {
        if (count != LitCount) ++paints;
        LitCount = count;
    }
};

class StartSignalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Time is shared by the whole process, so a test must not inherit the clock of the one
        // before.
        engine::Time::Reset();
        auto* object = scene.CreateObject("game");
        signal = object->AddComponent<StartSignal>();
        game.rig = &rig;
        signal->game = &game;
        signal->SetAudio(std::make_unique<FakeAudio>(&sounds));
    }
    // Frames of 1/60 s through a countdown from 5 s, then `racingFrames` frames of racing.
    void RunStart(int racingFrames) {
        game.state = RaceState::Countdown;
        for (int frame = 0; frame < 300; ++frame) {
            // Computed from the frame number, not by repeated subtraction, so whole seconds come
            // out exact: frame 60 gives 4.0 and lights the second lamp. The last value is 5 - 299
            // / 60, about 0.017, so the countdown is still above zero when racing begins.
            game.countdown = 5.0f - frame / 60.0f;
            scene.Step(1.0f / 60.0f);
        }
        game.state = RaceState::Racing;
        for (int frame = 0; frame < racingFrames; ++frame) scene.Step(1.0f / 60.0f);
    }
    engine::Scene scene;
    FakeGame game;
    StartSignal* signal = nullptr;
    PaintCountingRig rig;
    std::vector<std::string> sounds;
};

TEST_F(StartSignalTest, FiveRedCuesAndOneGo) {
    RunStart(1);
    EXPECT_EQ(signal->RedCues, 5);
    EXPECT_EQ(signal->GoCues, 1);
    const std::vector<std::string> expected = {"StartTick", "StartTick", "StartTick",
                                               "StartTick", "StartTick", "StartGo"};
    EXPECT_EQ(sounds, expected);
    EXPECT_EQ(rig.LitCount, 0);
    // The first step already has 5.0 s left, so no SetLit(0) comes before the first lamp; one
    // would count as a seventh paint.
    EXPECT_EQ(rig.paints, 6);  // 1..5 lamps, then dark
}

TEST_F(StartSignalTest, LightsStayOnScreenForASecondAfterTheGo) {
    RunStart(1);
    EXPECT_TRUE(signal->ShowLights());
    // With the one from RunStart this makes 59 racing frames, 0.983 s; three more make 62, 1.033
    // s. Both stand clear of the exact second, where rounding of 1/60 could tip the result.
    for (int frame = 0; frame < 58; ++frame) scene.Step(1.0f / 60.0f);
    EXPECT_TRUE(signal->ShowLights());
    for (int frame = 0; frame < 3; ++frame) scene.Step(1.0f / 60.0f);
    EXPECT_FALSE(signal->ShowLights());
    game.state = RaceState::Finished;
    scene.Step(1.0f / 60.0f);
    EXPECT_FALSE(signal->ShowLights());
    EXPECT_EQ(signal->LitCount(), 0);
}

TEST_F(StartSignalTest, MutedCountsButPlaysNothing) {
    game.muted = true;
    RunStart(1);
    EXPECT_EQ(signal->RedCues, 5);
    EXPECT_EQ(signal->GoCues, 1);
    for (const auto& s : sounds) EXPECT_TRUE(s != "StartTick" && s != "StartGo") << s;
}

TEST_F(StartSignalTest, LoadingKeepsTheLampsDark) {
    game.loading = true;
    game.state = RaceState::Countdown;
    game.countdown = 3.0f;
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(signal->LitCount(), 0);
    EXPECT_EQ(signal->RedCues, 0);
    EXPECT_FALSE(signal->ShowLights());
    game.loading = false;
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(signal->LitCount(), 3);
    EXPECT_TRUE(signal->ShowLights());
}

TEST_F(StartSignalTest, PauseFreezesTheLampsAndTheSound) {
    game.state = RaceState::Countdown;
    game.countdown = 2.9f;
    scene.Step(1.0f / 60.0f);
    ASSERT_EQ(signal->LitCount(), 3);
    game.state = RaceState::Paused;
    scene.Step(1.0f / 60.0f);
    scene.Step(1.0f / 60.0f);
    game.state = RaceState::Countdown;
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(signal->LitCount(), 3);
    EXPECT_EQ(signal->RedCues, 1);
    // Two paused frames log one pause, and coming back at three lamps adds no second tick.
    const std::vector<std::string> expected = {"StartTick", "pause", "unpause"};
    EXPECT_EQ(sounds, expected);
}

TEST_F(StartSignalTest, ResetSequenceDarkensTheGantryAndClearsTheCounters) {
    RunStart(1);
    signal->ResetSequence();
    EXPECT_EQ(signal->RedCues, 0);
    EXPECT_EQ(signal->GoCues, 0);
    // The go was one frame ago, so without the reset the lights would still be on screen.
    EXPECT_FALSE(signal->ShowLights());
    scene.Step(1.0f / 60.0f);  // Racing without a countdown: no go
    EXPECT_EQ(signal->GoCues, 0);
}

}  // namespace
}  // namespace KagiroRacing
