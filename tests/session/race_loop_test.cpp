#include <gtest/gtest.h>

#include <cmath>

#include "session_fixture.h"

namespace KagiroRacing::Testing {
namespace {

constexpr float Step = 1.0f / 60.0f;

class RaceLoopTest : public SessionTest {
protected:
    void SetUp() override {
        StartSession();
        ASSERT_FALSE(game->startFailed);
        ASSERT_EQ(game->session.state, RaceState::Menu);
        game->session.BeginPreparedRace();
        ASSERT_EQ(game->session.state, RaceState::Countdown);
        ASSERT_EQ(game->session.cars.size(), 8u);
    }
    // Enters Racing without running a step.
    void Race() {
        game->session.state = RaceState::Racing;
        game->session.countdown = 0.0f;
    }
};

TEST_F(RaceLoopTest, StartsInTheMenuWithTheReadyLine) {
    LogRecorder log;
    StartSession();
    EXPECT_EQ(game->session.state, RaceState::Menu);
    EXPECT_EQ(game->Object().Name(), "Kagiro Game");
    EXPECT_EQ(game->session.cars.size(), 8u);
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
    EXPECT_EQ(game->session.state, RaceState::Menu);
    EXPECT_TRUE(game->session.demo);
}

TEST_F(RaceLoopTest, RaceStartLineAndGrid) {
    LogRecorder log;
    game->session.state = RaceState::Menu;
    game->session.BeginPreparedRace();
    ASSERT_EQ(
        log.CountStartingWith("RACE_START players=1 laps=5 teams=McLaren,Ferrari,Red Bull,Mercedes,Aston "
                              "Martin,Alpine,Williams,Haas gridSlots="),
        1);
    std::vector<bool> seen(8, false);
    for (const auto& car : game->session.cars) {
        ASSERT_GE(car->GridSlot, 0);
        ASSERT_LT(car->GridSlot, 8);
        EXPECT_FALSE(seen[car->GridSlot]);
        seen[car->GridSlot] = true;
        EXPECT_EQ(car->automatic, car->id != 0);
    }
    EXPECT_EQ(game->session.countdown, 5.0f);
}

TEST_F(RaceLoopTest, CountdownTurnsToRacingAtZeroAndStepsInTheSameFrame) {
    game->session.countdown = 0.01f;
    game->session.AdvanceClock(0.06f);
    EXPECT_EQ(game->session.state, RaceState::Racing);
    EXPECT_NEAR(game->session.raceTime, 3.0f * Step, 1e-4f);
    EXPECT_LT(game->session.accumulator, Step);
}

TEST_F(RaceLoopTest, CountdownRunsOnTheFrameClock) {
    game->session.AdvanceClock(1.0f);
    EXPECT_EQ(game->session.state, RaceState::Countdown);
    EXPECT_NEAR(game->session.countdown, 4.0f, 1e-5f);
    EXPECT_EQ(game->session.raceTime, 0.0f);
}

TEST_F(RaceLoopTest, LongFrameCountsAsATenthOfASecond) {
    Race();
    game->session.AdvanceClock(0.5f);
    EXPECT_NEAR(game->session.raceTime, 6.0f * Step, 1e-4f);
    EXPECT_LT(game->session.accumulator, Step);
}

TEST_F(RaceLoopTest, BurstLengths) {
    Race();
    EXPECT_EQ(game->session.BurstLength(), 1);
    game->harness.verifyRun = true;
    EXPECT_EQ(game->session.BurstLength(), 12);
    game->harness.damageCheck = true;
    game->session.raceTime = 9.9f;
    EXPECT_EQ(game->session.BurstLength(), 1);
    game->session.raceTime = 10.1f;
    EXPECT_EQ(game->session.BurstLength(), 12);
    game->harness.pitCheck = true;
    EXPECT_EQ(game->session.BurstLength(), 1);
    game->harness.pitCheck = false;
    game->harness.verifySaved = true;
    EXPECT_EQ(game->session.BurstLength(), 1);
    game->session.championship.Start(5);
    game->session.state = RaceState::Finishing;
    EXPECT_EQ(game->session.BurstLength(), 6);
}

TEST_F(RaceLoopTest, VerifyRunSimulatesTwelveStepsPerSlice) {
    Race();
    game->harness.verifyRun = true;
    game->session.AdvanceClock(Step * 1.001f);
    EXPECT_NEAR(game->session.raceTime, 12.0f * Step, 1e-4f);
}

TEST_F(RaceLoopTest, PauseHoldsTheCountdownAndTheAccumulator) {
    game->session.countdown = 3.0f;
    game->session.accumulator = 0.004f;
    game->session.Pause();
    EXPECT_EQ(game->session.state, RaceState::Paused);
    game->session.AdvanceClock(1.0f);
    EXPECT_EQ(game->session.countdown, 3.0f);
    EXPECT_EQ(game->session.accumulator, 0.004f);
    game->session.Pause();
    EXPECT_EQ(game->session.state, RaceState::Countdown);
    // Menu and Finished do not pause.
    game->session.state = RaceState::Finished;
    game->session.Pause();
    EXPECT_EQ(game->session.state, RaceState::Finished);
}

TEST_F(RaceLoopTest, SimulateDoesNothingOutsideRacingAndFinishing) {
    for (RaceState s : {RaceState::Menu, RaceState::Countdown, RaceState::Paused, RaceState::Finished}) {
        game->session.state = s;
        game->session.Simulate(Step);
        EXPECT_EQ(game->session.raceTime, 0.0f);
        EXPECT_EQ(game->session.preciseTime, 0.0);
    }
}

TEST_F(RaceLoopTest, FinishingWhenEveryHumanCarIsDoneThenFinishedWhenAllAre) {
    LogRecorder log;
    Race();
    Finish(*game->session.cars[0], 80.0);
    game->session.Simulate(Step);
    EXPECT_EQ(game->session.state, RaceState::Finishing);
    EXPECT_TRUE(log.Has("ALL_PLAYERS_RESOLVED"));
    EXPECT_NEAR(game->session.finishWait, Step, 1e-6f);
    for (size_t i = 1; i < game->session.cars.size(); ++i) Finish(*game->session.cars[i], 80.0 + static_cast<double>(i));
    game->session.Simulate(Step);
    EXPECT_EQ(game->session.state, RaceState::Finished);
    EXPECT_TRUE(log.Has("PODIUM_READY McLaren,Ferrari,Red Bull,Mercedes,Aston Martin,Alpine,Williams,Haas"));
    for (const auto& car : game->session.cars) EXPECT_EQ(car->speed, 0.0f);
    EXPECT_EQ(game->session.cars[0]->finalRank, 1);
}

TEST_F(RaceLoopTest, FinishWaitLimitEndsTheRace) {
    Race();
    Finish(*game->session.cars[0], 80.0);
    game->session.Simulate(Step);
    ASSERT_EQ(game->session.state, RaceState::Finishing);
    EXPECT_EQ(game->session.FinishLimit(), 20.0f);
    game->session.finishWait = 19.99f;
    game->session.Simulate(Step);
    EXPECT_EQ(game->session.state, RaceState::Finished);
}

TEST_F(RaceLoopTest, RetiredHumanSeesFourSecondsBeforeTheResults) {
    Race();
    for (size_t i = 1; i < game->session.cars.size(); ++i) Finish(*game->session.cars[i], 80.0);
    game->session.cars[0]->retired = true;
    game->session.Simulate(Step);
    EXPECT_EQ(game->session.state, RaceState::Finishing);
    game->session.finishWait = 3.98f;
    game->session.Simulate(Step);
    EXPECT_EQ(game->session.state, RaceState::Finishing);
    game->session.Simulate(Step);
    EXPECT_EQ(game->session.state, RaceState::Finished);
}

TEST_F(RaceLoopTest, ChampionshipFinishLimit) {
    game->session.championship.Start(5);
    game->session.raceLaps = 5;
    EXPECT_FLOAT_EQ(game->session.FinishLimit(), 800.0f);
    game->session.raceLaps = 1;
    EXPECT_FLOAT_EQ(game->session.FinishLimit(), 160.0f);
}

TEST_F(RaceLoopTest, LapNoticeTexts) {
    Race();
    LogRecorder log;
    RaceCar& car = *game->session.cars[0];
    game->session.raceLaps = 5;
    car.progress.lapTimes.resize(8, 0.0f);
    car.progress.validLaps.resize(8, false);
    car.progress.lapTimes[3] = 83.456f;
    car.progress.validLaps[3] = true;
    car.progress.lapStart = 250.5f;
    // Completed laps grew from 3 to 4 in this step: the last-but-one lap.
    game->session.beforeLaps[0] = 3;
    car.progress.laps = 4;
    game->session.LapNotices();
    EXPECT_EQ(game->session.lapNotices[0], "第 4 圈完成 · 01:23.456 · 最后一圈");
    EXPECT_TRUE(log.Has("LAP_COMPLETED player=1 4 / 5 at 250.5"));
    ASSERT_EQ(game->session.notices[0].temporary.size(), 1u);
    EXPECT_EQ(game->session.notices[0].temporary[0].text, "第 4 圈完成 · 01:23.456 · 最后一圈");
    // An invalid lap posts the invalid-lap text under the same key.
    car.progress.validLaps[4] = false;
    car.progress.lapTimes[4] = 90.0f;
    game->session.beforeLaps[0] = 4;
    car.progress.laps = 5;
    game->session.LapNotices();
    EXPECT_EQ(game->session.lapNotices[0], "第 5 圈完成 · 01:30.000");
    ASSERT_EQ(game->session.notices[0].temporary.size(), 1u);
    EXPECT_EQ(game->session.notices[0].temporary[0].text, "本圈无效，不计最佳成绩");
    // AI cars get no notice.
    game->session.cars[1]->progress.laps = 1;
    game->session.beforeLaps[1] = 0;
    game->session.LapNotices();
    EXPECT_EQ(log.CountStartingWith("LAP_COMPLETED player=2"), 0);
}

TEST_F(RaceLoopTest, TimeText) {
    EXPECT_EQ(TimeText(83.456f), "01:23.456");
    EXPECT_EQ(TimeText(0.0f), "00:00.000");
    EXPECT_EQ(TimeText(-1.0f), "--:--.---");
    EXPECT_EQ(TimeText(3600.5f), "60:00.500");
}

TEST_F(RaceLoopTest, MenuCommands) {
    game->session.state = RaceState::Menu;
    game->session.ChooseLaps(0);
    EXPECT_EQ(game->session.setup.laps, 1);
    game->session.ChooseLaps(80);
    EXPECT_EQ(game->session.setup.laps, 50);
    game->session.SelectTrack("nowhere");
    EXPECT_EQ(game->session.setup.trackId, "kagiro");
    game->session.SelectTrack("monza");
    game->session.SetChampionship(false);
    EXPECT_EQ(game->session.setup.trackId, "monza");
    game->session.SetChampionship(true);
    EXPECT_EQ(game->session.setup.trackId, "kagiro");
    EXPECT_TRUE(game->session.setup.championship);
    game->session.SetMode(RaceMode::TimeTrial);
    EXPECT_EQ(game->session.cars.size(), 1u);
    EXPECT_FALSE(game->session.setup.championship);
    game->session.ChooseLaps(9);
    EXPECT_EQ(game->session.setup.laps, 5);
    game->session.SetChampionship(true);
    EXPECT_FALSE(game->session.setup.championship);
    // Outside the menu nothing changes.
    game->session.state = RaceState::Racing;
    game->session.SelectTrack("spa");
    EXPECT_EQ(game->session.setup.trackId, "kagiro");
}

TEST_F(RaceLoopTest, ViewsAndRecovery) {
    LogRecorder log;
    game->SetView(5, 0);
    EXPECT_EQ(game->viewModes[0], 2);
    EXPECT_TRUE(log.Has("VIEW_CHANGED player=1 mode=5"));
    game->SetView(0, 1);
    EXPECT_EQ(game->viewModes[1], 1);
    game->session.state = RaceState::Racing;
    game->SetView(1, 0);
    EXPECT_NEAR(game->raceCamera->NearClipPlane(), 0.045f, 1e-6f);
    game->session.state = RaceState::Menu;
    game->CameraUpdate(true);
    EXPECT_NEAR(game->raceCamera->NearClipPlane(), 0.15f, 1e-6f);
}

TEST_F(RaceLoopTest, ErsWidensTheViewOnlyOnTheThrottle) {
    Race();
    RaceCar& car = *game->session.cars[0];
    ERSController& ers = game->session.ers[0];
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
    game->session.state = RaceState::Menu;
    game->CameraUpdate(false);
    EXPECT_NEAR(game->raceCamera->FieldOfView(), base, 1e-4f);
}

TEST_F(RaceLoopTest, OnlineSeedRule) {
    EXPECT_EQ(RaceSession::OnlineERSSeed("", ""), 585);
    EXPECT_EQ(RaceSession::OnlineERSSeed("", "weather"), -1434730101);
    EXPECT_EQ(RaceSession::OnlineERSSeed("race-42", "weather"), 1805429571);
    EXPECT_EQ(RaceSession::OnlineERSSeed("abc", "p1"), 778234666);
    EXPECT_EQ(RaceSession::OnlineERSSeed("赛", "x"), 35284072);
}

TEST_F(RaceLoopTest, ReturnToMenuAndRestart) {
    Race();
    game->session.raceTime = 12.0f;
    game->session.ReturnToMenu();
    EXPECT_EQ(game->session.state, RaceState::Menu);
    EXPECT_EQ(game->session.raceTime, 0.0f);
    game->session.state = RaceState::Finished;
    game->session.Restart();
    EXPECT_EQ(game->session.state, RaceState::Countdown);
}

TEST_F(RaceLoopTest, AdvanceChampionshipMovesThroughTheRounds) {
    game->session.state = RaceState::Menu;
    game->session.setup.championship = true;
    game->session.setup.laps = 2;
    game->session.BeginPreparedRace();
    ASSERT_TRUE(game->session.championship.Active);
    EXPECT_EQ(game->session.setup.trackId, "kagiro");
    game->session.state = RaceState::Finished;
    game->session.AdvanceChampionship();  // not recorded yet: nothing
    EXPECT_EQ(game->session.state, RaceState::Finished);
    for (int round = 1; round <= 2; ++round) {
        game->session.championship.Recorded = true;
        game->session.AdvanceChampionship();
        EXPECT_EQ(game->session.championship.Round, round);
        EXPECT_EQ(game->session.state, RaceState::Countdown);
        game->session.state = RaceState::Finished;
    }
    EXPECT_EQ(game->session.setup.trackId, "monaco");
    game->session.championship.Recorded = true;
    game->session.AdvanceChampionship();
    EXPECT_TRUE(game->session.championship.Active);
    EXPECT_EQ(game->session.championship.Round, 0);
    EXPECT_EQ(game->session.setup.trackId, "kagiro");
    EXPECT_EQ(game->session.raceLaps, 2);
}

}  // namespace
}  // namespace KagiroRacing::Testing
