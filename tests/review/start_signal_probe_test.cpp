#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "review/start_signal_runtime_probe.h"
#include "tests/session/session_fixture.h"

namespace KagiroRacing {
namespace {

TEST(StartSignalProbeRules, PhaseValidatorAndHeardDetector) {
    EXPECT_EQ(StartSignalRuntimeProbe::BrokenPhase({0, 1, 1, 2, 2, 3, 4, 5, 0}), 0);
    EXPECT_EQ(StartSignalRuntimeProbe::BrokenPhase({0, 1, 3, 4, 5, 0}), 3);
    EXPECT_EQ(StartSignalRuntimeProbe::BrokenPhase({0, 2}), 2);
    std::vector<float> quiet(256, 0.0009f);
    EXPECT_FALSE(StartSignalRuntimeProbe::Heard(quiet));
    quiet[100] = -0.0011f;
    EXPECT_TRUE(StartSignalRuntimeProbe::Heard(quiet));
    EXPECT_EQ(StartSignalRuntimeProbe::Folder({"kagiro", "-signal-evidence", "/tmp/x"}, "/data"), "/tmp/x");
    EXPECT_EQ(StartSignalRuntimeProbe::Folder({"kagiro", "-signal-evidence"}, "/data"),
              "/data/start-signal-evidence");
}

// A signal that counts a red cue too many fails the cue check: the lamp checks before it passed, the run
// exits with 1 and never logs its pass marker.
// The probe's real-time waits pass with the frames the test steps, however fast or slow they run.
class StartSignalFault : public Testing::SessionTest {
protected:
    void SetUp() override { engine::Time::SetRealtimeFollowsFrames(true); }
    void TearDown() override {
        SessionTest::TearDown();
        engine::Time::SetRealtimeFollowsFrames(false);
    }
};

TEST_F(StartSignalFault, ExtraRedCueFailsWithExitCodeOne) {
    Testing::LogRecorder log;
    StartSession({"-verify-start-signal"});
    bool injected = false;
    for (int i = 0; i < 60 * 20 && !engine::App::IsQuitting(); ++i) {
        if (!injected && game->startSignal->Sequence.LitCount == 3) {
            game->startSignal->RedCues += 1;
            injected = true;
        }
        scene->Step(1.0f / 60.0f);
    }
    ASSERT_TRUE(engine::App::IsQuitting());
    EXPECT_EQ(engine::App::ExitCode(), 1);
    std::ifstream in(engine::App::PersistentDataPath() / "start-signal-evidence" / "start-runtime.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[8], "PASS Pause freezes countdown and silences cue");
    EXPECT_EQ(lines[19], "PASS All lamps extinguish on actual race start");
    EXPECT_EQ(lines[20], "FAIL Exactly five countdown cues and one start cue");
    EXPECT_EQ(log.CountStartingWith("START_SIGNAL_RUNTIME_PASS"), 0);
}

// A slow frame that takes the countdown from three lamps straight to five fails the phase check.
TEST_F(StartSignalFault, ASkippedLampPhaseFails) {
    Testing::LogRecorder log;
    StartSession({"-verify-start-signal"});
    bool skipped = false;
    for (int i = 0; i < 60 * 20 && !engine::App::IsQuitting(); ++i) {
        if (!skipped && game->startSignal->Sequence.LitCount == 3 && game->session.state == RaceState::Countdown) {
            game->session.SetCountdown(game->session.countdown - 2.0f);
            skipped = true;
        }
        scene->Step(1.0f / 60.0f);
    }
    ASSERT_TRUE(skipped);
    ASSERT_TRUE(engine::App::IsQuitting());
    EXPECT_EQ(engine::App::ExitCode(), 1);
    std::ifstream in(engine::App::PersistentDataPath() / "start-signal-evidence" / "start-runtime.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The portal, the countdown, three lines for each of phases 1 to 3 and the two pause lines.
    ASSERT_EQ(lines.size(), 14u);
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(lines[i].rfind("PASS ", 0), 0u) << lines[i];
    EXPECT_EQ(lines[13], "FAIL Lamp phase 5 in the running player");
    EXPECT_EQ(log.CountStartingWith("START_SIGNAL_RUNTIME_PASS"), 0);
}

}  // namespace
}  // namespace KagiroRacing
