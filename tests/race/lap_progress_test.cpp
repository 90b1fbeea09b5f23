#include "race/lap_progress.h"

#include <gtest/gtest.h>

#include <cmath>

#include "track/circuit.h"
#include "race/online_car_state.h"
#include "track/track_catalog.h"

// Lap counting needs only the catalog length of the default entry: kagiro, L = 5807, gates every 145.175 m.
namespace KagiroRacing {
namespace {

constexpr float L = 5807.0f;
constexpr double Dt = 1.0 / 60.0;

class LapProgressTest : public ::testing::Test {
protected:
    // Drives from the current distance by `metres` in steps of `step`, one step per 1/60 s.
    // Returns how many updates reported the finish.
    int Drive(LapProgress& progress, float metres, float step = 1.5f, float lateral = 0.0f) {
        int finishes = 0;
        for (float done = 0.0f; done < metres; done += step) {
            distance += step;
            if (distance >= L) distance -= L;
            time += Dt;
            if (progress.UpdatePrecise(distance, lateral, time)) ++finishes;
        }
        return finishes;
    }

    float distance = 0.0f;
    double time = 0.0;
};

TEST_F(LapProgressTest, FreshProgressAndResetClamps) {
    LapProgress fresh;
    EXPECT_EQ(fresh.targetLaps, 3);
    EXPECT_EQ(fresh.lapDurations.size(), 3u);
    struct Case {
        int laps, target;
    } cases[] = {{0, 1}, {-4, 1}, {1, 1}, {5, 5}, {50, 50}, {80, 50}};
    for (const auto& c : cases) {
        LapProgress p;
        p.Reset(-30.0f, c.laps);
        EXPECT_EQ(p.targetLaps, c.target) << c.laps;
        EXPECT_EQ(p.lapDurations.size(), static_cast<size_t>(c.target));
        EXPECT_EQ(p.validLaps.size(), static_cast<size_t>(c.target));
        EXPECT_EQ(p.lapTimes.size(), static_cast<size_t>(c.target));
    }
    LapProgress p;
    p.Reset(-30.0f, 3);
    EXPECT_FLOAT_EQ(p.completedDistance, -30.0f);
    EXPECT_FLOAT_EQ(p.previous, L - 30.0f);
    EXPECT_FLOAT_EQ(p.RaceDistance(L - 30.0f), -30.0f);
    EXPECT_FLOAT_EQ(p.RaceDistance(10.0f), 0.0f);
    EXPECT_TRUE(p.AllValid());
}

TEST_F(LapProgressTest, FirstCrossingStartsTheClockAtTheInterpolatedTime) {
    LapProgress p;
    p.Reset(L - 1.0f, 3);
    EXPECT_FALSE(p.UpdatePrecise(L - 1.0f, 0.0f, 10.0));
    EXPECT_FALSE(p.UpdatePrecise(2.0f, 0.0f, 10.0 + Dt));  // 3 m step crossing the line after 1 m
    EXPECT_TRUE(p.started);
    EXPECT_EQ(p.laps, 0);
    EXPECT_EQ(p.nextGate, 1);
    EXPECT_NEAR(p.lapStartedAt, 10.0 + Dt / 3.0, 1e-4);
    EXPECT_FLOAT_EQ(p.completedDistance, 2.0f);
    EXPECT_FLOAT_EQ(p.RaceDistance(2.0f), 2.0f);
}

TEST_F(LapProgressTest, FiveLapRaceFinishesOnce) {
    LapProgress p;
    distance = L - 30.0f;
    p.Reset(distance, 5);
    EXPECT_EQ(Drive(p, 30.0f + 5.0f * L + 0.5f), 1);
    EXPECT_TRUE(p.finished);
    EXPECT_EQ(p.laps, 5);
    EXPECT_EQ(p.nextGate, 0);
    EXPECT_FLOAT_EQ(p.completedDistance, 5.0f * L);
    EXPECT_FLOAT_EQ(p.RaceDistance(distance), 5.0f * L);
    for (int lap = 0; lap < 5; ++lap) {
        EXPECT_NEAR(p.lapDurations[lap], L / 1.5 * Dt, 1e-3) << lap;
        EXPECT_NEAR(p.lapTimes[lap], L / 1.5 * Dt, 1e-3) << lap;
        EXPECT_TRUE(p.validLaps[lap]);
    }
    const LapProgress before = p;
    EXPECT_EQ(Drive(p, 2.0f * L), 0);
    EXPECT_EQ(p.laps, 5);
    EXPECT_FLOAT_EQ(p.previous, before.previous);
    EXPECT_EQ(p.precisePrevious, before.precisePrevious);
    EXPECT_FLOAT_EQ(p.completedDistance, before.completedDistance);
}

TEST_F(LapProgressTest, GatesArePassedInOrderOnlyInsideTheirWidth) {
    LapProgress p;
    distance = L - 10.0f;
    p.Reset(distance, 3);
    Drive(p, 20.0f);
    ASSERT_EQ(p.nextGate, 1);
    // Gate 1 at 145.175: outside the gate width (19.5) it is not passed, and the car must come back.
    Drive(p, 150.0f, 1.5f, 19.6f);
    EXPECT_EQ(p.nextGate, 1);
    EXPECT_FALSE(p.MissedCheckpoint(distance));  // 14 m past the gate
    Drive(p, 30.0f, 1.5f, 19.6f);
    EXPECT_TRUE(p.MissedCheckpoint(distance));  // more than 35 m past
    // Reversing or standing still passes nothing.
    EXPECT_FALSE(p.UpdatePrecise(distance - 1.0f, 0.0f, time += Dt));
    EXPECT_FALSE(p.UpdatePrecise(distance - 1.0f, 0.0f, time += Dt));
    EXPECT_EQ(p.nextGate, 1);
    // Classification distance stays at the missed gate until it is passed.
    EXPECT_FLOAT_EQ(p.RaceDistance(distance), L / 40.0f);
    distance = 140.0f;
    p.Teleport(distance);
    Drive(p, 10.0f, 1.5f, 19.4f);
    EXPECT_EQ(p.nextGate, 2);
    EXPECT_FALSE(p.MissedCheckpoint(distance));
}

TEST_F(LapProgressTest, AJumpCountsNoGateButMovesPrevious) {
    LapProgress p;
    distance = L - 10.0f;
    p.Reset(distance, 3);
    Drive(p, 20.0f);
    distance = 130.0f;
    p.UpdatePrecise(distance, 0.0f, time += Dt);
    ASSERT_EQ(p.nextGate, 1);
    distance = 166.0f;  // a 36 m step over gate 1 (145.175)
    EXPECT_FALSE(p.UpdatePrecise(distance, 0.0f, time += Dt));
    EXPECT_EQ(p.nextGate, 1);
    EXPECT_FLOAT_EQ(p.previous, 166.0f);
    EXPECT_FALSE(p.MissedCheckpoint(180.0f));  // 34.8 m past the gate
    EXPECT_TRUE(p.MissedCheckpoint(180.2f));
    EXPECT_TRUE(p.MissedCheckpoint(L / 40.0f - L / 2.0f - 1.0f));
    Drive(p, 100.0f);
    EXPECT_EQ(p.nextGate, 1);
}

TEST_F(LapProgressTest, RecoveryInvalidatesOnlyAStartedLap) {
    LapProgress p;
    distance = L - 30.0f;
    p.Reset(distance, 3);
    p.Teleport(L - 38.0f);  // before the first crossing
    EXPECT_FALSE(p.CurrentInvalid);
    distance = L - 38.0f;
    Drive(p, 38.0f + L + 100.0f);  // into lap 2
    ASSERT_EQ(p.laps, 1);
    p.Teleport(distance);
    EXPECT_TRUE(p.CurrentInvalid);
    Drive(p, L);
    EXPECT_EQ(p.laps, 2);
    EXPECT_TRUE(p.validLaps[0]);
    EXPECT_FALSE(p.validLaps[1]);
    EXPECT_FALSE(p.CurrentInvalid);
    EXPECT_FALSE(p.AllValid());
}

TEST_F(LapProgressTest, RaceDistanceNearTheLine) {
    LapProgress p;
    distance = L - 10.0f;
    p.Reset(distance, 3);
    Drive(p, L + 6.5f);  // started after 10 m, then every gate up to 39: 3 m short of the line
    ASSERT_EQ(p.laps, 0);
    ASSERT_EQ(p.nextGate, 0);
    ASSERT_FLOAT_EQ(distance, L - 3.0f);
    EXPECT_FLOAT_EQ(p.RaceDistance(L - 3.0f), L - 3.0f);
    EXPECT_FLOAT_EQ(p.RaceDistance(L - 300.0f), L - L / 40.0f);  // not behind the last gate
    // Past the line but not yet counted: credited with the full lap.
    EXPECT_FLOAT_EQ(p.RaceDistance(3.0f), L);
}

TEST_F(LapProgressTest, ImportOnlineStaysInsideTheLapArrays) {
    LapProgress p;
    p.Reset(-30.0f, 3);
    OnlineCarState s;
    s.laps = 2;
    s.nextGate = 7;
    s.started = true;
    s.lapStarted = 200.0;
    s.raceDistance = 2.0f * L + 1000.0f;
    s.durations = {101.0, 102.0};
    s.valid = {true, false};
    p.ImportOnline(s);
    EXPECT_EQ(p.laps, 2);
    EXPECT_EQ(p.nextGate, 7);
    EXPECT_DOUBLE_EQ(p.lapDurations[0], 101.0);
    EXPECT_FALSE(p.validLaps[1]);
    EXPECT_FLOAT_EQ(p.completedDistance, 2.0f * L + 1000.0f);

    // Received counts beyond this race, more laps than durations, mismatched arrays and a bad gate.
    OnlineCarState bad = s;
    bad.laps = 12;
    bad.nextGate = 40;
    bad.durations = std::vector<double>(12, 90.0);
    bad.valid = {true};
    p.ImportOnline(bad);
    EXPECT_EQ(p.laps, 2);
    EXPECT_EQ(p.nextGate, 7);
    EXPECT_DOUBLE_EQ(p.lapDurations[1], 90.0);  // k = 1: only the last lap
    EXPECT_DOUBLE_EQ(p.lapDurations[0], 101.0);
    bad.laps = -1;
    bad.nextGate = -3;
    p.ImportOnline(bad);
    EXPECT_EQ(p.laps, 2);
    EXPECT_EQ(p.nextGate, 7);

    // A host that says the last lap is done but not the race: the next crossing must not overrun.
    OnlineCarState full = s;
    full.laps = 3;
    full.nextGate = 0;
    full.finished = false;
    p.ImportOnline(full);
    p.previous = L - 1.0f;
    EXPECT_TRUE(p.UpdatePrecise(1.0f, 0.0f, 300.0));
    EXPECT_TRUE(p.finished);
}

}  // namespace
}  // namespace KagiroRacing
