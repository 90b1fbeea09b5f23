#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ai/ai_pilot.h"
#include "ai/ai_config.h"
#include "ai/ai_driver_pace.h"
#include "ai/elite_driving.h"
#include "ai/timed_ai_pace.h"
#include "engine/random/random.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "track/track_catalog.h"
#include "race/weather_system.h"
#include "tests/race/car_fixture.h"

namespace KagiroRacing::Testing {
namespace {

constexpr float BendCurvature = 0.0056f + 26.5f / 900.0f;  // gives an envelope of 30 m/s

// A stadium whose bends have the curvature above; the start line lies `lead` metres before the
// first bend's entry (so the envelope must wrap over the line).
std::unique_ptr<Circuit> BendCircuit(float lead) {
    const float length = TrackCatalog::Get("kagiro").Length;
    const int n = static_cast<int>(std::lround(length / 3.0f));
    auto points = StadiumPoints(length, n, 1.0f / BendCurvature);
    const float pi = 3.14159265358979f;
    const float straight = (length - 2.0f * pi / BendCurvature) * 0.5f;
    // The first bend begins straight / 2 past sample 0; rotate so it begins `lead` past it.
    int shift = static_cast<int>(std::lround((straight * 0.5f - lead) / (length / n)));
    std::vector<engine::Vector3> rotated(points.begin() + shift, points.end());
    rotated.insert(rotated.end(), points.begin(), points.begin() + shift);
    return Circuit::FromPoints("kagiro", rotated);
}

class PaceGuard : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& def : TrackCatalog::All()) TimedAIPace::Store(def.Id, std::nullopt);
    }
    void TearDown() override {
        for (auto& def : TrackCatalog::All()) TimedAIPace::Forget(def.Id);
    }
};

using SpeedEnvelope = PaceGuard;

TEST_F(SpeedEnvelope, StraightsAreCappedAndCornersArePreparedWithinTheBrakingLimit) {
    auto circuit = BendCircuit(400.0f);
    const auto& c = circuit->Curvatures();
    const float step = circuit->Step();
    // The bend sample that limits the approach most: its own cap is the 30 m/s of the curvature.
    int corner = -1;
    float best = 1e30f;
    for (int i = 0; i < circuit->Count() / 2; ++i) {
        float cap = std::min(std::sqrt(26.5f / std::max(c[i] - 0.0056f, 1e-4f)), 91.66667f);
        float key = cap * cap + 52.2f * step * static_cast<float>(i);
        if (cap < 50.0f && key < best) {
            best = key;
            corner = i;
        }
    }
    ASSERT_GT(corner, 0);
    const float d = step * static_cast<float>(corner);
    EXPECT_NEAR(EliteDriving::BotTarget(*circuit, d), 30.0f, 2.0f);  // the bend entry on a sampled line
    EXPECT_NEAR(EliteDriving::BotTarget(*circuit, d + 60.0f), 30.0f, 0.05f);  // deep in the bend
    // 100 m before it: sqrt(30^2 + 52.2 x 100).
    EXPECT_NEAR(
        EliteDriving::BotTarget(*circuit, d - 100.0f),
        std::sqrt(EliteDriving::BotTarget(*circuit, d) * EliteDriving::BotTarget(*circuit, d) + 5220.0f),
        0.05f);
    EXPECT_NEAR(EliteDriving::BotTarget(*circuit, d - 100.0f), 78.23f, 1.0f);
    // Far from any bend: the 330 km/h cap.
    EXPECT_FLOAT_EQ(EliteDriving::BotTarget(*circuit, d - 1200.0f), 91.66667f);
    // Interpolation between samples and wrapping of the distance.
    EXPECT_NEAR(EliteDriving::BotTarget(*circuit, d - 100.0f + circuit->Length()),
                EliteDriving::BotTarget(*circuit, d - 100.0f), 1e-4f);
}

TEST_F(SpeedEnvelope, TheCapWrapsAcrossTheStartLine) {
    auto circuit = BendCircuit(30.0f);
    const float before = circuit->Length() - 20.0f;  // 50 m before the bend, across the line
    float v = EliteDriving::BotTarget(*circuit, before);
    EXPECT_LT(v, 75.0f);
    EXPECT_GT(v, 30.0f);
}

TEST_F(SpeedEnvelope, ARebuiltCircuitGetsItsOwnEnvelope) {
    float straightA, straightB;
    {
        auto a = BendCircuit(400.0f);
        straightA = EliteDriving::BotTarget(*a, a->Length() - 10.0f);
    }
    // A different circuit, possibly at the same address.
    auto b = BendCircuit(30.0f);
    straightB = EliteDriving::BotTarget(*b, b->Length() - 10.0f);
    EXPECT_FLOAT_EQ(straightA, 91.66667f);
    EXPECT_LT(straightB, 75.0f);
}

TEST_F(PaceGuard, AssignGivesTiersBandsAndDrawsInTheFixedOrder) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    std::vector<std::unique_ptr<RaceCar>> owned;
    std::vector<RaceCar*> cars;
    for (int n = 0; n < 8; ++n) {
        owned.push_back(std::make_unique<RaceCar>(race, n, -1));
        cars.push_back(owned.back().get());
    }
    cars[0]->lateral = 1.25f;
    engine::Random random(42);
    EliteDriving::Assign(cars, 1, random, 0.0f);

    // Replay the draws: six shuffle draws for seven AI cars, then two per AI car in shuffled order.
    engine::Random replay(42);
    std::vector<RaceCar*> order(cars.begin() + 1, cars.end());
    for (int n = 7; n > 1;) {
        int k = replay.Next(n);
        n--;
        std::swap(order[n], order[k]);
    }
    const float targets[] = {95.0f, 95.0f, 107.5f, 107.5f, 107.5f, 120.0f, 120.0f};
    int super = 0;
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        RaceCar& car = *order[i];
        replay.Next();  // the pace record's seed
        int pitSeed = replay.Next();
        EXPECT_TRUE(car.aiPhysics);
        EXPECT_EQ(car.aiTier, i < 3 ? AITier::SuperProfessional : AITier::Professional);
        ASSERT_TRUE(AIOf(car).aiDriver);
        EXPECT_FLOAT_EQ(AIOf(car).aiDriver->BaselineSeconds, targets[i]);
        EXPECT_FLOAT_EQ(car.aiPace, TimedAIPace::Pace("kagiro", targets[i]));
        EXPECT_EQ(car.tyres.Kind, TyreKind::Soft);
        // The pit strategy's own generator was seeded with the second draw.
        engine::Random pit(static_cast<uint64_t>(static_cast<int64_t>(pitSeed)));
        EXPECT_EQ(AIOf(car).aiPit.nextLap, pit.Range(2, 5));
        if (car.aiTier == AITier::SuperProfessional) super++;
    }
    EXPECT_EQ(super, 3);
    EXPECT_EQ(random.NextUInt(), replay.NextUInt());

    RaceCar& human = *cars[0];
    EXPECT_EQ(human.aiTier, AITier::None);
    EXPECT_FLOAT_EQ(human.aiPace, 1.0f);
    EXPECT_FLOAT_EQ(human.aiPerformance, 1.0f);
    EXPECT_FALSE(AIOf(human).aiDriver);
    EXPECT_FALSE(human.aiPhysics);
    EXPECT_FLOAT_EQ(human.aiLane, 1.25f);
}

TEST_F(PaceGuard, FourAICarsFillTheFasterBandsFirst) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    std::vector<std::unique_ptr<RaceCar>> owned;
    std::vector<RaceCar*> cars;
    for (int n = 0; n < 5; ++n) {
        owned.push_back(std::make_unique<RaceCar>(race, n, -1));
        cars.push_back(owned.back().get());
    }
    engine::Random random(3);
    EliteDriving::Assign(cars, 1, random, 0.0f);
    int band0 = 0, band1 = 0;
    for (RaceCar* car : cars) {
        if (!AIOf(*car).aiDriver) continue;
        if (AIOf(*car).aiDriver->BaselineSeconds == 95.0f) band0++;
        if (AIOf(*car).aiDriver->BaselineSeconds == 107.5f) band1++;
    }
    EXPECT_EQ(band0, 2);
    EXPECT_EQ(band1, 2);
}

TEST_F(PaceGuard, PaceSlewsAtMostPointZeroThreeFivePerSecondAfterARainJump) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    RaceCar car(race, 1, -1);
    car.Reset(5, TyreKind::Medium, 1);
    std::vector<RaceCar*> cars{&car};
    car.aiPhysics = true;
    car.aiTier = AITier::Professional;
    AIOf(car).aiDriver = std::make_unique<AIDriverPace>(100.0f, AITier::Professional, 0, true);
    car.aiPace = TimedAIPace::Pace("kagiro", 100.0f);
    const float dry = car.aiPace;
    race.weather.IsRaining = true;
    const float wanted = TimedAIPace::Pace("kagiro", 102.0f);
    float previous = car.aiPace;
    for (int i = 0; i < 120; ++i) {
        EliteDriving::UpdatePace(cars, 1.0f / 60.0f);
        EXPECT_LE(std::fabs(car.aiPace - previous), 0.035f / 60.0f + 1e-6f);
        previous = car.aiPace;
    }
    EXPECT_NEAR(car.aiPace, std::max(wanted, dry - 0.07f), 1e-4f);
    for (int i = 0; i < 600; ++i) EliteDriving::UpdatePace(cars, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(car.aiPace, wanted);
}

// Traffic geometries on the stadium straight: the car at 100 m, 50 m/s; the slower car ahead.
TEST(AITraffic, LeadersCapsAndPassingSides) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    struct Case {
        const char* name;
        float gap, otherLateral;
        bool capped;
    };
    const Case cases[] = {
        {"4 m behind, 2.5 m aside: already beside it", 4.0f, 2.5f, false},
        {"20 m behind, same lane", 20.0f, 0.0f, true},
        {"3 m aside: no leader", 20.0f, 3.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceCar car(race, 1, -1), other(race, 2, -1);
        Place(car, 100.0f, 0.0f, 50.0f);
        Place(other, 100.0f + c.gap, c.otherLateral, 30.0f);
        std::vector<RaceCar*> cars{&car, &other};
        float target = 80.0f, lane = 0.0f;
        EliteDriving::Traffic(car, cars, target, lane);
        if (c.capped) {
            float B = car.BrakingForce();
            float f =
                std::sqrt(30.0f * 30.0f + 2.0f * B * 0.75f * std::max(0.0f, c.gap - 6.0f - 0.2f * 20.0f));
            EXPECT_NEAR(target, f, 0.05f);
            EXPECT_NEAR(std::fabs(lane), 3.1f, 0.05f);  // a passing side was chosen
        } else {
            EXPECT_FLOAT_EQ(target, 80.0f);
        }
    }
}

TEST(AITraffic, NoSwervingTowardACarAlongside) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    RaceCar car(race, 1, -1), beside(race, 2, -1);
    Place(car, 100.0f, 0.0f, 50.0f);
    Place(beside, 103.0f, 2.6f, 60.0f);  // within 10 m along, more than 2.3 m aside, faster
    std::vector<RaceCar*> cars{&car, &beside};
    car.aiLane = -0.4f;
    float target = 80.0f, lane = 2.0f;
    EliteDriving::Traffic(car, cars, target, lane);
    EXPECT_FLOAT_EQ(lane, -0.4f);  // keeps its present lane instead of the one proposed
    EXPECT_FLOAT_EQ(target, 80.0f);
    // In the pit lane the other car does not count.
    beside.inPitLane = true;
    lane = 2.0f;
    EliteDriving::Traffic(car, cars, target, lane);
    EXPECT_FLOAT_EQ(lane, 2.0f);
}

TEST(AITraffic, APassingSideAtTheRoadEdgeIsNotOffered) {
    auto circuit = StadiumCircuit("kagiro");  // half width 6.5: sides clamp to +-3.8
    RaceContext race(*circuit);
    RaceCar car(race, 1, -1), other(race, 2, -1);
    // Leader 2 m right of centre: its right side 5.1 clamps to 3.8, only 1.8 m from its line.
    Place(car, 100.0f, 2.0f, 50.0f);
    Place(other, 120.0f, 2.0f, 30.0f);
    std::vector<RaceCar*> cars{&car, &other};
    car.aiLane = 2.0f;
    float target = 80.0f, lane = 0.0f;
    EliteDriving::Traffic(car, cars, target, lane);
    EXPECT_NEAR(lane, 2.0f - 3.1f, 1e-4f);
    // With the left side taken by a third car, no side is free: the lane is left as it was.
    RaceCar third(race, 3, -1);
    Place(third, 110.0f, -1.2f, 30.0f);
    cars.push_back(&third);
    lane = 0.5f;
    target = 80.0f;
    EliteDriving::Traffic(car, cars, target, lane);
    EXPECT_FLOAT_EQ(lane, 0.5f);
}

TEST(AIDrive, PedalsAndSteeringFollowTheTargetAndTheLane) {
    auto circuit = StadiumCircuit("kagiro");
    RaceContext race(*circuit);
    RaceCar car(race, 1, -1);
    car.Reset(5, TyreKind::Medium, 1);
    car.aiPhysics = true;
    car.aiTier = AITier::Professional;
    car.aiPace = 0.5f;  // envelope 91.67 on the straight -> target 45.8
    std::vector<RaceCar*> cars{&car};
    Place(car, 300.0f, 0.0f, 60.0f);
    CarInput input = EliteDriving::Drive(car, cars, 1.0f / 60.0f);
    EXPECT_TRUE(input.direct);
    EXPECT_FLOAT_EQ(input.throttle, 0.0f);
    EXPECT_FLOAT_EQ(input.brake, 1.0f);  // (60 - 45.8) x 0.65 clamps to 1
    EXPECT_TRUE(input.reverseHeld);
    // The pilot only answers: the car's controls are written by the step.
    EXPECT_FLOAT_EQ(car.brake, 0.0f);
    Place(car, 300.0f, 2.0f, 30.0f);
    car.aiLane = 2.0f;
    input = EliteDriving::Drive(car, cars, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(input.throttle, 1.0f);
    EXPECT_FLOAT_EQ(input.brake, 0.0f);
    // The first plan is not due yet: the lane goes back toward 0 at 5 m/s, steering left.
    EXPECT_NEAR(car.aiLane, 2.0f - 5.0f / 60.0f, 1e-5f);
    EXPECT_LT(input.steering, 0.0f);
}

}  // namespace
}  // namespace KagiroRacing::Testing
