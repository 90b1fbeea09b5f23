#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ai/ai_pilot.h"
#include "ai/ai_driver_pace.h"
#include "ai/ai_local_planner.h"
#include "ai/timed_ai_pace.h"
#include "engine/math/quaternion.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "track/track_catalog.h"
#include "tests/ai/planner_fixture.h"
#include "tests/race/car_fixture.h"
#include "world/world_solids.h"

namespace KagiroRacing::Testing {
namespace {

TEST_F(PlannerFixture, ReactionTimesFollowTheGridNumber) {
    const float expected[] = {0.12f, 0.125f, 0.13f, 0.135f, 0.14f, 0.145f, 0.15f, 0.155f, 0.16f, 0.12f};
    AILocalPlanner planner;
    for (int id = 0; id < 10; ++id) {
        planner.Reset(id);
        EXPECT_NEAR(planner.ReactionSeconds(), expected[id], 1e-6f) << id;
    }
    EXPECT_FLOAT_EQ(AILocalPlanner::Horizon(0.0f), 65.0f);
    EXPECT_FLOAT_EQ(AILocalPlanner::Horizon(100.0f), 190.0f);
    EXPECT_FLOAT_EQ(AILocalPlanner::Horizon(40.0f), 107.0f);
}

TEST_F(PlannerFixture, APlanTakesEffectAfterTheReactionTimeAndNeverInItsOwnStep) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    for (int id : {0, 7}) {
        SCOPED_TRACE(id);
        auto car = MakeCar(race, id, 100.0f, 0.0f, 40.0f);
        std::vector<RaceCar*> cars{car.get()};
        AILocalPlanner& planner = AIOf(*car).aiNavigation;
        planner.Reset(id);
        const float dt = 1.0f / 60.0f;
        const float observedAt = dt;
        float previousClock = 0.0f;
        bool inForce = false;
        for (int step = 1; step <= 40 && !inForce; ++step) {
            float target = 60.0f, lane = 0.0f;
            planner.Drive(*car, cars, dt, target, lane);
            if (std::isfinite(planner.SpeedLimit())) {
                inForce = true;
                EXPECT_GE(planner.Clock(), observedAt + planner.ReactionSeconds());
                EXPECT_LT(previousClock, observedAt + planner.ReactionSeconds());
            }
            previousClock = planner.Clock();
        }
        EXPECT_TRUE(inForce);
        // From now on an observation every third step, with R / 0.05 plans pending (rounded down or
        // up): two or three for the 0.12 s reaction, three or four for 0.155 s.
        int decisions = planner.Decisions();
        const int fewest = static_cast<int>(planner.ReactionSeconds() / 0.05f);
        for (int step = 0; step < 300; ++step) {
            float target = 60.0f, lane = 0.0f;
            planner.Drive(*car, cars, dt, target, lane);
            EXPECT_GE(planner.Pending(), fewest);
            EXPECT_LE(planner.Pending(), fewest + 1);
        }
        EXPECT_NEAR(planner.Decisions() - decisions, 100, 1);
    }
    // Even with no reaction time the plan waits for the next step.
    auto car = MakeCar(race, 1, 100.0f, 0.0f, 40.0f);
    std::vector<RaceCar*> cars{car.get()};
    AIOf(*car).aiNavigation.SetReactionSeconds(0.0f);
    float target = 60.0f, lane = 0.0f;
    AIOf(*car).aiNavigation.Drive(*car, cars, 1.0f / 60.0f, target, lane);
    EXPECT_FALSE(std::isfinite(AIOf(*car).aiNavigation.SpeedLimit()));
    EXPECT_FLOAT_EQ(target, 60.0f);
    AIOf(*car).aiNavigation.Drive(*car, cars, 1.0f / 60.0f, target, lane);
    EXPECT_TRUE(std::isfinite(AIOf(*car).aiNavigation.SpeedLimit()));
}

TEST_F(PlannerFixture, EveryLaneBlockedStopsBeforeTheFarthestFreePoint) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    // A wall across the whole road, guardrail to guardrail, 50 m ahead.
    race.world.solids.AddBox(circuit->Point(150.0f, 0.0f), engine::Vector3(60.0f, 2.0f, 2.0f),
                             engine::Quaternion::Identity());
    auto car = MakeCar(race, 1, 100.0f, 0.0f, 20.0f);
    std::vector<RaceCar*> cars{car.get()};
    AILocalPlanner& planner = AIOf(*car).aiNavigation;
    planner.Reset(1);
    AILocalPlanner::Plan plan = planner.Observe(*car, cars, 60.0f);
    const float H = AILocalPlanner::Horizon(20.0f);
    float farthest = -1.0f;
    for (float l : {0.0f, -3.4f, 3.4f, 0.65f - 6.5f, 6.5f - 0.65f, -7.15f, 7.15f, -9.0f, 9.0f}) {
        float cost, limit;
        farthest = std::max(farthest, planner.Path(*car, cars, l, H, 60.0f, cost, limit));
    }
    float cost, limit;
    const float reach0 = planner.Path(*car, cars, 0.0f, H, 60.0f, cost, limit);
    ASSERT_LT(farthest, H - 0.1f);
    ASSERT_GT(farthest, 40.0f);
    const float B = car->BrakingForce(), R = planner.ReactionSeconds();
    const float expected = std::min(std::sqrt(2.0f * B * 0.65f * (farthest - 20.0f * R - 6.0f)),
                                    std::sqrt(2.0f * B * 0.7f * (reach0 - 20.0f * R - 5.0f)));
    EXPECT_NEAR(plan.limit, expected, 1e-3f);
    EXPECT_TRUE(plan.traffic);
}

TEST_F(PlannerFixture, StreetCircuitsNeverTryLanesNearTheWalls) {
    auto circuit = StadiumCircuit("monaco");  // half width 5.5: no lane beyond 3.9
    RaceContext race(*circuit);
    race.world.solids.AddBox(circuit->Point(150.0f, 0.0f), engine::Vector3(6.0f, 2.0f, 2.0f),
                             engine::Quaternion::Identity());
    auto car = MakeCar(race, 1, 100.0f, 0.0f, 20.0f);
    std::vector<RaceCar*> cars{car.get()};
    AIOf(*car).aiNavigation.Reset(1);
    AILocalPlanner::Plan plan = AIOf(*car).aiNavigation.Observe(*car, cars, 40.0f);
    // The lanes 4.85 m out would pass the box; on a street circuit they are not candidates.
    EXPECT_LE(std::fabs(plan.lane), 5.5f - 1.6f);
    float cost, limit;
    const float H = AILocalPlanner::Horizon(20.0f);
    EXPECT_GE(AIOf(*car).aiNavigation.Path(*car, cars, 4.85f, H, 40.0f, cost, limit), H);
    EXPECT_TRUE(plan.traffic);
    EXPECT_LT(plan.limit, 40.0f);
}

TEST_F(PlannerFixture, ShortcutModeHasHysteresisAndTheBendSignIsRightPositive) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    // The first bend turns right and begins 1294 m past the line.
    auto car = MakeCar(race, 1, 1300.0f, 0.0f, 30.0f);
    AIOf(*car).aiDriver = std::make_unique<AIDriverPace>(120.0f, AITier::Professional, 0, true);
    AILocalPlanner& planner = AIOf(*car).aiNavigation;
    const float bend = AILocalPlanner::Bend(*car);
    EXPECT_GT(bend, 0.0025f);
    EXPECT_NEAR(bend, 1.0f / 100.0f, 1e-3f);
    struct Case {
        bool inForce;
        float deficit;
        bool allowed;
    };
    const Case cases[] = {{false, 1.6f, true}, {false, 1.4f, false}, {true, 0.3f, true}, {true, 0.2f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deficit);
        planner.SetShortcut(c.inForce);
        AIOf(*car).aiDriver->ScheduleDeficit = c.deficit;
        EXPECT_EQ(planner.ShortcutsAllowed(*car, bend), c.allowed);
    }
    // On the straight there is no bend to cut.
    planner.SetShortcut(false);
    AIOf(*car).aiDriver->ScheduleDeficit = 5.0f;
    EXPECT_FALSE(planner.ShortcutsAllowed(*car, 0.0f));
    // In shortcut mode only inside (right, positive) off-road lanes are tried.
    std::vector<RaceCar*> cars{car.get()};
    for (int i = 0; i < 5; ++i) {
        AILocalPlanner::Plan plan = planner.Observe(*car, cars, 60.0f);
        EXPECT_GE(plan.lane, -6.5f);
    }
}

TEST_F(PlannerFixture, AStoppedCarBoxedInWithACarAlongsideMayGetGoing) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    struct Case {
        float ahead;
        float expectedLimit;
    };
    // A stopped car 5 m ahead and 2.8 m left blocks the lane the car is moving to (left) at once and
    // caps it to 0; within 5.8 m along it also counts as the car alongside.
    const Case cases[] = {{5.0f, 4.0f}, {6.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ahead);
        auto car = MakeCar(race, 1, 100.0f, 0.0f, 0.0f);
        auto other = MakeCar(race, 2, 100.0f + c.ahead, -2.8f, 0.0f);
        car->aiLane = -3.0f;
        std::vector<RaceCar*> cars{car.get(), other.get()};
        AIOf(*car).aiNavigation.Reset(1);
        AILocalPlanner::Plan plan = AIOf(*car).aiNavigation.Observe(*car, cars, 30.0f);
        EXPECT_TRUE(plan.traffic);
        EXPECT_GE(plan.lane, 0.0f);
        EXPECT_NEAR(plan.limit, c.expectedLimit, 1e-4f);
    }
}

TEST_F(PlannerFixture, OnAClearStraightTheCentreLaneWins) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    auto car = MakeCar(race, 1, 100.0f, 0.0f, 40.0f);
    std::vector<RaceCar*> cars{car.get()};
    AIOf(*car).aiNavigation.Reset(1);
    AILocalPlanner::Plan plan = AIOf(*car).aiNavigation.Observe(*car, cars, 60.0f);
    EXPECT_FLOAT_EQ(plan.lane, 0.0f);
    EXPECT_FALSE(plan.traffic);
    EXPECT_FALSE(plan.shortcut);
    // 3.4 m right the edge weight (0.16 per metre) outweighs the lane-change terms: back to the
    // centre. (A reading that the car keeps the 3.4 m lane does not follow from the score.)
    Place(*car, 100.0f, 3.4f, 40.0f);
    car->aiLane = 3.4f;
    plan = AIOf(*car).aiNavigation.Observe(*car, cars, 60.0f);
    EXPECT_LT(std::fabs(plan.lane), 3.4f);
}

}  // namespace
}  // namespace KagiroRacing::Testing
