/*
 * Puts a faster AI car 80 m behind a slower one on a straight and steps both through the normal
 * field step until the faster one leads by more than 30 m or 20 s have passed. Contact is gathered
 * over the whole run, while the lead, wall hits and retirement are judged at the end. The cases
 * differ only in the lateral position of the slower car.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/ai_pilot.h"
#include "ai/elite_driving.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_step.h"
#include "tests/race/car_fixture.h"
#include "world/breakable_barriers.h"

namespace KagiroRacing::Testing {
namespace {

// Two AI cars on the stadium straight, the faster one behind; each keeps a fixed pace.
struct PassingCase {
    const char* name;
    float slowLateral;
};

class AIPassing : public ::testing::TestWithParam<PassingCase> {};

TEST_P(AIPassing, AFasterCarPassesASlowerOneWithoutContact) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    RaceCar fast(race, 1, -1), slow(race, 2, -1);
    std::vector<RaceCar*> cars{&fast, &slow};
    // The AI settings, paces and places are set after Reset, so the reset cannot overwrite them.
    for (RaceCar* car : cars) {
        AIPilot::Attach(*car);
        car->Reset(5, TyreKind::Soft, car->id);
        car->automatic = true;
        car->aiPhysics = true;
        car->aiTier = AITier::Professional;
    }
    fast.aiPace = 0.9f;
    slow.aiPace = 0.45f;
    Place(fast, 100.0f, 0.0f, 75.0f);
    Place(slow, 180.0f, GetParam().slowLateral, 41.0f);
    // Each car's lane equals its starting lateral position, so neither begins with a lane change
    // under way.
    fast.aiLane = 0.0f;
    slow.aiLane = GetParam().slowLateral;
    const float dt = 1.0f / 60.0f;
    PilotInputs pilots;
    StepClock clock;
    bool touched = false;
    float ahead = 0.0f;
    for (int step = 0; step < 60 * 20; ++step) {
        clock.Advance(dt);
        StepField(cars, race, StepPlan::Piloted(pilots), dt, clock);
        // Latched in each step, because a brief touch would no longer show in the state after the
        // loop.
        touched = touched || !fast.touching.empty() || fast.collisions.Count > 0;
        // Measured from the slower car to the faster one, so it is positive once the faster car
        // leads. Ending at 30 m keeps later driving out of the result.
        ahead = circuit->Delta(slow.distance, fast.distance);
        if (ahead > 30.0f) break;
    }
    EXPECT_GT(ahead, 30.0f) << "the faster car did not get by";
    EXPECT_FALSE(touched);
    EXPECT_EQ(fast.wallHits, 0);
    EXPECT_FALSE(fast.retired);
}

INSTANTIATE_TEST_SUITE_P(Lanes, AIPassing,
                         ::testing::Values(PassingCase{"centre", 0.0f}, PassingCase{"left", -2.0f},
                                           PassingCase{"right", 2.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace KagiroRacing::Testing
