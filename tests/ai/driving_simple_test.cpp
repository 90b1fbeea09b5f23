/*
 * Checks the steering and pedals the AI writes into a car placed by hand on a stadium circuit. A
 * pilot has to be attached before AI is asked for an input; Apply then puts that input on the car,
 * and the tests read the car's fields. Position and speed are set through Place just before the
 * call, so each expected value follows from numbers visible in the test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ai/ai_pilot.h"
#include "race/pit_stop.h"
#include "race/vehicle_physics.h"
#include "tests/race/car_fixture.h"

namespace KagiroRacing {
namespace {

using Testing::Place;

class SimpleDriver : public ::testing::Test {
protected:
    // Members initialise in this order and race dereferences track, so track has to stay first;
    // car needs race, and cars holds the address of car.
    std::unique_ptr<Circuit> track = Testing::StadiumCircuit();
    RaceContext race{*track};
    RaceCar car{race, 2, 2};
    std::vector<RaceCar*> cars{&car};

    void SetUp() override { AIPilot::Attach(car); }
};

TEST_F(SimpleDriver, OnTheLaneSteersStraight) {
    Place(car, 300.0f, 1.65f, 20.0f);
    car.AI(cars, 1.0f / 60.0f).Apply(car, 1.0f / 60.0f);
    EXPECT_NEAR(car.steer, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(car.aiLane, 1.65f);
    // Off the lane it steers back toward it (odd ids drive the left lane).
    RaceCar odd(race, 3, 3);
    AIPilot::Attach(odd);
    // This car sits 3.3 m to the right of its own lane at -1.65, so a negative steer is a turn to
    // the left.
    Place(odd, 300.0f, 1.65f, 20.0f);
    odd.AI(cars, 1.0f / 60.0f).Apply(odd, 1.0f / 60.0f);
    EXPECT_LT(odd.steer, 0.0f);
    EXPECT_FLOAT_EQ(odd.aiLane, -1.65f);
}

TEST_F(SimpleDriver, LookAheadDistance) {
    // The pure-pursuit angle shows the look-ahead: atan2(7x, L^2) with x the lateral error.
    const float cases[][2] = {{0.0f, 8.0f}, {10.0f, 12.0f}, {100.0f, 44.0f}};
    // Each row is a speed and its look-ahead. The first two fit 8 + 0.4 v (10 gives 12), which
    // would give 48 at 100, so the 44 in the last row shows the limit.
    for (const auto& c : cases) {
        Place(car, 300.0f, 0.65f, c[0]);
        car.AI(cars, 1.0f / 60.0f).Apply(car, 1.0f / 60.0f);
        float x = 1.0f;
        float lookAhead = c[1];
        // Car 2 aims for lane 1.65 and stands at 0.65, hence x = 1. At rest that is atan2(7, 65),
        // about 6.1 degrees, which is then taken as a share of the steering limit at that speed.
        float angle = std::atan2(7.0f * x, std::max(x * x + lookAhead * lookAhead, 8.0f)) * 57.29578f;
        EXPECT_NEAR(car.steer, std::clamp(angle / VehiclePhysics::MaxSteer(c[0]), -1.0f, 1.0f), 1e-4f)
            << c[0];
    }
}

TEST_F(SimpleDriver, PedalTable) {
    float target = track->TargetSpeed(300.0f);
    ASSERT_NEAR(target, 91.66667f, 1e-3f);
    car.tyres.Install(TyreKind::Soft);  // keeps the car's own top speed above the line's target
    struct Case {
        float over;
        float throttle;
        float brake;
    };
    // Up to a small excess the throttle stays open, then the car coasts, then it brakes by 0.14
    // per unit of excess: 5.0 gives 0.7, and 7.2 would give 1.008, so it is capped at 1.
    const Case cases[] = {{0.1f, 1.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.7f}, {7.2f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        Place(car, 300.0f, 1.65f, target + c.over);
        car.AI(cars, 1.0f / 60.0f).Apply(car, 1.0f / 60.0f);
        EXPECT_FLOAT_EQ(car.throttle, c.throttle) << c.over;
        EXPECT_NEAR(car.brake, c.brake, 1e-4f) << c.over;
        EXPECT_EQ(car.reverseHeld, c.brake > 0.0f) << c.over;
    }
}

TEST_F(SimpleDriver, DoneHeldOrPenalisedCarsGetNoInputs) {
    struct Case {
        const char* name;
        void (*set)(RaceCar&);
    };
    const Case cases[] = {
        {"finished", [](RaceCar& c) { c.progress.finished = true; }},
        {"retired", [](RaceCar& c) { c.retired = true; }},
        {"penalised", [](RaceCar& c) { c.crewPenaltyRemaining = 3.0f; }},
        {"pit-locked", [](RaceCar& c) { c.pit.Phase = PitPhase::Selecting; }},
    };
    for (const Case& c : cases) {
        RaceCar elite(race, 4, 4);
        AIPilot::Attach(elite);
        Place(elite, 300.0f, 0.0f, 30.0f);
        elite.aiTier = AITier::SuperProfessional;
        // Non-zero inputs are left on the car beforehand, so the zeros below must have been
        // written by this step and cannot be defaults.
        elite.throttle = elite.brake = elite.steer = 0.5f;
        elite.reverseHeld = true;
        c.set(elite);
        elite.AI(cars, 1.0f / 60.0f).Apply(elite, 1.0f / 60.0f);
        EXPECT_FLOAT_EQ(elite.throttle, 0.0f) << c.name;
        EXPECT_FLOAT_EQ(elite.brake, 0.0f) << c.name;
        EXPECT_FLOAT_EQ(elite.steer, 0.0f) << c.name;
        EXPECT_FALSE(elite.reverseHeld) << c.name;
    }
}

}  // namespace
}  // namespace KagiroRacing
