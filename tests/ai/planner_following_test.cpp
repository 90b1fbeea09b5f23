#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ai/ai_local_planner.h"
#include "ai/ai_pilot.h"
#include "ai/timed_ai_pace.h"
#include "race/race_car.h"
#include "tests/ai/planner_fixture.h"
#include "tests/race/car_fixture.h"
#include "track/track_catalog.h"

namespace KagiroRacing::Testing {
namespace {

class PlannerFollowing : public PlannerFixture {};

// A car ahead in the lane caps the plan to the speed that stops closing on it 7 m behind, after the
// reaction time's closing distance: sqrt(its speed^2 + 2 B 0.65 (gap - 7 - R (speed - its speed))).
// Cars behind, in the pit lane, on another level or beside the lane do not. (The probe meets each car
// where it will be, so the lane stays clear of the car ahead over the horizon.)
TEST_F(PlannerFollowing, TheCarAheadIsFollowedSevenMetresBehindAfterTheReactionDistance) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    struct Case {
        const char* name;
        float speed;     // the planning car's, m/s
        float ahead;     // the other car's distance ahead, m
        float lateral;   // the other car's lateral offset, m
        float itsSpeed;  // m/s
        bool pitLane;
        float height;  // the other car raised, m
        bool capped;
    } cases[] = {
        {"a slower car ahead", 30.0f, 40.0f, 0.0f, 25.0f, false, 0.0f, true},
        {"a car ahead at the same speed", 30.0f, 25.0f, 0.0f, 30.0f, false, 0.0f, true},
        {"a slower car further ahead", 40.0f, 60.0f, 0.5f, 30.0f, false, 0.0f, true},
        {"a car behind", 30.0f, -20.0f, 0.0f, 25.0f, false, 0.0f, false},
        {"a car 2.7 m aside", 30.0f, 40.0f, 2.7f, 25.0f, false, 0.0f, true},
        {"a car 3.3 m aside", 30.0f, 40.0f, 3.3f, 25.0f, false, 0.0f, false},
        {"a car in the pit lane", 30.0f, 40.0f, 0.0f, 25.0f, true, 0.0f, false},
        {"a car on a bridge above", 30.0f, 40.0f, 0.0f, 25.0f, false, 3.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto car = MakeCar(race, 1, 100.0f, 0.0f, c.speed);
        auto other = MakeCar(race, 2, 100.0f + c.ahead, c.lateral, c.itsSpeed);
        other->inPitLane = c.pitLane;
        other->position.y += c.height;
        AILocalPlanner& planner = AIOf(*car).aiNavigation;
        planner.Reset(1);
        std::vector<RaceCar*> alone{car.get()};
        const float free = planner.Observe(*car, alone, 60.0f).limit;
        std::vector<RaceCar*> cars{car.get(), other.get()};
        const AILocalPlanner::Plan plan = planner.Observe(*car, cars, 60.0f);
        EXPECT_FLOAT_EQ(plan.lane, 0.0f);
        EXPECT_FALSE(plan.traffic);
        const float B = car->BrakingForce(), R = planner.ReactionSeconds();
        const float gap = std::max(0.0f, c.ahead - 7.0f - R * std::max(0.0f, c.speed - c.itsSpeed));
        const float follow = std::sqrt(c.itsSpeed * c.itsSpeed + 2.0f * B * 0.65f * gap);
        ASSERT_LT(follow, free - 1.0f);
        EXPECT_NEAR(plan.limit, c.capped ? follow : free, 1e-3f);
    }
}

// A clear lane that passes the car ahead 2.8 m or more to its side is not held behind it: the car keeps the
// speed of its lane, though the car ahead is within the 3.2 m it follows.
TEST_F(PlannerFollowing, AClearPassingLaneIsNotHeldBehindTheCarAhead) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    auto car = MakeCar(race, 1, 100.0f, 3.0f, 30.0f);
    auto stopped = MakeCar(race, 2, 140.0f, 0.0f, 0.0f);
    AILocalPlanner& planner = AIOf(*car).aiNavigation;
    planner.Reset(1);
    // The limit of the car's own lane, without the stopped car.
    std::vector<RaceCar*> alone{car.get()};
    float cost = 0.0f, free = 0.0f;
    planner.Path(*car, alone, 3.0f, AILocalPlanner::Horizon(30.0f), 60.0f, cost, free);
    std::vector<RaceCar*> cars{car.get(), stopped.get()};
    const AILocalPlanner::Plan plan = planner.Observe(*car, cars, 60.0f);
    EXPECT_FLOAT_EQ(plan.lane, 3.0f);
    EXPECT_FALSE(plan.traffic);
    const float B = car->BrakingForce(), R = planner.ReactionSeconds();
    ASSERT_LT(std::sqrt(2.0f * B * 0.65f * (40.0f - 7.0f - R * 30.0f)), free - 1.0f);
    EXPECT_NEAR(plan.limit, free, 1e-3f);
}

}  // namespace
}  // namespace KagiroRacing::Testing
