/*
 * Checks the evidence a verification run leaves behind, first its text and then its files. The
 * plain tests call the VerificationEvidence functions directly and compare whole strings, so a
 * changed format shows up here at once. The fixture tests start a session with command-line
 * arguments, put the race into a chosen state and call the harness's VerificationFrame by hand,
 * then read its flags, the quit state and the log. The quit state belongs to static App functions,
 * so a test that provokes it in a loop has to cancel it before the next pass.
 */
#include "review/verification_evidence.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "session_fixture.h"
#include "tests/common/session_state.h"

namespace KagiroRacing::Testing {
namespace {

TEST(VerificationEvidenceTest, Names) {
    // With these arguments the name has no leading track. The damage flag adds "damage-", and the
    // last two numbers become players and laps, so 1 and 5 give "1p-5laps".
    EXPECT_EQ(VerificationEvidence::ReportName(VerificationEvidence::Prefix("kagiro", false), false, 1, 5),
              "runtime-1p-5laps.txt");
    EXPECT_EQ(VerificationEvidence::ScreenshotName("", false, 1, 5), "领奖台-1人-5圈.png");
    const std::string cup = VerificationEvidence::Prefix("silverstone", true);
    EXPECT_EQ(VerificationEvidence::ReportName(cup, true, 1, 3), "silverstone-damage-runtime-1p-3laps.txt");
    EXPECT_EQ(VerificationEvidence::ScreenshotName(cup, true, 1, 3), "silverstone-退赛结算-1人-3圈.png");
    EXPECT_EQ(VerificationEvidence::ScreenshotName("kagiro-", false, 1, 5), "kagiro-领奖台-1人-5圈.png");
}

TEST(VerificationEvidenceTest, FpsLineCountsAtLeastOneFrame) {
    // No frames count as one, so the division gives 0.0 / 1 = 0.0 and not NaN.
    EXPECT_EQ(VerificationEvidence::FpsLine(0.0f, 0), "Mean rendered FPS during accelerated simulation=0.0");
    EXPECT_EQ(VerificationEvidence::FpsLine(59.96f, 1),
              "Mean rendered FPS during accelerated simulation=60.0");
    // The first argument is a sum over the frames: 120 / 4 = 30.
    EXPECT_EQ(VerificationEvidence::FpsLine(120.0f, 4),
              "Mean rendered FPS during accelerated simulation=30.0");
}

TEST(VerificationEvidenceTest, CupTableQuotesNamesThatWouldBreakIt) {
    ChampionshipTeam a;
    a.Name = "McLaren";
    a.Points = 43;
    a.RoundPoints = {25, 18, 0};
    ChampionshipTeam b;
    // This name holds both a comma and quotes. The expected field is wrapped in quotes and each
    // inner quote is doubled, so it still reads as one CSV column.
    b.Name = "Team, \"B\"";
    b.Points = 4;
    b.RoundPoints = {0, 0, 4};
    EXPECT_EQ(VerificationEvidence::CupTable({a, b}),
              "team,total,kagiro,silverstone,monaco\nMcLaren,43,25,18,0\n\"Team, \"\"B\"\"\",4,0,0,4\n");
}

class EvidenceCarLineTest : public SessionTest {};

TEST_F(EvidenceCarLineTest, CarLine) {
    StartSession();
    RaceCar& car = *game->session.cars[0];
    car.progress.laps = 5;
    car.finishSeconds = 412.34567;
    car.finishTime = 412.3457f;
    // The speed is held in m/s and printed in km/h: 90 * 3.6 = 324.00.
    car.MaxObservedSpeed = 90.0f;
    EXPECT_EQ(VerificationEvidence::CarLine(car),
              "slot=0 team=McLaren laps=5 finish=412.346 maxKph=324.00 retired=False lostWheels=0");
    RaceCar& other = *game->session.cars[3];
    other.retired = true;
    other.lostWheels = 2;
    EXPECT_EQ(VerificationEvidence::CarLine(other),
              "slot=3 team=Mercedes laps=0 finish=-1.000 maxKph=0.00 retired=True lostWheels=2");
}

class DamageInjectionTest : public SessionTest {};

TEST_F(DamageInjectionTest, PlacesThePlayerOnceAndAFailedCheckWritesNothing) {
    const auto folder = std::filesystem::temp_directory_path() / "kagiro-damage-evidence";
    // A leftover from an earlier run would make the is_empty checks below fail.
    std::filesystem::remove_all(folder);
    StartSession({"-verify-run", "-damage", "1", "-evidence", folder.string()});
    ASSERT_EQ(game->session.state, RaceState::Countdown);
    PutState(game->session, RaceState::Racing);
    // The clock stands just past the 1 given to -damage, so the single step below is enough to
    // trigger the injection.
    game->session.SetClocks(1.05);
    game->session.Step(1.0f / 60.0f);
    ASSERT_TRUE(game->harness.damageInjected);
    RaceCar& car = *game->session.cars[0];
    EXPECT_FALSE(car.automatic);
    EXPECT_GT(car.lateral, 10.0f);
    // The car ends on its results without the crash sound's self-check: the check fails.
    PutState(game->session, RaceState::Finished);
    LogRecorder log;
    game->harness.VerificationFrame(0.016f);
    EXPECT_TRUE(game->harness.verifySaved);
    EXPECT_TRUE(game->harness.verifyFailed);
    // is_empty throws for a missing path, so this also needs the start to have created the folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(log.CountStartingWith("RUNTIME_VERIFICATION_COMPLETE"), 0);
    game->harness.VerificationFrame(0.016f);  // never written later
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(VerificationEvidenceTest, WriteLinesReportsEveryFailedWrite) {
    const auto file = std::filesystem::temp_directory_path() / "kagiro-evidence-lines.txt";
    ASSERT_TRUE(VerificationEvidence::WriteLines(file.string(), {"a", "bc"}));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a\nbc\n");
    std::filesystem::remove(file);
    // The full device takes the open and fails when the buffer goes out.
    EXPECT_FALSE(VerificationEvidence::WriteLines("/dev/full", {"x"}));
    // 100000 characters are more than a stream usually buffers, so the error can come up during
    // the write itself and not just at the final flush.
    EXPECT_FALSE(VerificationEvidence::WriteLines("/dev/full", {std::string(100000, 'x')}));
    // Here the open already fails, because the parent folder does not exist.
    EXPECT_FALSE(VerificationEvidence::WriteLines("/nonexistent-kagiro-folder/report.txt", {"x"}));
}

class VerificationRunTest : public SessionTest {
protected:
    void SetUp() override {
        // One folder per test: the tests may run side by side.
        folder = std::filesystem::temp_directory_path() /
                 (std::string("kagiro-verify-evidence-") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
    }
    void TearDown() override {
        SessionTest::TearDown();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

TEST_F(VerificationRunTest, EvidenceFolderIsCreatedBeforeTheRace) {
    const auto nested = folder / "a" / "b";
    StartSession({"-verify-run", "-evidence", nested.string()});
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    EXPECT_EQ(game->session.state, RaceState::Countdown);
    EXPECT_FALSE(engine::App::IsQuitting());
}

TEST_F(VerificationRunTest, AnEvidenceFolderThatCannotBeCreatedFailsTheRunBeforeTheRace) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "file") << "x";
    // Three ways to fail: the path is a regular file, its parent is one, or its parent is a
    // device.
    for (const auto& path : {folder / "file", folder / "file" / "below", std::filesystem::path("/dev/full/x")}) {
        SCOPED_TRACE(path.string());
        LogRecorder log;
        StartSession({"-verify-run", "-evidence", path.string()});
        EXPECT_TRUE(game->harness.verifyFailed);
        EXPECT_TRUE(engine::App::IsQuitting());
        EXPECT_EQ(engine::App::ExitCode(), 1);
        EXPECT_EQ(log.CountStartingWith("VERIFY_RUN_FAILED: the evidence folder \"" + path.string() +
                                        "\" cannot be created"),
                  1);
        EXPECT_EQ(game->session.state, RaceState::Menu);
        EXPECT_EQ(log.CountStartingWith("RACE_START"), 0);
        scene.reset();
        // Without this the next pass would find the quit request already set, and its IsQuitting
        // check would prove nothing.
        engine::App::CancelQuit();
    }
}

TEST_F(VerificationRunTest, AReportThatCannotBeWrittenFailsTheRun) {
    StartSession({"-verify-run", "-evidence", folder.string()});
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    const auto report = folder / VerificationEvidence::ReportName("", false, 1, game->session.RaceLaps());
    // The report's name now leads to a device that is always full: opening works, writing does
    // not. The name must match the one the harness builds, so the laps are taken from the session.
    std::filesystem::create_symlink("/dev/full", report);
    PutState(game->session, RaceState::Finished);
    LogRecorder log;
    game->harness.VerificationFrame(0.016f);
    // Set although the write failed: it marks the attempt as done, and verifyFailed carries the
    // outcome.
    EXPECT_TRUE(game->harness.verifySaved);
    EXPECT_TRUE(game->harness.verifyFailed);
    EXPECT_EQ(log.CountStartingWith("Evidence file cannot be written: " + report.string()), 1);
    EXPECT_EQ(log.CountStartingWith("RUNTIME_VERIFICATION_COMPLETE"), 0);
}

TEST_F(VerificationRunTest, ARaceThatOutrunsItsTimeLimitFailsTheRun) {
    StartSession({"-verify-run", "-laps", "3"});
    ASSERT_EQ(game->session.RaceLaps(), 3);
    // 3 * 5807 / 15 = 1161.4 s, and 80 s more make the limit 1241.4 s.
    const float limit = game->harness.VerificationTimeLimit();
    // Three kagiro laps at 15 m/s, the 20 s finish wait and a minute.
    EXPECT_NEAR(limit, 3.0f * 5807.0f / 15.0f + 80.0f, 0.01f);
    for (RaceState state : {RaceState::Racing, RaceState::Finishing}) {
        PutState(game->session, state);
        // The first state's pass leaves verifyFailed set; both flags are cleared so the second
        // starts afresh.
        game->harness.verifySaved = game->harness.verifyFailed = false;
        // One second short of the limit the run must go on; one second past it, it fails.
        game->session.SetClocks(limit - 1.0);
        LogRecorder log;
        game->harness.VerificationFrame(0.016f);
        EXPECT_FALSE(game->harness.verifyFailed);
        EXPECT_FALSE(engine::App::IsQuitting());
        game->session.SetClocks(limit + 1.0);
        game->harness.VerificationFrame(0.016f);
        EXPECT_TRUE(game->harness.verifyFailed);
        EXPECT_TRUE(engine::App::IsQuitting());
        EXPECT_EQ(engine::App::ExitCode(), 1);
        EXPECT_EQ(log.CountStartingWith("VERIFY_RUN_TIMEOUT: the race did not end within"), 1);
        // A further frame past the limit must not log the timeout again.
        game->harness.VerificationFrame(0.016f);
        EXPECT_EQ(log.CountStartingWith("VERIFY_RUN_TIMEOUT"), 1);
        engine::App::CancelQuit();
    }
}

}  // namespace
}  // namespace KagiroRacing::Testing
