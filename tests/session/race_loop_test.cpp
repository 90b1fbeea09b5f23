#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "session_fixture.h"

namespace KagiroRacing::Testing {
namespace {

constexpr float Step = 1.0f / 60.0f;

class RaceLoopTest : public SessionTest {
protected:
    void SetUp() override {
        StartSession();
        ASSERT_FALSE(game->startFailed);
        ASSERT_EQ(game->state, RaceState::Menu);
        game->BeginPreparedRace();
        ASSERT_EQ(game->state, RaceState::Countdown);
        ASSERT_EQ(game->cars.size(), 8u);
    }
    // Enters Racing without running a step.
    void Race() {
        game->state = RaceState::Racing;
        game->countdown = 0.0f;
    }
};

TEST_F(RaceLoopTest, StartsInTheMenuWithTheReadyLine) {
    LogRecorder log;
    StartSession();
    EXPECT_EQ(game->state, RaceState::Menu);
    EXPECT_EQ(game->Object().Name(), "Kagiro Game");
    EXPECT_EQ(game->cars.size(), 8u);
    EXPECT_TRUE(log.Has("KAGIRO_READY players=1 laps=5 / base speed 330 km/h before tyre index"));
    ASSERT_NE(game->raceCamera, nullptr);
    EXPECT_EQ(game->raceCamera->Object().Name(), "Player 1 camera");
    EXPECT_EQ(game->raceCamera->Object().Tag(), "MainCamera");
    EXPECT_NE(game->Object().FindChild("Player 2 engine"), nullptr);
    EXPECT_NE(game->Object().FindChild("Collision and fire audio"), nullptr);
    ASSERT_NE(game->minimap, nullptr);
}

TEST_F(RaceLoopTest, DemoAloneStaysInTheMenu) {
    StartSession({"-demo"});
    EXPECT_EQ(game->state, RaceState::Menu);
    EXPECT_TRUE(game->demo);
}

TEST_F(RaceLoopTest, RaceStartLineAndGrid) {
    LogRecorder log;
    game->state = RaceState::Menu;
    game->BeginPreparedRace();
    ASSERT_EQ(
        log.CountStartingWith("RACE_START players=1 laps=5 teams=McLaren,Ferrari,Red Bull,Mercedes,Aston "
                              "Martin,Alpine,Williams,Haas gridSlots="),
        1);
    std::vector<bool> seen(8, false);
    for (const auto& car : game->cars) {
        ASSERT_GE(car->GridSlot, 0);
        ASSERT_LT(car->GridSlot, 8);
        EXPECT_FALSE(seen[car->GridSlot]);
        seen[car->GridSlot] = true;
        EXPECT_EQ(car->automatic, car->id != 0);
    }
    EXPECT_EQ(game->countdown, 5.0f);
}

TEST_F(RaceLoopTest, CountdownTurnsToRacingAtZeroAndStepsInTheSameFrame) {
    game->countdown = 0.01f;
    game->AdvanceClock(0.06f);
    EXPECT_EQ(game->state, RaceState::Racing);
    EXPECT_NEAR(game->raceTime, 3.0f * Step, 1e-4f);
    EXPECT_LT(game->accumulator, Step);
}

TEST_F(RaceLoopTest, CountdownRunsOnTheFrameClock) {
    game->AdvanceClock(1.0f);
    EXPECT_EQ(game->state, RaceState::Countdown);
    EXPECT_NEAR(game->countdown, 4.0f, 1e-5f);
    EXPECT_EQ(game->raceTime, 0.0f);
}

TEST_F(RaceLoopTest, LongFrameCountsAsATenthOfASecond) {
    Race();
    game->AdvanceClock(0.5f);
    EXPECT_NEAR(game->raceTime, 6.0f * Step, 1e-4f);
    EXPECT_LT(game->accumulator, Step);
}

TEST_F(RaceLoopTest, BurstLengths) {
    Race();
    EXPECT_EQ(game->BurstLength(), 1);
    game->verifyRun = true;
    EXPECT_EQ(game->BurstLength(), 12);
    game->damageCheck = true;
    game->raceTime = 9.9f;
    EXPECT_EQ(game->BurstLength(), 1);
    game->raceTime = 10.1f;
    EXPECT_EQ(game->BurstLength(), 12);
    game->pitCheck = true;
    EXPECT_EQ(game->BurstLength(), 1);
    game->pitCheck = false;
    game->verifySaved = true;
    EXPECT_EQ(game->BurstLength(), 1);
    game->championship.Start(5);
    game->state = RaceState::Finishing;
    EXPECT_EQ(game->BurstLength(), 6);
}

TEST_F(RaceLoopTest, VerifyRunSimulatesTwelveStepsPerSlice) {
    Race();
    game->verifyRun = true;
    game->AdvanceClock(Step * 1.001f);
    EXPECT_NEAR(game->raceTime, 12.0f * Step, 1e-4f);
}

TEST_F(RaceLoopTest, PauseHoldsTheCountdownAndTheAccumulator) {
    game->countdown = 3.0f;
    game->accumulator = 0.004f;
    game->Pause();
    EXPECT_EQ(game->state, RaceState::Paused);
    game->AdvanceClock(1.0f);
    EXPECT_EQ(game->countdown, 3.0f);
    EXPECT_EQ(game->accumulator, 0.004f);
    game->Pause();
    EXPECT_EQ(game->state, RaceState::Countdown);
    // Menu and Finished do not pause.
    game->state = RaceState::Finished;
    game->Pause();
    EXPECT_EQ(game->state, RaceState::Finished);
}

TEST_F(RaceLoopTest, SimulateDoesNothingOutsideRacingAndFinishing) {
    for (RaceState s : {RaceState::Menu, RaceState::Countdown, RaceState::Paused, RaceState::Finished}) {
        game->state = s;
        game->Simulate(Step);
        EXPECT_EQ(game->raceTime, 0.0f);
        EXPECT_EQ(game->preciseTime, 0.0);
    }
}

TEST_F(RaceLoopTest, FinishingWhenEveryHumanCarIsDoneThenFinishedWhenAllAre) {
    LogRecorder log;
    Race();
    Finish(*game->cars[0], 80.0);
    game->Simulate(Step);
    EXPECT_EQ(game->state, RaceState::Finishing);
    EXPECT_TRUE(log.Has("ALL_PLAYERS_RESOLVED"));
    EXPECT_NEAR(game->finishWait, Step, 1e-6f);
    for (size_t i = 1; i < game->cars.size(); ++i) Finish(*game->cars[i], 80.0 + static_cast<double>(i));
    game->Simulate(Step);
    EXPECT_EQ(game->state, RaceState::Finished);
    EXPECT_TRUE(log.Has("PODIUM_READY McLaren,Ferrari,Red Bull,Mercedes,Aston Martin,Alpine,Williams,Haas"));
    for (const auto& car : game->cars) EXPECT_EQ(car->speed, 0.0f);
    EXPECT_EQ(game->cars[0]->finalRank, 1);
}

TEST_F(RaceLoopTest, FinishWaitLimitEndsTheRace) {
    Race();
    Finish(*game->cars[0], 80.0);
    game->Simulate(Step);
    ASSERT_EQ(game->state, RaceState::Finishing);
    EXPECT_EQ(game->FinishLimit(), 20.0f);
    game->finishWait = 19.99f;
    game->Simulate(Step);
    EXPECT_EQ(game->state, RaceState::Finished);
}

TEST_F(RaceLoopTest, RetiredHumanSeesFourSecondsBeforeTheResults) {
    Race();
    for (size_t i = 1; i < game->cars.size(); ++i) Finish(*game->cars[i], 80.0);
    game->cars[0]->retired = true;
    game->Simulate(Step);
    EXPECT_EQ(game->state, RaceState::Finishing);
    game->finishWait = 3.98f;
    game->Simulate(Step);
    EXPECT_EQ(game->state, RaceState::Finishing);
    game->Simulate(Step);
    EXPECT_EQ(game->state, RaceState::Finished);
}

TEST_F(RaceLoopTest, ChampionshipFinishLimit) {
    game->championship.Start(5);
    game->raceLaps = 5;
    EXPECT_FLOAT_EQ(game->FinishLimit(), 800.0f);
    game->raceLaps = 1;
    EXPECT_FLOAT_EQ(game->FinishLimit(), 160.0f);
}

TEST_F(RaceLoopTest, LapNoticeTexts) {
    Race();
    LogRecorder log;
    RaceCar& car = *game->cars[0];
    game->raceLaps = 5;
    car.progress.lapTimes.resize(8, 0.0f);
    car.progress.validLaps.resize(8, false);
    car.progress.lapTimes[3] = 83.456f;
    car.progress.validLaps[3] = true;
    car.progress.lapStart = 250.5f;
    // Completed laps grew from 3 to 4 in this step: the last-but-one lap.
    game->beforeLaps[0] = 3;
    car.progress.laps = 4;
    game->LapNotices();
    EXPECT_EQ(game->lapNotices[0], "第 4 圈完成 · 01:23.456 · 最后一圈");
    EXPECT_TRUE(log.Has("LAP_COMPLETED player=1 4 / 5 at 250.5"));
    ASSERT_EQ(game->notices[0].temporary.size(), 1u);
    EXPECT_EQ(game->notices[0].temporary[0].text, "第 4 圈完成 · 01:23.456 · 最后一圈");
    // An invalid lap posts the invalid-lap text under the same key.
    car.progress.validLaps[4] = false;
    car.progress.lapTimes[4] = 90.0f;
    game->beforeLaps[0] = 4;
    car.progress.laps = 5;
    game->LapNotices();
    EXPECT_EQ(game->lapNotices[0], "第 5 圈完成 · 01:30.000");
    ASSERT_EQ(game->notices[0].temporary.size(), 1u);
    EXPECT_EQ(game->notices[0].temporary[0].text, "本圈无效，不计最佳成绩");
    // AI cars get no notice.
    game->cars[1]->progress.laps = 1;
    game->beforeLaps[1] = 0;
    game->LapNotices();
    EXPECT_EQ(log.CountStartingWith("LAP_COMPLETED player=2"), 0);
}

TEST_F(RaceLoopTest, TimeText) {
    // Milliseconds of the float's value, rounded half away from zero.
    const struct {
        float seconds;
        const char* text;
    } cases[] = {
        {83.456f, "01:23.456"},
        {0.0f, "00:00.000"},
        {3600.5f, "60:00.500"},
        {59.9995f, "01:00.000"},  // 59.99950027 carries into the minute
        {83.1f, "01:23.100"},     // 83.09999847
        {12.3456f, "00:12.346"},
        {59.9994f, "00:59.999"},
        {119.9996f, "02:00.000"},
        {0.0005f, "00:00.001"},  // 0.000500000024
        {1.0005f, "00:01.000"},  // 1.00049996: below the half
        {-1.0f, "--:--.---"},
        {-0.0001f, "--:--.---"},
        {std::numeric_limits<float>::quiet_NaN(), "--:--.---"},
        {std::numeric_limits<float>::infinity(), "--:--.---"},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeText(c.seconds), c.text) << c.seconds;
}

TEST_F(RaceLoopTest, MenuCommands) {
    game->state = RaceState::Menu;
    game->ChooseLaps(0);
    EXPECT_EQ(game->setup.laps, 1);
    game->ChooseLaps(80);
    EXPECT_EQ(game->setup.laps, 50);
    game->SelectTrack("nowhere");
    EXPECT_EQ(game->setup.trackId, "kagiro");
    game->SelectTrack("monza");
    game->SetChampionship(false);
    EXPECT_EQ(game->setup.trackId, "monza");
    game->SetChampionship(true);
    EXPECT_EQ(game->setup.trackId, "kagiro");
    EXPECT_TRUE(game->setup.championship);
    game->SetMode(RaceMode::TimeTrial);
    EXPECT_EQ(game->cars.size(), 1u);
    EXPECT_FALSE(game->setup.championship);
    game->ChooseLaps(9);
    EXPECT_EQ(game->setup.laps, 5);
    game->SetChampionship(true);
    EXPECT_FALSE(game->setup.championship);
    // Outside the menu nothing changes.
    game->state = RaceState::Racing;
    game->SelectTrack("spa");
    EXPECT_EQ(game->setup.trackId, "kagiro");
}

TEST_F(RaceLoopTest, ViewsAndRecovery) {
    LogRecorder log;
    game->SetView(5, 0);
    EXPECT_EQ(game->viewModes[0], 2);
    EXPECT_TRUE(log.Has("VIEW_CHANGED player=1 mode=5"));
    game->SetView(0, 1);
    EXPECT_EQ(game->viewModes[1], 1);
    game->state = RaceState::Racing;
    game->SetView(1, 0);
    EXPECT_NEAR(game->raceCamera->NearClipPlane(), 0.045f, 1e-6f);
    game->state = RaceState::Menu;
    game->CameraUpdate(true);
    EXPECT_NEAR(game->raceCamera->NearClipPlane(), 0.15f, 1e-6f);
}

TEST_F(RaceLoopTest, ErsWidensTheViewOnlyOnTheThrottle) {
    Race();
    RaceCar& car = *game->cars[0];
    ERSController& ers = game->ers[0];
    ers.Enabled = true;
    ers.started = 1.0f;
    ers.Multiplier = 1.2f;
    car.throttle = 0.0f;
    game->CameraUpdate(false);
    const float base = game->raceCamera->FieldOfView();
    car.throttle = 1.0f;
    game->CameraUpdate(false);
    EXPECT_NEAR(game->raceCamera->FieldOfView(), base + 4.0f, 1e-4f);
    ers.Multiplier = 1.1f;
    game->CameraUpdate(false);
    EXPECT_NEAR(game->raceCamera->FieldOfView(), base + 2.0f, 1e-4f);
    game->state = RaceState::Menu;
    game->CameraUpdate(false);
    EXPECT_NEAR(game->raceCamera->FieldOfView(), base, 1e-4f);
}

TEST_F(RaceLoopTest, OnlineSeedRule) {
    EXPECT_EQ(RacingGame::OnlineERSSeed("", ""), 585);
    EXPECT_EQ(RacingGame::OnlineERSSeed("", "weather"), -1434730101);
    EXPECT_EQ(RacingGame::OnlineERSSeed("race-42", "weather"), 1805429571);
    EXPECT_EQ(RacingGame::OnlineERSSeed("abc", "p1"), 778234666);
    EXPECT_EQ(RacingGame::OnlineERSSeed("赛", "x"), 35284072);
}

TEST_F(RaceLoopTest, ReturnToMenuAndRestart) {
    Race();
    game->raceTime = 12.0f;
    game->ReturnToMenu();
    EXPECT_EQ(game->state, RaceState::Menu);
    EXPECT_EQ(game->raceTime, 0.0f);
    game->state = RaceState::Finished;
    game->Restart();
    EXPECT_EQ(game->state, RaceState::Countdown);
}

TEST_F(RaceLoopTest, AdvanceChampionshipMovesThroughTheRounds) {
    game->state = RaceState::Menu;
    game->setup.championship = true;
    game->setup.laps = 2;
    game->BeginPreparedRace();
    ASSERT_TRUE(game->championship.Active);
    EXPECT_EQ(game->setup.trackId, "kagiro");
    game->state = RaceState::Finished;
    game->AdvanceChampionship();  // not recorded yet: nothing
    EXPECT_EQ(game->state, RaceState::Finished);
    for (int round = 1; round <= 2; ++round) {
        game->championship.Recorded = true;
        game->AdvanceChampionship();
        EXPECT_EQ(game->championship.Round, round);
        EXPECT_EQ(game->state, RaceState::Countdown);
        game->state = RaceState::Finished;
    }
    EXPECT_EQ(game->setup.trackId, "monaco");
    game->championship.Recorded = true;
    game->AdvanceChampionship();
    EXPECT_TRUE(game->championship.Active);
    EXPECT_EQ(game->championship.Round, 0);
    EXPECT_EQ(game->setup.trackId, "kagiro");
    EXPECT_EQ(game->raceLaps, 2);
}

}  // namespace
}  // namespace KagiroRacing::Testing
