#include "review/verification_evidence.h"

#include <gtest/gtest.h>

#include "session_fixture.h"

namespace KagiroRacing::Testing {
namespace {

TEST(VerificationEvidenceTest, Names) {
    EXPECT_EQ(VerificationEvidence::ReportName(VerificationEvidence::Prefix("kagiro", false), false, 1, 5),
              "runtime-1p-5laps.txt");
    EXPECT_EQ(VerificationEvidence::ScreenshotName("", false, 1, 5), "领奖台-1人-5圈.png");
    const std::string cup = VerificationEvidence::Prefix("silverstone", true);
    EXPECT_EQ(VerificationEvidence::ReportName(cup, true, 1, 3), "silverstone-damage-runtime-1p-3laps.txt");
    EXPECT_EQ(VerificationEvidence::ScreenshotName(cup, true, 1, 3), "silverstone-退赛结算-1人-3圈.png");
    EXPECT_EQ(VerificationEvidence::ScreenshotName("kagiro-", false, 1, 5), "kagiro-领奖台-1人-5圈.png");
}

TEST(VerificationEvidenceTest, FpsLineCountsAtLeastOneFrame) {
    EXPECT_EQ(VerificationEvidence::FpsLine(0.0f, 0), "Mean rendered FPS during accelerated simulation=0.0");
    EXPECT_EQ(VerificationEvidence::FpsLine(59.96f, 1),
              "Mean rendered FPS during accelerated simulation=60.0");
    EXPECT_EQ(VerificationEvidence::FpsLine(120.0f, 4),
              "Mean rendered FPS during accelerated simulation=30.0");
}

TEST(VerificationEvidenceTest, CupTableQuotesNamesThatWouldBreakIt) {
    ChampionshipTeam a;
    a.Name = "McLaren";
    a.Points = 43;
    a.RoundPoints = {25, 18, 0};
    ChampionshipTeam b;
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
    std::filesystem::remove_all(folder);
    StartSession({"-verify-run", "-damage", "1", "-evidence", folder.string()});
    ASSERT_EQ(game->session.state, RaceState::Countdown);
    game->session.state = RaceState::Racing;
    game->session.raceTime = 1.05f;
    game->session.preciseTime = 1.05;
    game->session.Simulate(1.0f / 60.0f);
    ASSERT_TRUE(game->harness.damageInjected);
    RaceCar& car = *game->session.cars[0];
    EXPECT_FALSE(car.automatic);
    EXPECT_GT(car.lateral, 10.0f);
    // The car ends on its results without the crash sound's self-check: the check fails.
    game->session.state = RaceState::Finished;
    LogRecorder log;
    game->harness.VerificationFrame(0.016f);
    EXPECT_TRUE(game->harness.verifySaved);
    EXPECT_TRUE(game->harness.verifyFailed);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(log.CountStartingWith("RUNTIME_VERIFICATION_COMPLETE"), 0);
    game->harness.VerificationFrame(0.016f);  // never written later
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace KagiroRacing::Testing
