#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ai/ai_local_planner.h"
#include "ai/ai_pilot.h"
#include "ai/elite_driving.h"
#include "ai/timed_ai_pace.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "tests/race/car_fixture.h"
#include "track/track_catalog.h"
#include "world/breakable_barriers.h"

namespace KagiroRacing::Testing {
namespace {

using engine::Vector3;

// The probe of one lane (the planner's Path) on the stadium circuit, its rules recomputed step by step
// from the circuit: n = ceil(H / 6) steps of H / n, the lateral blended in by a smoothstep over
// clamp(0.95 speed, 27, 90) m.
class PlannerProbe : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& def : TrackCatalog::All()) TimedAIPace::Store(def.Id, std::nullopt);
    }
    void TearDown() override {
        for (auto& def : TrackCatalog::All()) TimedAIPace::Forget(def.Id);
    }
    std::unique_ptr<RaceCar> MakeCar(float d, float lateral, float speed) {
        auto car = std::make_unique<RaceCar>(race, 1, -1);
        car->Reset(5, TyreKind::Soft, 1);
        car->aiPhysics = true;
        car->aiTier = AITier::Professional;
        car->aiPace = 1.0f;
        Place(*car, d, lateral, speed);
        car->aiLane = lateral;
        AIOf(*car).aiNavigation.Reset(1);
        return car;
    }
    struct Step {
        float along, s, lat;
    };
    static std::vector<Step> Steps(const RaceCar& car, float lane, float H) {
        const int n = static_cast<int>(std::ceil(H / 6.0f));
        const float blend = std::clamp(0.95f * car.speed, 27.0f, 90.0f);
        std::vector<Step> steps;
        for (int i = 1; i <= n; ++i) {
            const float along = static_cast<float>(i) * H / static_cast<float>(n);
            const float t = std::clamp(along / blend, 0.0f, 1.0f);
            const float e = 3.0f * t * t - 2.0f * t * t * t;
            steps.push_back({along, car.distance + along, car.lateral + e * (lane - car.lateral)});
        }
        return steps;
    }

    // The lane's speed cap by the turn of each step and, off the road, by the off-road speed.
    float Limit(const RaceCar& car, float lane, float H, float t0) const {
        const AILocalPlanner& planner = AIOf(car).aiNavigation;
        const float speed = car.speed, B = car.BrakingForce(), R = planner.ReactionSeconds(), m = car.MotionScale();
        const float h = circuit->HalfWidth();
        const VehiclePhysics& vehicle = race.rules.vehicle;
        const float grip = car.tyres.Grip(race.weather.GripMultiplier);
        float limit = t0;
        Vector3 from = car.position, previous = car.Forward();
        for (const Step& step : Steps(car, lane, H)) {
            const bool off = std::fabs(step.lat) > h;
            const Vector3 P = circuit->Point(step.s, step.lat) + Vector3(0.0f, 0.1f, 0.0f);
            const Vector3 move = P - from;
            const float d = move.Magnitude();
            const Vector3 dir = Vector3(move.x, 0.0f, move.z).Normalized();
            // Turn: the bot grip's corner speed at the step's curvature, with the tyres' grip x 0.88.
            const float g = grip * (off ? vehicle.OffRoadGripMultiplier : 1.0f) * 0.88f;
            const float k = Vector3::Angle(previous, dir) * 0.017453292f / std::max(d, 3.0f);
            const float vc = std::sqrt(vehicle.BotMechanicalGrip * m * m * g /
                                       std::max(k - vehicle.BotAerodynamicGrip * g, 5e-4f));
            limit = std::min(limit, std::sqrt(vc * vc + 2.0f * B * 0.65f * std::max(0.0f, step.along - speed * R - 4.0f)));
            if (off) {
                // Off the road: the corner speed of the line lat metres beside the centre line, at most the
                // top speed x the off-road factor.
                const float kb = Vector3::SignedAngle(circuit->Direction(step.s - 3.0f),
                                                      circuit->Direction(step.s + 3.0f), Vector3::Up()) *
                                 0.017453292f / 6.0f;
                const float kp = std::fabs(kb / std::max(1.0f - step.lat * kb, 0.18f));
                const float go = grip * vehicle.OffRoadGripMultiplier;
                const float voff = std::min(std::sqrt(vehicle.BotMechanicalGrip * m * m * go /
                                                      std::max(kp - vehicle.BotAerodynamicGrip * go, 5e-4f)),
                                            car.EffectiveMaxSpeed() * vehicle.OffRoadMultiplier);
                const float vs = std::min({EliteDriving::BotTarget(*circuit, step.s) * car.aiPace * m, t0, voff});
                limit = std::min(limit, std::sqrt(vs * vs + 2.0f * B * 0.7f * std::max(0.0f, step.along - speed * R)));
            }
            from = P;
            previous = dir;
        }
        return limit;
    }

    std::unique_ptr<Circuit> circuit = StadiumCircuit("kagiro");
    RaceContext race{*circuit};
};

// A lane whose blend comes within the margin of a guardrail face (1.75 m on the road, 2.7 m off it) ends
// there: the probe reaches the step before. (This circuit's rails stand more than 1.75 m off the road.)
TEST_F(PlannerProbe, ALaneEndsTheRailMarginShortOfTheGuardrail) {
    auto car = MakeCar(100.0f, 0.0f, 30.0f);
    std::vector<RaceCar*> cars{car.get()};
    const AILocalPlanner& planner = AIOf(*car).aiNavigation;
    const float H = AILocalPlanner::Horizon(30.0f), h = circuit->HalfWidth();
    const BreakableBarriers& rails = race.world.barriers;
    const float right = rails.Edge(100.0f + H, 1, false), left = rails.Edge(100.0f + H, -1, false);
    int stopped = 0;
    for (float lane : {h, h + 2.5f, right - 2.0f, right - 1.0f, -left + 1.0f}) {
        SCOPED_TRACE(lane);
        const std::vector<Step> steps = Steps(*car, lane, H);
        float expected = H;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const int side = steps[i].lat < 0.0f ? -1 : 1;
            const bool off = std::fabs(steps[i].lat) > h;
            if (std::fabs(steps[i].lat) > rails.Edge(steps[i].s, side, false) - (off ? 2.7f : 1.75f)) {
                expected = static_cast<float>(i) * H / static_cast<float>(steps.size());
                stopped += 1;
                break;
            }
        }
        float cost = 0.0f, limit = 0.0f;
        EXPECT_NEAR(planner.Path(*car, cars, lane, H, 60.0f, cost, limit), expected, 1e-3f);
    }
    EXPECT_GE(stopped, 3);
}

// In a bend each step's turn caps the lane's speed: the corner speed of the bot grip at the step's
// curvature (turn / max(step, 3 m)) with the tyres' grip x 0.88, plus what braking at 0.65 B gains over
// the step's distance less the reaction distance and 4 m.
TEST_F(PlannerProbe, EachStepsTurnCapsTheLaneAtTheBotCornerSpeed) {
    for (float speed : {30.0f, 60.0f}) {
        SCOPED_TRACE(speed);
        // 20 m into the first bend (radius 100 m), on the centre line.
        const float straight = (circuit->Length() - 2.0f * 3.14159265f * 100.0f) * 0.5f;
        auto car = MakeCar(straight * 0.5f + 20.0f, 0.0f, speed);
        std::vector<RaceCar*> cars{car.get()};
        const AILocalPlanner& planner = AIOf(*car).aiNavigation;
        const float H = AILocalPlanner::Horizon(speed);
        const float expected = Limit(*car, 0.0f, H, 100.0f);
        ASSERT_LT(expected, 99.0f);
        float cost = 0.0f, limit = 0.0f;
        EXPECT_FLOAT_EQ(planner.Path(*car, cars, 0.0f, H, 100.0f, cost, limit), H);
        EXPECT_NEAR(limit, expected, 1e-3f * expected);
    }
}

// Off the road each step's speed is the lower of the envelope's and the off-road corner speed of the line
// lat metres beside the centre line (at most the car's top speed x the off-road factor), and the lane is
// capped at that speed plus what braking at 0.7 B gains over the step's distance less the reaction distance.
TEST_F(PlannerProbe, AnOffRoadLaneIsCappedAtTheOffRoadSpeed) {
    const float h = circuit->HalfWidth();
    // A car already off the road on the straight, keeping its lane: no turn, the off-road speed decides.
    const struct {
        float lane, speed;
    } cases[] = {{h + 2.5f, 8.0f}, {-h - 0.65f, 8.0f}, {h + 2.5f, 40.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lane);
        SCOPED_TRACE(c.speed);
        auto car = MakeCar(100.0f, c.lane, c.speed);
        std::vector<RaceCar*> cars{car.get()};
        const AILocalPlanner& planner = AIOf(*car).aiNavigation;
        const float H = AILocalPlanner::Horizon(c.speed);
        const float expected = Limit(*car, c.lane, H, 100.0f);
        ASSERT_LT(expected, 99.0f);
        float cost = 0.0f, limit = 0.0f;
        ASSERT_FLOAT_EQ(planner.Path(*car, cars, c.lane, H, 100.0f, cost, limit), H);
        EXPECT_NEAR(limit, expected, 1e-4f * expected);
    }
}

}  // namespace
}  // namespace KagiroRacing::Testing
