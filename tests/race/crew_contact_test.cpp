#include <gtest/gtest.h>

#include "car_fixture.h"
#include "race/crew_contact_rules.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;
using Testing::Place;
constexpr float Dt = 1.0f / 60.0f;

TEST(CrewContactRules, PenaltyTable) {
    const float cases[][2] = {{1.0f, 3.0f},  {2.0f, 3.0f},  {10.0f, 5.0f},  {11.0f, 6.0f},
                              {20.0f, 8.0f}, {30.0f, 8.0f}, {-10.0f, 5.0f}, {0.0f, 3.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(CrewContactRules::Penalty(c[0]), c[1]) << c[0];
}

class CrewContact : public ::testing::Test {
protected:
    std::unique_ptr<Circuit> track = Testing::StadiumCircuit();
    RaceContext race{*track};
    RaceCar car{race, 0, 0};
};

TEST_F(CrewContact, PenaltyRunsOutAndStrikesAccumulate) {
    car.PenalizeCrewContact(10.0f);
    EXPECT_EQ(car.CrewStrikes, 1);
    EXPECT_FLOAT_EQ(car.crewPenaltyRemaining, 5.0f);
    EXPECT_TRUE(car.CrewControlsLocked());
    // A shorter second strike counts but does not shorten or extend the penalty.
    car.PenalizeCrewContact(1.0f);
    EXPECT_EQ(car.CrewStrikes, 2);
    EXPECT_FLOAT_EQ(car.LastCrewPenalty, 3.0f);
    EXPECT_FLOAT_EQ(car.crewPenaltyRemaining, 5.0f);

    car.crewPenaltyRemaining = Dt;
    car.throttle = 1.0f;
    car.steer = 0.5f;
    EXPECT_TRUE(car.StepCrewPenalty(Dt));
    EXPECT_FLOAT_EQ(car.brake, 0.0f);
    EXPECT_FLOAT_EQ(car.throttle, 0.0f);
    EXPECT_NEAR(car.steer, 0.5f - 4.0f * Dt, 1e-6f);
    car.throttle = 1.0f;
    car.brake = 0.3f;
    EXPECT_FALSE(car.StepCrewPenalty(Dt));
    EXPECT_FLOAT_EQ(car.throttle, 1.0f);
    EXPECT_FLOAT_EQ(car.brake, 0.3f);
}

TEST_F(CrewContact, BrakeHeldWhileRunning) {
    car.PenalizeCrewContact(20.0f);
    EXPECT_TRUE(car.StepCrewPenalty(Dt));
    EXPECT_FLOAT_EQ(car.brake, 1.0f);
    EXPECT_NEAR(car.crewPenaltyRemaining, 8.0f - Dt, 1e-5f);
}

TEST_F(CrewContact, HeightLimitsOfHitAndSeparate) {
    Place(car, 100.0f, 0.0f);
    Vector3 feet = car.position;
    Vector3 n;
    EXPECT_TRUE(CrewContactRules::Hit(car, feet, n));
    EXPECT_FALSE(CrewContactRules::Hit(car, feet + Vector3(0.0f, 2.3f, 0.0f), n));
    EXPECT_FALSE(CrewContactRules::Hit(car, feet - Vector3(0.0f, 2.3f, 0.0f), n));

    // Beside the car, inside the widened box: pushed out along the overlap normal by depth + 0.035.
    Vector3 beside = car.position + Vector3(1.3f, 0.0f, 0.0f);
    Vector3 moved = CrewContactRules::Separate(car, beside, 0.18f);
    // Car half width 1.22, person half width 0.34 + 0.18: depth 1.22 + 0.52 - 1.3 = 0.44.
    EXPECT_NEAR(moved.x - beside.x, 0.44f + 0.035f, 1e-4f);
    EXPECT_NEAR(moved.z, beside.z, 1e-5f);
    // 2.4 m up passes the 2.5 m height gate, but the 1.46 m car box and the person box no longer
    // overlap vertically, so nothing moves; beyond 2.5 m the gate itself returns the feet.
    Vector3 high = beside + Vector3(0.0f, 2.4f, 0.0f);
    EXPECT_EQ(CrewContactRules::Separate(car, high, 0.18f), high);
    Vector3 far = beside + Vector3(0.0f, 2.6f, 0.0f);
    EXPECT_EQ(CrewContactRules::Separate(car, far, 0.18f), far);
    // A person standing low enough to overlap the box is pushed even 1 m below the reference point.
    Vector3 low = beside - Vector3(0.0f, 1.0f, 0.0f);
    EXPECT_GT(CrewContactRules::Separate(car, low, 0.18f).x, low.x);
}

TEST_F(CrewContact, SweptHitThroughAPerson) {
    Place(car, 100.0f, 0.0f, 90.0f);
    Vector3 feet = car.track->Point(105.0f, 0.0f);
    car.previousPosition = car.position;
    car.position = car.track->Point(112.0f, 0.0f);  // the whole car box passed the person in one step
    Vector3 n;
    ASSERT_TRUE(CrewContactRules::Hit(car, feet, n));
    EXPECT_NEAR(n.z, 1.0f, 1e-4f);
    car.previousPosition = car.track->Point(80.0f, 0.0f);
    car.position = car.track->Point(90.0f, 0.0f);
    EXPECT_FALSE(CrewContactRules::Hit(car, feet, n));
}

}  // namespace
}  // namespace KagiroRacing
