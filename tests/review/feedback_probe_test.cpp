/*
 * Runs the feedback probe inside a whole session and judges it by the quit flag, the exit code,
 * the lines of its report file and the pass marker in the log. One test leaves the run
 * undisturbed; the other two change game state while it is under way, so that one chosen check
 * must fail. In both of those the FAIL line is the last one in the report.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "presentation/crash_sound.h"
#include "review/feedback_runtime_probe.h"
#include "tests/session/session_fixture.h"

namespace KagiroRacing {
namespace {

class FeedbackRun : public Testing::SessionTest {
protected:
    std::vector<std::string> ReportLines() {
        std::ifstream in(engine::App::PersistentDataPath() / "feedback-runtime.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Stops at the quit request, so the frame count is an upper bound: 60 * 10 allows at most ten
    // simulated seconds.
    void Step(int frames) {
        for (int i = 0; i < frames && !engine::App::IsQuitting(); ++i) scene->Step(1.0f / 60.0f);
    }
};

TEST_F(FeedbackRun, TwelveChecksPassInOrder) {
    Testing::LogRecorder log;
    StartSession({"-verify-feedback"});
    // Removed before the test steps the scene, so an older report cannot be taken for this run's.
    // A file that is not there is no error.
    std::filesystem::remove(engine::App::PersistentDataPath() / "feedback-runtime.txt");
    Step(60 * 10);
    ASSERT_TRUE(engine::App::IsQuitting());
    EXPECT_EQ(engine::App::ExitCode(), 0);
    const std::vector<std::string> lines = ReportLines();
    ASSERT_EQ(lines.size(), 12u);
    // rfind from position 0 can match only at the start of the line, which makes this a prefix
    // test.
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("PASS ", 0), 0u) << line;
    EXPECT_EQ(lines.front(), "PASS Every non-damaging collision plays, including two separate impacts in one render frame");
    EXPECT_EQ(lines.back(), "PASS Leaving race clears all collision and warning channels");
    EXPECT_EQ(log.CountStartingWith("FEEDBACK_RUNTIME_PASS "), 1);
}

// A crash sound whose counters disagree with what was struck fails the first check: a FAIL line, exit 1
// and no pass marker, however long the game runs on.
TEST_F(FeedbackRun, FailedCheckEndsWithExitCodeOne) {
    Testing::LogRecorder log;
    StartSession({"-verify-feedback"});
    std::filesystem::remove(engine::App::PersistentDataPath() / "feedback-runtime.txt");
    for (int i = 0; i < 600 && game->session.state != RaceState::Racing; ++i) scene->Step(1.0f / 60.0f);
    ASSERT_EQ(game->session.state, RaceState::Racing);
    game->crashSound->TriggerCount += 3;
    // Unlike Step, this loop goes on after the quit request, so the single report line also shows
    // that no later check writes anything once one has failed.
    for (int i = 0; i < 600; ++i) scene->Step(1.0f / 60.0f);
    EXPECT_TRUE(engine::App::IsQuitting());
    EXPECT_EQ(engine::App::ExitCode(), 1);
    const std::vector<std::string> lines = ReportLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "FAIL Every non-damaging collision plays, including two separate impacts in one render frame");
    EXPECT_EQ(log.CountStartingWith("FEEDBACK_RUNTIME_PASS"), 0);
}

// The repeat alarm coming a second late (the warning's cadence starting later once the race resumes after
// the pause) fails the repeat check: eight checks pass, the ninth fails, exit 1, no pass marker.
TEST_F(FeedbackRun, ALateRepeatAlarmFails) {
    Testing::LogRecorder log;
    StartSession({"-verify-feedback"});
    std::filesystem::remove(engine::App::PersistentDataPath() / "feedback-runtime.txt");
    bool pausedWithWarning = false, delayed = false;
    for (int i = 0; i < 60 * 12 && !engine::App::IsQuitting(); ++i) {
        RaceSession& session = game->session;
        // cars[0] needs an entry, and the list can still be empty in early frames.
        if (!session.cars.empty()) {
            RaceCar& car = *session.cars[0];
            const bool warning = car.damage.Grade == DamageGrade::Medium;
            if (warning && session.state == RaceState::Paused) pausedWithWarning = true;
            // The shift waits until the pause has been seen with the warning on, then happens
            // once, on the first racing frame after it. Without the delayed flag each further
            // racing frame would add another second.
            if (pausedWithWarning && !delayed && session.state == RaceState::Racing) {
                // With a warning that began at 10 s, the start now reads 11 s, so a repeat due
                // four seconds after it moves from 14 s to 15 s.
                car.damage.WarningSince += 1.0f;
                delayed = true;
            }
        }
        scene->Step(1.0f / 60.0f);
    }
    // Without this, a run that failed for some other reason could be mistaken for the late alarm.
    ASSERT_TRUE(delayed);
    ASSERT_TRUE(engine::App::IsQuitting());
    EXPECT_EQ(engine::App::ExitCode(), 1);
    const std::vector<std::string> lines = ReportLines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[7], "PASS Resume does not double-trigger warning");
    EXPECT_EQ(lines[8], "FAIL One repeat alarm after four simulation seconds");
    EXPECT_EQ(log.CountStartingWith("FEEDBACK_RUNTIME_PASS"), 0);
}

}  // namespace
}  // namespace KagiroRacing
