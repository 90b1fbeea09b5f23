/*
 * Checks the race loop from the countdown through racing and finishing to the results, and the
 * menu and championship commands around it. Most tests use the plain session and move it by
 * AdvanceClock, which takes frame time, or by Step, which runs one fixed step. The last group
 * starts the whole game in a headless scene for its start-up objects, views and cameras. Tests
 * often put a state, a clock or a car's progress in place directly and then run one or two steps,
 * so that a single rule decides the outcome.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "session_fixture.h"
#include "tests/common/session_state.h"

namespace KagiroRacing::Testing {
namespace {

// The fixed step length that the expected race times below are counted in.
constexpr float Step = 1.0f / 60.0f;

// The race loop on the plain session, its race started.
class RaceLoopTest : public PlainSessionTest {
protected:
    void SetUp() override {
        PlainSessionTest::SetUp();
        ASSERT_EQ(session->state, RaceState::Menu);
        session->BeginPreparedRace();
        ASSERT_EQ(session->state, RaceState::Countdown);
        ASSERT_EQ(session->cars.size(), 8u);
    }
    // Enters Racing without running a step.
    void Race() {
        // Sets state and countdown together, so the race time is still 0 and a test can count its
        // own steps from there.
        PutState(*session, RaceState::Racing);
        session->SetCountdown(0.0f);
    }
};

// The session's start-up and cameras in a headless scene, its race started.
class RaceLoopSceneTest : public SessionTest {
protected:
    void SetUp() override {
        StartSession();
        ASSERT_FALSE(game->startFailed);
        game->session.BeginPreparedRace();
        ASSERT_EQ(game->session.state, RaceState::Countdown);
    }
    void Race() {
        PutState(game->session, RaceState::Racing);
        game->session.SetCountdown(0.0f);
    }
};

TEST_F(RaceLoopTest, RaceStartLineAndGrid) {
    LogRecorder log;
    // SetUp has already started a race before the recorder existed, so the race is started again
    // to catch its line.
    PutState(*session, RaceState::Menu);
    session->BeginPreparedRace();
    ASSERT_EQ(
        log.CountStartingWith("RACE_START players=1 laps=5 teams=McLaren,Ferrari,Red Bull,Mercedes,Aston "
                              "Martin,Alpine,Williams,Haas gridSlots="),
        1);
    // Eight cars, slots from 0 to 7 and none taken twice: together these prove that every slot is
    // filled once.
    std::vector<bool> seen(8, false);
    for (const auto& car : session->cars) {
        ASSERT_GE(car->GridSlot, 0);
        ASSERT_LT(car->GridSlot, 8);
        EXPECT_FALSE(seen[car->GridSlot]);
        seen[car->GridSlot] = true;
        EXPECT_EQ(car->automatic, car->id != 0);
    }
    EXPECT_EQ(session->countdown, 5.0f);
}

TEST_F(RaceLoopTest, CountdownTurnsToRacingAtZeroAndStepsInTheSameFrame) {
    session->SetCountdown(0.01f);
    // 0.06 s covers three whole steps of 1/60 s. They run in the very frame that ends the
    // countdown, and less than one step is left in the accumulator.
    session->AdvanceClock(0.06f);
    EXPECT_EQ(session->state, RaceState::Racing);
    EXPECT_NEAR(session->raceTime, 3.0f * Step, 1e-4f);
    EXPECT_LT(session->Accumulator(), Step);
}

TEST_F(RaceLoopTest, CountdownRunsOnTheFrameClock) {
    // The countdown takes the full second, from 5 to 4; the 0.1 s limit of the racing clock does
    // not apply to it.
    session->AdvanceClock(1.0f);
    EXPECT_EQ(session->state, RaceState::Countdown);
    EXPECT_NEAR(session->countdown, 4.0f, 1e-5f);
    EXPECT_EQ(session->raceTime, 0.0f);
}

TEST_F(RaceLoopTest, LongFrameCountsAsATenthOfASecond) {
    Race();
    session->AdvanceClock(0.5f);
    // 0.5 s is cut to 0.1 s, which is six steps. The other 0.4 s is dropped and not saved up, or
    // the accumulator would hold more than a step.
    EXPECT_NEAR(session->raceTime, 6.0f * Step, 1e-4f);
    EXPECT_LT(session->Accumulator(), Step);
}

// The switches are added one after another, so each check shows which rule wins over those already
// on.
TEST_F(RaceLoopTest, BurstLengths) {
    RaceHarness harness(*session);
    session->Attach(session->Listener(), &harness);
    Race();
    EXPECT_EQ(session->BurstLength(), 1);
    harness.verifyRun = true;
    EXPECT_EQ(session->BurstLength(), 12);
    harness.damageCheck = true;
    // The damage check holds the race at one step a slice early on: still 1 at 9.9 s, back to 12
    // at 10.1 s.
    session->SetRaceTime(9.9f);
    EXPECT_EQ(session->BurstLength(), 1);
    session->SetRaceTime(10.1f);
    EXPECT_EQ(session->BurstLength(), 12);
    harness.pitCheck = true;
    EXPECT_EQ(session->BurstLength(), 1);
    harness.pitCheck = false;
    harness.verifySaved = true;
    EXPECT_EQ(session->BurstLength(), 1);
    // In the finishing phase of a championship race the burst is 6, even with verifySaved still
    // on.
    session->championship.Start(5);
    PutState(*session, RaceState::Finishing);
    EXPECT_EQ(session->BurstLength(), 6);
}

TEST_F(RaceLoopTest, VerifyRunSimulatesTwelveStepsPerSlice) {
    RaceHarness harness(*session);
    session->Attach(session->Listener(), &harness);
    Race();
    harness.verifyRun = true;
    // Slightly over one step, so that float rounding cannot leave the slice just short. One slice
    // then gives twelve steps.
    session->AdvanceClock(Step * 1.001f);
    EXPECT_NEAR(session->raceTime, 12.0f * Step, 1e-4f);
}

TEST_F(RaceLoopTest, PauseHoldsTheCountdownAndTheAccumulator) {
    // A slice under one step while racing, then the countdown again.
    session->StartRacing();
    // 0.004 s is less than a step, so nothing runs and the whole amount waits in the accumulator.
    session->AdvanceClock(0.004f);
    session->BeginCountdown(3.0f);
    session->Pause();
    EXPECT_EQ(session->state, RaceState::Paused);
    session->AdvanceClock(1.0f);
    EXPECT_EQ(session->countdown, 3.0f);
    EXPECT_EQ(session->Accumulator(), 0.004f);
    // The second call goes back to the state that was paused, here the countdown and not racing.
    session->Pause();
    EXPECT_EQ(session->state, RaceState::Countdown);
    // Menu and Finished do not pause.
    PutState(*session, RaceState::Finished);
    session->Pause();
    EXPECT_EQ(session->state, RaceState::Finished);
}

TEST_F(RaceLoopTest, StepDoesNothingOutsideRacingAndFinishing) {
    for (RaceState s : {RaceState::Menu, RaceState::Countdown, RaceState::Paused, RaceState::Finished}) {
        PutState(*session, s);
        session->Step(Step);
        EXPECT_EQ(session->raceTime, 0.0f);
        EXPECT_EQ(session->preciseTime, 0.0);
    }
}

TEST_F(RaceLoopTest, FinishingWhenEveryHumanCarIsDoneThenFinishedWhenAllAre) {
    LogRecorder log;
    Race();
    // Car 0 is the only human car, so its finish alone moves the race to Finishing while seven
    // cars still run.
    Finish(*session->cars[0], 80.0);
    session->Step(Step);
    EXPECT_EQ(session->state, RaceState::Finishing);
    EXPECT_TRUE(log.Has("ALL_PLAYERS_RESOLVED"));
    // The wait already counts the step in which the state changed.
    EXPECT_NEAR(session->FinishWait(), Step, 1e-6f);
    // Finish times of 81, 82 and so on keep the cars in id order behind car 0, which gives the
    // podium line its order.
    for (size_t i = 1; i < session->cars.size(); ++i) Finish(*session->cars[i], 80.0 + static_cast<double>(i));
    session->Step(Step);
    EXPECT_EQ(session->state, RaceState::Finished);
    EXPECT_TRUE(log.Has("PODIUM_READY McLaren,Ferrari,Red Bull,Mercedes,Aston Martin,Alpine,Williams,Haas"));
    for (const auto& car : session->cars) EXPECT_EQ(car->speed, 0.0f);
    EXPECT_EQ(session->cars[0]->finalRank, 1);
}

TEST_F(RaceLoopTest, FinishWaitLimitEndsTheRace) {
    Race();
    Finish(*session->cars[0], 80.0);
    session->Step(Step);
    ASSERT_EQ(session->state, RaceState::Finishing);
    EXPECT_EQ(session->FinishLimit(), 20.0f);
    // 19.99 plus one step of about 0.0167 passes the limit of 20, so the race ends although the
    // other cars have not finished.
    session->SetFinishWait(19.99f);
    session->Step(Step);
    EXPECT_EQ(session->state, RaceState::Finished);
}

TEST_F(RaceLoopTest, RetiredHumanSeesFourSecondsBeforeTheResults) {
    Race();
    for (size_t i = 1; i < session->cars.size(); ++i) Finish(*session->cars[i], 80.0);
    session->cars[0]->retired = true;
    session->Step(Step);
    EXPECT_EQ(session->state, RaceState::Finishing);
    // One step brings 3.98 to about 3.997, still short of four seconds; the second brings it to
    // about 4.013. All the other cars are done, so only this wait holds back the results.
    session->SetFinishWait(3.98f);
    session->Step(Step);
    EXPECT_EQ(session->state, RaceState::Finishing);
    session->Step(Step);
    EXPECT_EQ(session->state, RaceState::Finished);
}

TEST_F(RaceLoopTest, ChampionshipFinishLimit) {
    session->championship.Start(5);
    session->SetRaceLaps(5);
    // The limit grows with the race length, 160 s for each lap: 5 x 160 = 800.
    EXPECT_FLOAT_EQ(session->FinishLimit(), 800.0f);
    session->SetRaceLaps(1);
    EXPECT_FLOAT_EQ(session->FinishLimit(), 160.0f);
}

TEST_F(RaceLoopTest, LapNoticeTexts) {
    Race();
    LogRecorder log;
    RaceCar& car = *session->cars[0];
    session->SetRaceLaps(5);
    car.progress.lapTimes.resize(8, 0.0f);
    car.progress.validLaps.resize(8, false);
    car.progress.lapTimes[3] = 83.456f;
    car.progress.validLaps[3] = true;
    car.progress.lapStart = 250.5f;
    // Completed laps grew from 3 to 4 in this step: the last-but-one lap.
    car.progress.laps = 3;
    // Stores the lap counts that LapNotices compares with, so it must run before the count goes
    // up. Going from 3 to 4 laps then reads the lap at index 3, whose 83.456 s shows as 01:23.456.
    session->RememberLaps();
    car.progress.laps = 4;
    session->LapNotices();
    EXPECT_EQ(session->LapNotice(0), "第 4 圈完成 · 01:23.456 · 最后一圈");
    EXPECT_TRUE(log.Has("LAP_COMPLETED player=1 4 / 5 at 250.5"));
    ASSERT_EQ(session->notices[0].temporary.size(), 1u);
    EXPECT_EQ(session->notices[0].temporary[0].text, "第 4 圈完成 · 01:23.456 · 最后一圈");
    // An invalid lap posts the invalid-lap text under the same key.
    car.progress.validLaps[4] = false;
    car.progress.lapTimes[4] = 90.0f;
    session->RememberLaps();
    car.progress.laps = 5;
    session->LapNotices();
    // The lap notice still gives the time of an invalid lap, while the post says that it does not
    // count. The post has replaced the one before, so the list stays at one entry.
    EXPECT_EQ(session->LapNotice(0), "第 5 圈完成 · 01:30.000");
    ASSERT_EQ(session->notices[0].temporary.size(), 1u);
    EXPECT_EQ(session->notices[0].temporary[0].text, "本圈无效，不计最佳成绩");
    // AI cars get no notice.
    session->cars[1]->progress.laps = 0;
    session->RememberLaps();
    session->cars[1]->progress.laps = 1;
    session->LapNotices();
    EXPECT_EQ(log.CountStartingWith("LAP_COMPLETED player=2"), 0);
}

// The value is rounded to whole milliseconds before it is split, so a carry reaches the seconds
// and minutes. There is no hour field: 3600.5 s reads 60:00.500. Negative and non-finite values
// give dashes, even -0.0001, which would round to zero.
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
    PutState(*session, RaceState::Menu);
    // The lap choice is held between 1 and 50.
    session->ChooseLaps(0);
    EXPECT_EQ(session->setup.laps, 1);
    session->ChooseLaps(80);
    EXPECT_EQ(session->setup.laps, 50);
    session->SelectTrack("nowhere");
    EXPECT_EQ(session->setup.trackId, "kagiro");
    session->SelectTrack("monza");
    session->SetChampionship(false);
    EXPECT_EQ(session->setup.trackId, "monza");
    // Switching the championship on moves the choice to its first circuit; switching it off just
    // above kept monza.
    session->SetChampionship(true);
    EXPECT_EQ(session->setup.trackId, "kagiro");
    EXPECT_TRUE(session->setup.championship);
    // A time trial has a single car, drops the championship and refuses it later, and keeps 5 laps
    // whatever is chosen.
    session->SetMode(RaceMode::TimeTrial);
    EXPECT_EQ(session->cars.size(), 1u);
    EXPECT_FALSE(session->setup.championship);
    session->ChooseLaps(9);
    EXPECT_EQ(session->setup.laps, 5);
    session->SetChampionship(true);
    EXPECT_FALSE(session->setup.championship);
    // Outside the menu nothing changes.
    PutState(*session, RaceState::Racing);
    session->SelectTrack("spa");
    EXPECT_EQ(session->setup.trackId, "kagiro");
}

// Pins exact seeds for pairs of strings, so that any change to the rule shows. The result is
// signed, as one wanted value is negative, and the strings may hold non-ASCII text.
TEST_F(RaceLoopTest, OnlineSeedRule) {
    EXPECT_EQ(RaceSession::OnlineERSSeed("", ""), 585);
    EXPECT_EQ(RaceSession::OnlineERSSeed("", "weather"), -1434730101);
    EXPECT_EQ(RaceSession::OnlineERSSeed("race-42", "weather"), 1805429571);
    EXPECT_EQ(RaceSession::OnlineERSSeed("abc", "p1"), 778234666);
    EXPECT_EQ(RaceSession::OnlineERSSeed("赛", "x"), 35284072);
}

TEST_F(RaceLoopTest, ReturnToMenuAndRestart) {
    Race();
    session->SetRaceTime(12.0f);
    session->ReturnToMenu();
    EXPECT_EQ(session->state, RaceState::Menu);
    // Going back to the menu clears the 12 s of race time.
    EXPECT_EQ(session->raceTime, 0.0f);
    PutState(*session, RaceState::Finished);
    session->Restart();
    EXPECT_EQ(session->state, RaceState::Countdown);
}

TEST_F(RaceLoopTest, AdvanceChampionshipMovesThroughTheRounds) {
    PutState(*session, RaceState::Menu);
    session->setup.championship = true;
    session->setup.laps = 2;
    session->BeginPreparedRace();
    ASSERT_TRUE(session->championship.Active);
    EXPECT_EQ(session->setup.trackId, "kagiro");
    PutState(*session, RaceState::Finished);
    session->AdvanceChampionship();  // not recorded yet: nothing
    EXPECT_EQ(session->state, RaceState::Finished);
    for (int round = 1; round <= 2; ++round) {
        // Set by hand in place of a recorded result. Without it the call does nothing, as the
        // check above shows.
        session->championship.Recorded = true;
        session->AdvanceChampionship();
        EXPECT_EQ(session->championship.Round, round);
        EXPECT_EQ(session->state, RaceState::Countdown);
        // Puts the new race straight at its end, so the next pass can advance again.
        PutState(*session, RaceState::Finished);
    }
    EXPECT_EQ(session->setup.trackId, "monaco");
    session->championship.Recorded = true;
    session->AdvanceChampionship();
    // Round 2 was the last, so this call starts a new championship: round 0 at kagiro, still
    // active and with the same 2 laps.
    EXPECT_TRUE(session->championship.Active);
    EXPECT_EQ(session->championship.Round, 0);
    EXPECT_EQ(session->setup.trackId, "kagiro");
    EXPECT_EQ(session->RaceLaps(), 2);
}

TEST_F(RaceLoopSceneTest, StartsInTheMenuWithTheReadyLine) {
    LogRecorder log;
    // Starts the session a second time, because the start in SetUp came before the recorder.
    StartSession();
    EXPECT_EQ(game->session.state, RaceState::Menu);
    EXPECT_EQ(game->Object().Name(), "Kagiro Game");
    EXPECT_EQ(game->session.cars.size(), 8u);
    EXPECT_TRUE(log.Has("KAGIRO_READY players=1 laps=5 / base speed 330 km/h before tyre index"));
    ASSERT_NE(game->raceCamera, nullptr);
    EXPECT_EQ(game->raceCamera->Object().Name(), "Player 1 camera");
    EXPECT_EQ(game->raceCamera->Object().Tag(), "MainCamera");
    // The second player's engine sound object exists even with one player.
    EXPECT_NE(game->Object().FindChild("Player 2 engine"), nullptr);
    EXPECT_NE(game->Object().FindChild("Collision and fire audio"), nullptr);
    ASSERT_NE(game->minimap, nullptr);
}

TEST_F(RaceLoopSceneTest, DemoAloneStaysInTheMenu) {
    // Replaces the race that SetUp started with a new session. The demo option chooses the driver
    // but does not start a race.
    StartSession({"-demo"});
    EXPECT_EQ(game->session.state, RaceState::Menu);
    EXPECT_TRUE(game->session.Demo());
}

TEST_F(RaceLoopSceneTest, ViewsAndRecovery) {
    LogRecorder log;
    // The arguments are mode, then player. Mode 5 is stored as 2, while the log line keeps the
    // number that was asked for.
    game->SetView(5, 0);
    EXPECT_EQ(game->viewModes[0], 2);
    EXPECT_TRUE(log.Has("VIEW_CHANGED player=1 mode=5"));
    game->SetView(0, 1);
    EXPECT_EQ(game->viewModes[1], 1);
    PutState(game->session, RaceState::Racing);
    game->SetView(1, 0);
    // The cockpit view draws from closer up than the showroom. The view mode is still 1 in the
    // menu below, yet the near plane goes back to 0.15 there.
    EXPECT_NEAR(game->raceCamera->NearClipPlane(), 0.045f, 1e-6f);
    PutState(game->session, RaceState::Menu);
    game->CameraUpdate(true);
    EXPECT_NEAR(game->raceCamera->NearClipPlane(), 0.15f, 1e-6f);
}

TEST_F(RaceLoopSceneTest, ErsWidensTheViewOnlyOnTheThrottle) {
    Race();
    RaceCar& car = *game->session.cars[0];
    ERSController& ers = game->session.ers[0];
    ers.Enabled = true;
    ers.started = 1.0f;
    ers.Multiplier = 1.2f;
    car.throttle = 0.0f;
    game->CameraUpdate(false);
    // Measured with ERS already on and no throttle, so the difference below comes from the
    // throttle alone.
    const float base = game->raceCamera->FieldOfView();
    car.throttle = 1.0f;
    game->CameraUpdate(false);
    // The view widens by 20 times the gain above 1: a multiplier of 1.2 adds 4, and 1.1 adds 2.
    EXPECT_NEAR(game->raceCamera->FieldOfView(), base + 4.0f, 1e-4f);
    ers.Multiplier = 1.1f;
    game->CameraUpdate(false);
    EXPECT_NEAR(game->raceCamera->FieldOfView(), base + 2.0f, 1e-4f);
    // The showroom of the menu keeps its own field of view, unwidened.
    PutState(game->session, RaceState::Menu);
    // Throttle and ERS are still on here, so only the menu state can stop the widening.
    game->CameraUpdate(false);
    EXPECT_NEAR(game->raceCamera->FieldOfView(), StableCameraRig::ShowroomFieldOfView, 1e-4f);
}

}  // namespace
}  // namespace KagiroRacing::Testing
