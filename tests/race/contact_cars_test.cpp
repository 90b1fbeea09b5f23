#include <gtest/gtest.h>

#include <cmath>

#include "car_fixture.h"
#include "race/pit_stop.h"
#include "world/world_solids.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;
using Testing::Place;
constexpr float Dt = 1.0f / 60.0f;

class CarContacts : public ::testing::Test {
protected:
    std::unique_ptr<Circuit> track = Testing::StadiumCircuit();
    RaceContext race{*track};
    RaceCar a{race, 1, 1};
    RaceCar b{race, 2, 2};
    std::vector<RaceCar*> cars{&a, &b};
    float time = 20.0f;

    // A moved this step from `from` to `to` along the straight; B stands at `at`.
    void Moving(float from, float to, float speed, float at) {
        Place(a, to, 0.0f, speed);
        a.motionStart = track->Point(from, 0.0f);
        a.motionTime = time;
        Place(b, at, 0.0f, 0.0f);
    }
};

TEST_F(CarContacts, OverlappingCarsArePushedApartHalfEach) {
    Place(a, 100.0f, 0.0f);
    Place(b, 105.0f, 0.0f);
    RaceCar::Collide(cars, time);
    // Overlap 5.52 - 5 = 0.52 along z, pushed by depth + 0.025 shared by weight.
    EXPECT_NEAR(a.position.z, 100.0f - 0.2725f, 1e-4f);
    EXPECT_NEAR(b.position.z, 105.0f + 0.2725f, 1e-4f);
    EXPECT_NEAR(a.position.x, 0.0f, 1e-5f);
    // No closing speed: the contact is registered but gives no impulse and no impact.
    EXPECT_EQ(a.touching.count(2), 1u);
    EXPECT_EQ(b.touching.count(1), 1u);
    EXPECT_FLOAT_EQ(a.contactResponse.remaining, 0.0f);
    EXPECT_EQ(a.collisions.Count, 0);
    EXPECT_TRUE(std::isnan(a.motionTime));
    EXPECT_NEAR(a.distance, 100.0f - 0.2725f, 1e-2f);
}

TEST_F(CarContacts, SweptCarStopsShortOfAHeldCar) {
    Moving(100.0f, 104.8f, 20.0f, 106.0f);
    b.pit.Phase = PitPhase::Selecting;
    Vector3 held = b.position;
    RaceCar::Collide(cars, time);
    EXPECT_EQ(b.position, held);
    // First contact at t = (6 - 5.52 - 0.015) / 4.8; the car ends 0.001 m short of it.
    float t = (6.0f - 5.52f - 0.015f) / 4.8f;
    EXPECT_NEAR(a.position.z, 100.0f + 4.8f * t - 0.001f, 1e-3f);
    // The moving car takes the full impact and the full impulse.
    EXPECT_NEAR(a.collisions.LastRelativeKph, 20.0f * 3.6f, 1e-3f);
    EXPECT_NEAR(a.contactResponse.PendingVelocity.z, -1.08f * 20.0f, 1e-3f);
    EXPECT_EQ(b.contactResponse.PendingVelocity, Vector3::Zero());
}

TEST_F(CarContacts, EqualMassesShareTheImpact) {
    Moving(100.0f, 104.8f, 20.0f, 106.0f);
    RaceCar::Collide(cars, time);
    EXPECT_NEAR(a.collisions.LastRelativeKph, 10.0f * 3.6f, 1e-3f);
    EXPECT_NEAR(b.collisions.LastRelativeKph, 10.0f * 3.6f, 1e-3f);
    EXPECT_NEAR(a.contactResponse.PendingVelocity.z, -0.54f * 20.0f, 1e-3f);
    EXPECT_NEAR(b.contactResponse.PendingVelocity.z, 0.54f * 20.0f, 1e-3f);
    // The sweep shares the separation by weight.
    float t = (6.0f - 5.52f - 0.015f) / 4.8f;
    float sep = (1.0f - t) * 4.8f + 0.001f;
    EXPECT_NEAR(a.position.z, 104.8f - sep * 0.5f, 1e-3f);
    EXPECT_NEAR(b.position.z, 106.0f + sep * 0.5f, 1e-3f);
}

TEST_F(CarContacts, NoTunnellingBetweenCarsAt90) {
    // 90 m/s relative: A's whole box passes B's within one step without the sweep.
    Moving(100.0f, 113.0f, 90.0f, 107.0f);
    RaceCar::Collide(cars, time);
    EXPECT_LT(a.position.z, b.position.z - 5.5f);
    EXPECT_GT(a.collisions.Count, 0);
}

TEST_F(CarContacts, OneImpactPerContactUntilSeparated) {
    for (int i = 0; i < 10; ++i) {
        // Closing again every step (the pushes of the last step are dropped).
        Place(a, 100.0f, 0.0f, 5.0f);
        Place(b, 105.0f, 0.0f, 0.0f);
        a.contactResponse.Reset();
        b.contactResponse.Reset();
        RaceCar::Collide(cars, time + i * Dt);
    }
    EXPECT_EQ(a.collisions.Count, 1);
    EXPECT_EQ(b.collisions.Count, 1);
    // Within the 0.18 m margin the pair is still remembered.
    Place(a, 100.0f, 0.0f, 0.0f);
    Place(b, 105.6f, 0.0f, 0.0f);
    RaceCar::Collide(cars, time);
    EXPECT_EQ(a.touching.count(2), 1u);
    Place(b, 105.8f, 0.0f, 0.0f);
    RaceCar::Collide(cars, time);
    EXPECT_EQ(a.touching.count(2), 0u);
    Place(a, 100.0f, 0.0f, 5.0f);
    Place(b, 105.0f, 0.0f, 0.0f);
    a.contactResponse.Reset();
    b.contactResponse.Reset();
    RaceCar::Collide(cars, time);
    EXPECT_EQ(a.collisions.Count, 2);
}

TEST_F(CarContacts, TwoHeldCarsNeverInteract) {
    Place(a, 100.0f, 0.0f);
    Place(b, 102.0f, 0.0f);
    a.pit.Phase = PitPhase::Selecting;
    b.pit.Phase = PitPhase::Servicing;
    Vector3 pa = a.position, pb = b.position;
    RaceCar::Collide(cars, time);
    EXPECT_EQ(a.position, pa);
    EXPECT_EQ(b.position, pb);
    EXPECT_TRUE(a.touching.empty());
}

TEST_F(CarContacts, PushOutIntoAWallIsResolved) {
    // B stands against a wall ahead; pushing it out of A must not leave it inside the wall.
    race.world.solids.AddBox(track->Point(109.0f, 0.0f) + Vector3(0.0f, 1.0f, 0.0f), Vector3(20.0f, 2.0f, 1.0f),
                           engine::Quaternion::Identity(), "wall");
    Place(a, 100.5f, 0.0f);
    Place(b, 105.5f, 0.0f);
    RaceCar::Collide(cars, time);
    float bFront = b.position.z + 0.085f + 2.76f;
    EXPECT_LE(bFront, 108.5f + 0.03f);
    Vector3 n;
    float depth;
    EXPECT_FALSE(
        SolidBox::Overlap(a.Box(a.position), b.Box(b.position), n, depth, 0.0f));
}

TEST(WallContact, WallImpulseAndNormals) {
    auto track = Testing::StadiumCircuit();
    RaceContext race(*track);
    RaceCar car(race, 0, 0);
    race.world.solids.AddBox(track->Point(200.0f, 0.0f) + Vector3(0.0f, 1.0f, 0.0f), Vector3(20.0f, 2.0f, 1.0f),
                           engine::Quaternion::Identity(), "wall");
    Place(car, 196.0f, 0.0f, 30.0f);
    Vector3 from = car.position;
    car.position = track->Point(197.5f, 0.0f);
    Vector3 n;
    ASSERT_TRUE(car.ResolveSolids(from, n));
    EXPECT_NEAR(n.z, 1.0f, 1e-5f);  // from the car into the solid
    car.WallImpulse(n, 1.0f, true);
    EXPECT_NEAR(car.contactResponse.PendingVelocity.z, -1.08f * 30.0f, 1e-3f);
    EXPECT_EQ(car.collisions.Count, 1);
    // Not fresh: no new impact. Closing already cancelled by the pending push: nothing more.
    car.WallImpulse(n, 1.1f, false);
    EXPECT_EQ(car.collisions.Count, 1);
    EXPECT_NEAR(car.contactResponse.PendingVelocity.z, -1.08f * 30.0f, 1e-3f);
    // The push is released through the car's velocity over 0.14 s.
    for (int i = 0; i < 9; ++i) car.AdvanceContact(Dt);
    EXPECT_NEAR(car.Velocity().z, 30.0f - 1.08f * 30.0f, 1e-3f);
}

}  // namespace
}  // namespace KagiroRacing
