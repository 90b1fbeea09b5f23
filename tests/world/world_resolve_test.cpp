/*
 * Checks how ResolveSolids corrects a car that has run into solid boxes. Each test adds a box to
 * the race's world, places the car and passes the position its move started from; passing the
 * current position means no travel, which leaves only the push-out. The returned normal points
 * from the car into the wall.
 */
#include <gtest/gtest.h>

#include "race/race_car.h"
#include "race/race_context.h"
#include "tests/race/car_fixture.h"
#include "world/world_solids.h"

namespace KagiroRacing {
namespace {

using engine::Quaternion;
using engine::Vector3;
using Testing::Place;

class ResolveFixture : public ::testing::Test {
protected:
    // Declaration order matters: race is built from the track, car from race, and solids refers
    // into race.
    std::unique_ptr<Circuit> track = Testing::StadiumCircuit();
    RaceContext race{*track};
    RaceCar car{race, 1, 1};
    WorldSolids& solids = race.world.solids;
};

TEST_F(ResolveFixture, ObliqueHitStopsShortAndSlides) {
    solids.AddBox(Vector3(0, 1, 220), Vector3(40, 2, 1), Quaternion::Identity(), "wall");
    Place(car, 215.0f, 0.0f, 30.0f);
    Vector3 from = car.position;
    Vector3 move(1.0f, 0.0f, 3.0f);
    car.position = from + move;
    Vector3 n;
    ASSERT_TRUE(car.ResolveSolids(from, n));
    EXPECT_EQ(n, Vector3(0, 0, 1));
    // Fraction of the move made before contact: the wall face is at 219.5 and the car's front at
    // 217.845, so t = (1.655 - 0.015) / 3, about 0.547. The sideways metre survives almost whole,
    // 0.999, while z stops after about 1.637.
    float t = (219.5f - (215.0f + 0.085f + 2.76f) - 0.015f) / 3.0f;
    EXPECT_NEAR(car.position.z, from.z + 3.0f * (t - 0.001f), 1e-4f);
    EXPECT_NEAR(car.position.x, from.x + 1.0f * (t - 0.001f) + (1.0f - t) * 1.0f, 1e-4f);
}

TEST_F(ResolveFixture, FromThePositionOnlyPushesOut) {
    solids.AddBox(Vector3(0, 1, 220), Vector3(40, 2, 1), Quaternion::Identity(), "wall");
    Place(car, 217.0f, 0.0f);  // front at 219.845, 0.345 m into the wall
    Vector3 n;
    ASSERT_TRUE(car.ResolveSolids(car.position, n));
    EXPECT_EQ(n, Vector3(0, 0, 1));
    EXPECT_NEAR(car.position.z, 217.0f - 0.345f - 0.02f, 1e-4f);
    // The front is now at 212.845, well short of the face at 219.5.
    Place(car, 210.0f, 0.0f);
    EXPECT_FALSE(car.ResolveSolids(car.position, n));
    // Empty world: nothing to do.
    WorldSolids empty;
    ContactBody body = car.Body();
    EXPECT_FALSE(empty.Resolve(body, car.position - Vector3(0, 0, 1), n));
}

TEST_F(ResolveFixture, RoadSlabIsDrivenOverFromAboveOnly) {
    solids.AddBox(Vector3(0, 0.5f, 240), Vector3(20, 1, 40), Quaternion::Identity(), "concrete");
    ASSERT_TRUE(solids.roadSlabs[0]);
    struct Case {
        float below;
        bool stopped;
    };
    for (Case c : {Case{0.02f, false}, Case{0.04f, true}}) {
        Place(car, 215.0f, 0.0f, 30.0f);
        // The slab's top is at y = 1, so the tolerated step lies between 0.02 and 0.04.
        car.position.y = 1.0f - c.below;
        Vector3 from = car.position;
        car.position = from + Vector3(0, 0, 4.0f);  // front from 217.845 to 221.845, into the slab's side
        Vector3 n;
        bool touched = car.ResolveSolids(from, n);
        EXPECT_EQ(touched, c.stopped) << c.below;
        if (c.stopped)
            EXPECT_LT(car.position.z, from.z + 4.0f - 1.0f);
        else
            EXPECT_FLOAT_EQ(car.position.z, from.z + 4.0f);
    }
}

TEST_F(ResolveFixture, StartingInsideIsSeparatedByPushOut) {
    // The box spans x 0 to 1 and z 214.5 to 215.5, so it starts inside the car.
    solids.AddBox(Vector3(0.5f, 1, 215), Vector3(1, 2, 1), Quaternion::Identity());
    Place(car, 215.0f, 0.0f);
    Vector3 n;
    ASSERT_TRUE(car.ResolveSolids(car.position, n));
    Vector3 normal;
    float depth;
    EXPECT_FALSE(SolidBox::Overlap(car.Box(car.position), solids.boxes[0], normal, depth, 0.0f));
}

}  // namespace
}  // namespace KagiroRacing
