/*
 * Runs single cars through Tick and checks what a step does to speed, heading, height, progress
 * and the pit lane flag. A test places the car on the straight, sets its controls or state, steps
 * it and compares the result with a value worked out by hand. The first fixture advances its own
 * time before each Tick and by default defers progress, so tests about laps either pass false or
 * call UpdateProgress themselves. Place leaves controls, progress and states such as retired
 * untouched, so tests that reuse a car set these again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "car_fixture.h"
#include "race/pit_stop.h"
#include "race/vehicle_physics.h"
#include "world/world_solids.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;
using Testing::Place;
constexpr float Dt = 1.0f / 60.0f;
constexpr float Rad2Deg = 57.29578f;

class CarStep : public ::testing::Test {
protected:
    std::unique_ptr<Circuit> track = Testing::StadiumCircuit();
    RaceContext race{*track};
    // Id 0 makes this a human car, so the recovery of stuck automatic cars does not interfere with
    // the slow or standing cases.
    RaceCar car{race, 0, 0};
    float time = 10.0f;

    // A negative exact time means none is given, and Tick then works from the float time.
    void Step(bool deferProgress = true, double exact = -1.0) {
        time += Dt;
        car.Tick(Dt, time, exact, deferProgress);
    }
};

TEST_F(CarStep, SteerZeroKeepsYaw) {
    Place(car, 300.0f, 0.0f, 40.0f);
    car.throttle = 1.0f;
    for (int i = 0; i < 30; ++i) Step();
    EXPECT_NEAR(car.yaw, 0.0f, 1e-5f);
    EXPECT_NEAR(car.position.x, 0.0f, 1e-4f);
    EXPECT_GT(car.speed, 40.0f);
}

TEST_F(CarStep, YawRateTable) {
    // Full steer on a dry road. At 20 m/s the grip limit binds: DrivingGrip(v) / v (about 0.896 rad/s
    // against an unlimited 2.63). At 10 m/s the unlimited rate v / 3.5 tan(MaxSteer) = 1.478 rad/s stays
    // below the limit 1.723 rad/s and is not limited.
    struct Case {
        float speed;
        float steer;
        bool limited;
    };
    const Case cases[] = {
        {20.0f, 1.0f, true}, {20.0f, -1.0f, true}, {10.0f, 1.0f, false}, {30.0f, 0.1f, false}};
    for (const Case& c : cases) {
        Place(car, 300.0f, 0.0f, c.speed);
        car.steer = c.steer;
        car.throttle = car.brake = 0.0f;
        float yaw0 = car.yaw;
        Step();
        float rate = (car.yaw - yaw0) / Rad2Deg / Dt;
        // The speed is read after the step, because the turn is compared with the speed the step
        // ended on, not the one it began with.
        float v = car.speed;
        float unlimited = v / 3.5f * std::tan(c.steer * VehiclePhysics::MaxSteer(v) / Rad2Deg);
        // The divisor never falls below 5 m/s, which keeps the limit finite for a car close to
        // standstill.
        float limit = car.DrivingGrip(v) / std::max(std::fabs(v), 5.0f);
        float expected = c.limited ? std::copysign(limit, c.steer) : unlimited;
        EXPECT_NEAR(rate, expected, 1e-3f) << c.speed << " " << c.steer;
        // Confirms that each row really lies on the side of the limit it claims, so a change in
        // grip or steering cannot quietly turn a limited case into an unlimited one.
        EXPECT_EQ(std::fabs(unlimited) > limit, c.limited) << c.speed;
    }
    Place(car, 300.0f, 0.0f, 20.0f);
    EXPECT_NEAR(car.DrivingGrip(20.0f) / 20.0f, 0.896f, 1e-4f);
    EXPECT_NEAR(car.DrivingGrip(10.0f) / 10.0f, 1.723f, 1e-4f);
    EXPECT_NEAR(10.0f / 3.5f * std::tan(VehiclePhysics::MaxSteer(10.0f) / Rad2Deg), 1.478f, 1e-3f);
}

TEST_F(CarStep, AirborneCarNeitherTurnsNorDrives) {
    Place(car, 300.0f, 0.0f, 30.0f);
    car.VerticalSpeed = 2.0f;
    car.steer = 1.0f;
    car.throttle = 1.0f;
    float yaw0 = car.yaw;
    Step();
    EXPECT_FLOAT_EQ(car.yaw, yaw0);
    // In the air drag alone acts on the speed: full throttle adds nothing, and 30 m/s drops to
    // about 29.9925 in one step.
    EXPECT_NEAR(car.speed, 30.0f * std::exp(-0.015f * Dt), 1e-5f);
    // Rising at 2 m/s for 1/60 s gives about 0.033 m before gravity takes its share, hence the
    // lower bound.
    EXPECT_GT(car.ImpactHeight, 0.025f);
    EXPECT_NEAR(car.position.y, 0.1f + car.ImpactHeight, 1e-5f);
    // It comes back down and lands.
    for (int i = 0; i < 60; ++i) Step();
    EXPECT_FLOAT_EQ(car.ImpactHeight, 0.0f);
    EXPECT_FALSE(car.Airborne());
}

TEST_F(CarStep, PitLockedCarStandsButCountsProgress) {
    Place(car, 300.0f, 0.0f, 20.0f);
    car.pit.Phase = PitPhase::Selecting;
    car.throttle = 1.0f;
    // Progress is set back to 0 so that its return to the car's distance proves it was updated,
    // even though the car did not move.
    car.progress.previous = 0.0f;
    Vector3 at = car.position;
    Step(false);
    EXPECT_FLOAT_EQ(car.speed, 0.0f);
    EXPECT_EQ(car.position, at);
    EXPECT_FLOAT_EQ(car.throttle, 0.0f);
    EXPECT_NEAR(car.progress.previous, car.distance, 1e-4f);
}

TEST_F(CarStep, FinishedCarCoastsAlongTheLine) {
    Place(car, 300.0f, 0.0f, 20.0f);
    car.yaw = 8.0f;
    car.progress.finished = true;
    car.throttle = 1.0f;
    int laps = car.progress.laps;
    Step(false);
    // A finished car slows by 10 m/s each second, so one step takes 20 to about 19.83. It comes to
    // rest after about 2 s, well within the 200 steps below.
    EXPECT_NEAR(car.speed, 20.0f - 10.0f * Dt, 1e-5f);
    // The heading is brought from 8 degrees onto the track direction within a single step.
    EXPECT_NEAR(car.yaw, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(car.throttle, 0.0f);
    for (int i = 0; i < 200; ++i) Step(false);
    EXPECT_FLOAT_EQ(car.speed, 0.0f);
    EXPECT_EQ(car.progress.laps, laps);
}

TEST_F(CarStep, RetiredCarRollsOutAndWears) {
    struct Case {
        float lateral;
        float decel;
    };
    // Retired cars slow by 4 m/s each second on the road and by 7 off it; 10 m to the side is
    // beyond the road edge.
    const Case cases[] = {{0.0f, 4.0f}, {10.0f, 7.0f}};
    for (const Case& c : cases) {
        Place(car, 800.0f, c.lateral, 20.0f);  // outside the pit lane's paved surface
        car.retired = true;
        car.throttle = 1.0f;
        double worn = car.tyres.DistanceMeters;
        Step();
        EXPECT_NEAR(car.speed, 20.0f - c.decel * Dt, 1e-4f) << c.lateral;
        EXPECT_FLOAT_EQ(car.throttle, 0.0f);
        EXPECT_GT(car.tyres.DistanceMeters, worn);
        EXPECT_FALSE(car.pit.Locked());
        // The car is shared between the cases and Place does not clear this flag.
        car.retired = false;
    }
}

TEST_F(CarStep, StuckAutomaticCarIsRecoveredAfterFourSeconds) {
    RaceCar ai(race, 2, 2);
    Place(ai, 300.0f, 0.0f, 1.0f);
    float t = 10.0f;
    // 240 steps make exactly four seconds, which is not yet enough; the step after the loop goes
    // over the limit. The speed is forced back to 1 m/s before each Tick so that the car keeps
    // counting as stuck.
    for (int i = 0; i < 240; ++i) {
        ai.speed = 1.0f;
        t += Dt;
        ai.Tick(Dt, t, -1.0, true);
    }
    EXPECT_EQ(ai.resets, 0);
    ai.speed = 1.0f;
    ai.Tick(Dt, t + Dt, -1.0, true);
    EXPECT_EQ(ai.resets, 1);
    EXPECT_NEAR(ai.position.z, -38.0f, 1e-3f);

    // A human car is never put back.
    Place(car, 300.0f, 0.0f, 1.0f);
    for (int i = 0; i < 400; ++i) {
        car.speed = 1.0f;
        Step();
    }
    EXPECT_EQ(car.resets, 0);
}

TEST_F(CarStep, DeferredAndExactProgress) {
    car.Reset(3, TyreKind::Medium, 0);
    Place(car, -0.5f, 2.25f, 60.0f);
    // The car starts half a metre before the line and covers about 1 m in a step, so it crosses.
    // The deferred step must leave the start uncounted until UpdateProgress is called.
    car.progress.Reset(-0.5f, 3);
    Step(true);
    EXPECT_FALSE(car.progress.started);
    car.UpdateProgress(time);
    EXPECT_TRUE(car.progress.started);

    RaceCar a(race, 1, 1), b(race, 3, 3);
    for (RaceCar* r : {&a, &b}) {
        Place(*r, -0.5f, 2.25f, 60.0f);
        r->progress.Reset(-0.5f, 3);
    }
    a.Tick(Dt, 10.0f, -1.0, false);
    b.Tick(Dt, 10.0f, 10.0, false);
    ASSERT_TRUE(a.progress.started);
    ASSERT_TRUE(b.progress.started);
    // Car a has no exact time and car b gets one equal to the float time, so both must agree. Car
    // c below gets 20 with the same float time and starts its lap later, which shows that the
    // exact time takes precedence.
    EXPECT_DOUBLE_EQ(a.progress.lapStartedAt, b.progress.lapStartedAt);
    RaceCar c(race, 5, 5);
    Place(c, -0.5f, 2.25f, 60.0f);
    c.progress.Reset(-0.5f, 3);
    c.Tick(Dt, 10.0f, 20.0, false);
    EXPECT_GT(c.progress.lapStartedAt, a.progress.lapStartedAt);
}

TEST_F(CarStep, NoTunnellingThroughAThinWallAt90) {
    // The wall is 0.3 m thick with its near face at 399.85. At 90 m/s a step covers 1.5 m, so a
    // check of the end positions alone could miss it.
    race.world.solids.AddBox(track->Point(400.0f, 0.0f) + Vector3(0.0f, 1.0f, 0.0f), Vector3(30.0f, 2.0f, 0.3f),
                           engine::Quaternion::Identity(), "city facade");
    Place(car, 330.0f, 0.0f, 90.0f);
    car.throttle = 1.0f;
    int hits = 0;
    for (int i = 0; i < 120; ++i) {
        Step();
        // The nose reaches 2.845 m ahead of the position, less whatever the front has been
        // crushed. The bound below allows it 5 cm past the wall's face.
        float front = car.position.z + 0.085f + 2.76f - car.crush.Front;
        EXPECT_LE(front, 400.0f - 0.15f + 0.05f) << i;
        if (car.wallContact) hits++;
    }
    EXPECT_GT(hits, 0);
    EXPECT_GE(car.wallHits, 1);
    EXPECT_GT(car.collisions.Count, 0);
    EXPECT_TRUE(car.retired);  // 90 m/s = 324 km/h into a wall
}

}  // namespace
}  // namespace KagiroRacing

namespace KagiroRacing {
namespace {

class CarStepPit : public ::testing::Test {
protected:
    std::unique_ptr<Circuit> track = Testing::StadiumCircuit();
    RaceContext race{*track};
    RaceCar car{race, 0, 0};
};

TEST_F(CarStepPit, PitLaneFlagChangesOnlyOnTheRampsOrOutside) {
    struct Case {
        const char* name;
        float distance;
        float lateral;
        bool before;
        bool after;
    };
    const float L = track->Length();
    // Between the ramps the flag is kept whatever the lateral position. On the exit ramp the side
    // decides, 2 m clearing it and 24 m setting it, and outside the range it is cleared.
    const Case cases[] = {
        {"between the ramps keeps the flag", L - 100.0f, 2.0f, true, true},
        {"between the ramps keeps it off", L - 100.0f, 30.0f, false, false},
        {"exit ramp on the racing side clears it", 200.0f, 2.0f, true, false},
        {"exit ramp beyond the barrier sets it", 200.0f, 24.0f, false, true},
        {"outside the range clears it", 600.0f, 2.0f, true, false},
    };
    for (const Case& c : cases) {
        // Zero speed keeps the car at the distance under test, so the step changes the flag
        // without carrying the car into another zone.
        Testing::Place(car, c.distance, c.lateral, 0.0f);
        car.inPitLane = c.before;
        car.Tick(1.0f / 60.0f, 3.0f, -1.0, true);
        EXPECT_EQ(car.inPitLane, c.after) << c.name;
    }
}

TEST_F(CarStepPit, SuspensionClampsAnglesNotRates) {
    // One step at these rates would add 10 degrees of pitch and take 15 of roll, well past the
    // limits of 18 and 24. The angles stop there while the rates carry on.
    car.impactPitch = 17.9f;
    car.pitchSpeed = 600.0f;
    car.impactRoll = -23.9f;
    car.rollSpeed = -900.0f;
    car.VerticalSpeed = 3.0f;
    car.StepSuspension(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(car.impactPitch, 18.0f);
    EXPECT_FLOAT_EQ(car.impactRoll, -24.0f);
    EXPECT_GT(car.pitchSpeed, 500.0f);  // airborne: spring 0, damping 2
    EXPECT_LT(car.rollSpeed, -800.0f);
    // Landing scales the rates by 0.3.
    car.ImpactHeight = 0.001f;
    // Falling at 1 m/s covers about 17 mm in a step, more than the 1 mm left, so the car lands
    // within this call.
    car.VerticalSpeed = -1.0f;
    float rate = car.pitchSpeed;
    car.StepSuspension(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(car.ImpactHeight, 0.0f);
    EXPECT_FLOAT_EQ(car.VerticalSpeed, 0.0f);
    // The bound is strict because damping takes a little more off the rate besides the landing
    // factor of 0.3.
    EXPECT_LT(car.pitchSpeed, rate * 0.3f);
}

}  // namespace
}  // namespace KagiroRacing
