/*
 * Applies single impacts of known speed and direction to a RaceCar and checks what follows in its
 * crush, sound events, damage grade, lost wheels, retirement and log lines. Speeds go in as m/s,
 * hence the divisions by 3.6. The fixture sets a car on the track with throttle and steering
 * applied and collects log lines through a listener. The last two tests follow a repair in the pit
 * box and the crossing of the finish line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "car_fixture.h"
#include "engine/core/log.h"
#include "track/pit_lane.h"
#include "race/pit_stop.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;
using Testing::Place;

class Impacts : public ::testing::Test {
protected:
    std::unique_ptr<Circuit> track = Testing::StadiumCircuit();
    RaceContext race{*track};
    RaceCar car{race, 3, 3};
    std::vector<std::string> lines;
    int listener = 0;

    void SetUp() override {
        // The callback captures this, so TearDown has to remove it, or later log output would
        // write into a destroyed fixture.
        listener = engine::Log::AddListener(
            [this](engine::LogLevel, std::string_view line) { lines.emplace_back(line); });
        Place(car, 900.0f, 0.0f, 60.0f);
        car.throttle = 1.0f;
        car.steer = 0.3f;
    }
    void TearDown() override { engine::Log::RemoveListener(listener); }
};

TEST_F(Impacts, SevereFrontLeftHitRetiresWithOneLostWheel) {
    float distance = car.distance;
    // Direction in the world = in the car frame here (heading +z, flat road).
    Vector3 dir = Vector3(-0.8f, 0.0f, 1.2f).Normalized();
    EXPECT_TRUE(car.ReceiveImpact(240.0f / 3.6f, dir, 33.5f));
    EXPECT_TRUE(car.retired);
    EXPECT_FLOAT_EQ(car.retiredAt, 33.5f);
    // lostWheels is a bit mask: 1 front left, 2 front right, 4 rear left, 8 rear right.
    EXPECT_EQ(car.lostWheels, 1);
    EXPECT_NEAR(car.retirementDistance, car.progress.RaceDistance(distance), 1e-4f);
    EXPECT_FLOAT_EQ(car.throttle, 0.0f);
    EXPECT_FLOAT_EQ(car.steer, 0.0f);
    EXPECT_EQ(car.damage.Grade, DamageGrade::Severe);
    EXPECT_EQ(car.collisions.Count, 1);
    EXPECT_GT(car.crush.Front, 0.0f);
    EXPECT_GT(car.crush.Left, 0.0f);
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 matches only at the start, so the rest of the line stays open.
    EXPECT_EQ(lines[0].rfind("COLLISION_DAMAGE slot=3 grade=Severe relativeKph=240", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("CAR_RETIRED slot=3 team=Mercedes impact=240.0km/h wheels=1 at=33.5", 0), 0u)
        << lines[1];
    // Retired: later impacts only crush.
    float rear = car.crush.Rear;
    // 100 m/s is 360 km/h, well into the severe range, yet a retired car returns false and records
    // no collision.
    EXPECT_FALSE(car.ReceiveImpact(100.0f, Vector3(0, 0, -1), 34.0f));
    EXPECT_GT(car.crush.Rear, rear);
    EXPECT_EQ(car.collisions.Count, 1);
}

TEST_F(Impacts, LostWheelsTable) {
    struct Case {
        Vector3 dir;
        int mask;
    };
    const Case cases[] = {{Vector3(0.1f, 0, 1.5f), 3},
                          {Vector3(0, 0, -1), 12},
                          {Vector3(0.5f, 0, -1), 8},
                          {Vector3(1, 0, 0.2f), 2}};
    for (const Case& c : cases) {
        // Each case needs a fresh car, since 250 km/h retires it and a retired car returns false
        // for later impacts.
        RaceCar other(race, 4, 4);
        Place(other, 900.0f, 0.0f, 60.0f);
        EXPECT_TRUE(other.ReceiveImpact(250.0f / 3.6f, c.dir.Normalized(), 10.0f));
        EXPECT_EQ(other.lostWheels, c.mask) << c.dir.x << "," << c.dir.z;
    }
    // The wheels follow the car's frame: the same world hit on a car heading -x is a right-side hit.
    RaceCar turned(race, 5, 5);
    Place(turned, 900.0f, 0.0f, 60.0f);
    turned.yaw = -90.0f;
    EXPECT_TRUE(turned.ReceiveImpact(250.0f / 3.6f, Vector3(0, 0, 1), 10.0f));
    EXPECT_EQ(turned.lostWheels, 2);
}

TEST_F(Impacts, MediumHitDamagesWithoutRetiring) {
    EXPECT_FALSE(car.ReceiveImpact(200.0f / 3.6f, Vector3(0, 0, 1), 5.0f));
    EXPECT_FALSE(car.retired);
    EXPECT_EQ(car.damage.Grade, DamageGrade::Medium);
    // The car's index of 1.07 is multiplied by the medium factor 0.85, giving 0.9095.
    EXPECT_NEAR(car.BasePerformanceIndex(), 1.07f * 0.85f, 1e-5f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("COLLISION_DAMAGE slot=3 grade=Medium", 0), 0u);
    // Below the light threshold: crush and sound only.
    EXPECT_FALSE(car.ReceiveImpact(100.0f / 3.6f, Vector3(0, 0, 1), 6.0f));
    // collisions counts impacts without a grade too, while damage.Hits leaves out this one, which
    // is under 160 km/h.
    EXPECT_EQ(car.collisions.Count, 2);
    EXPECT_EQ(car.damage.Hits, 1);
    EXPECT_EQ(lines.size(), 1u);
    // 0.3 m/s or less does not crush.
    float front = car.crush.Front;
    car.ReceiveImpact(0.3f, Vector3(0, 0, 1), 7.0f);
    EXPECT_FLOAT_EQ(car.crush.Front, front);
}

TEST_F(Impacts, FinishedCarCrushesButTakesNoDamage) {
    car.progress.finished = true;
    EXPECT_FALSE(car.ReceiveImpact(250.0f / 3.6f, Vector3(0, 0, 1), 5.0f));
    EXPECT_GT(car.crush.Front, 0.0f);
    EXPECT_EQ(car.collisions.Count, 0);
    EXPECT_EQ(car.collisions.Pending(), 0);
    EXPECT_EQ(car.damage.Grade, DamageGrade::None);
    EXPECT_FALSE(car.retired);
    EXPECT_TRUE(lines.empty());
}

TEST_F(Impacts, RepairInTheBoxRestoresTheBody) {
    car.ReceiveImpact(170.0f / 3.6f, Vector3(0, 0, 1), 5.0f);
    ASSERT_GT(car.crush.Front, 0.0f);
    Place(car, track->Pit().BoxDistance(car.teamId), track->Pit().BoxLateral(), 0.0f);
    car.inPitLane = true;
    car.pit.Phase = PitPhase::Selecting;
    ASSERT_TRUE(car.pit.ConfirmRepair(&car.damage));
    float t = 50.0f;
    // A light repair takes 1.8 s, about 108 ticks. The bound of 200 ticks, 3.3 s, ends the loop if
    // the lock does not clear.
    for (int i = 0; i < 200 && car.pit.Locked(); ++i) car.Tick(1.0f / 60.0f, t += 1.0f / 60.0f, -1.0, true);
    EXPECT_FALSE(car.pit.Locked());
    EXPECT_EQ(car.damage.Grade, DamageGrade::None);
    EXPECT_FLOAT_EQ(car.crush.Maximum(), 0.0f);
}

TEST_F(Impacts, UpdateProgressStoresTheFinish) {
    car.progress.Reset(-0.5f, 1);
    Place(car, -0.5f, 0.0f, 60.0f);
    // From 0.5 m before the line, this one tick must carry the car across and start the lap clock.
    car.Tick(1.0f / 60.0f, 1.0f, 1.0, false);
    ASSERT_TRUE(car.progress.started);
    double start = car.progress.lapStartedAt;
    // Drive the lap in steps of 30 m.
    for (float d = 30.0f; d <= track->Length() + 30.0f; d += 30.0f) {
        // The distance wraps at the track length, and the loop runs beyond it so that an update
        // crosses the line. Steps must stay short, since LapProgress counts no gate on a 36 m
        // jump.
        car.distance = d >= track->Length() ? d - track->Length() : d;
        car.UpdateProgress(1.0 + d / 60.0);
    }
    EXPECT_TRUE(car.progress.finished);
    EXPECT_GT(car.finishSeconds, start);
    // The finishing crossing also moves the lap start, so both finish times equal it, one as float
    // and one as double.
    EXPECT_FLOAT_EQ(car.finishTime, car.progress.lapStart);
    EXPECT_DOUBLE_EQ(car.finishSeconds, car.progress.lapStartedAt);
}

}  // namespace
}  // namespace KagiroRacing
