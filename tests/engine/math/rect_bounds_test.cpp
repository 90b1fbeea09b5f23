/*
 * Checks the edges, containment and overlap of 2D rectangles and 3D boxes. The two treat borders
 * differently: a rectangle leaves out its maximum edges and does not overlap one it merely
 * touches, whereas a box includes its whole surface. The box test grows one box in successive
 * steps, so its later expectations depend on the earlier calls.
 */
#include <gtest/gtest.h>

#include "engine/math/bounds.h"
#include "engine/math/rect.h"

namespace engine {
namespace {

TEST(RectTest, EdgesCentreAndContainment) {
    // The arguments are x, y, width and height, so the right edge is 10 + 100 = 110.
    Rect r(10, 20, 100, 50);
    EXPECT_EQ(r.XMin(), 10.0f);
    EXPECT_EQ(r.XMax(), 110.0f);
    EXPECT_EQ(r.YMin(), 20.0f);
    EXPECT_EQ(r.YMax(), 70.0f);
    EXPECT_EQ(r.Center(), Vector2(60, 45));
    EXPECT_EQ(Rect::MinMaxRect(10, 20, 110, 70), r);
    // The minimum edges are inside, the maximum edges are not.
    EXPECT_TRUE(r.Contains({10, 20}));
    EXPECT_TRUE(r.Contains({109.9f, 69.9f}));
    EXPECT_FALSE(r.Contains({110, 30}));
    EXPECT_FALSE(r.Contains({50, 70}));
    EXPECT_FALSE(r.Contains({9.9f, 30}));
    // A negative size extends backwards from the corner, here covering 5 to 10 and 15 to 20.
    EXPECT_TRUE(Rect(10, 20, -5, -5).Contains({7, 17}));
}

TEST(RectTest, Overlaps) {
    Rect r(0, 0, 10, 10);
    EXPECT_TRUE(r.Overlaps(Rect(5, 5, 10, 10)));
    EXPECT_TRUE(r.Overlaps(Rect(2, 2, 1, 1)));
    EXPECT_FALSE(r.Overlaps(Rect(10, 0, 5, 5)));
    EXPECT_FALSE(r.Overlaps(Rect(0, 11, 5, 5)));
}

TEST(BoundsTest, SizeEncapsulateContainsIntersects) {
    // The second triple holds half sizes, which is why the full size is 2 on each axis.
    Bounds b{{1, 2, 3}, {1, 1, 1}};
    EXPECT_EQ(b.Size(), Vector3(2, 2, 2));
    EXPECT_EQ(b.Min(), Vector3(0, 1, 2));
    EXPECT_EQ(b.Max(), Vector3(2, 3, 4));
    EXPECT_TRUE(b.Contains({2, 3, 4}));
    EXPECT_FALSE(b.Contains({2.01f, 3, 4}));

    // Only the sides that fall short move: x grows up to 5 and y down to 0, while z = 3 is already
    // inside.
    b.Encapsulate(Vector3(5, 0, 3));
    EXPECT_EQ(b.Min(), Vector3(0, 0, 2));
    EXPECT_EQ(b.Max(), Vector3(5, 3, 4));
    b.Encapsulate(Bounds::FromMinMax({-1, 1, 1}, {1, 10, 3}));
    EXPECT_EQ(b.Min(), Vector3(-1, 0, 1));
    EXPECT_EQ(b.Max(), Vector3(5, 10, 4));
    EXPECT_EQ(Bounds::FromCenterSize({0, 0, 0}, {2, 4, 6}).extents, Vector3(1, 2, 3));

    // For the distances below, (4, 5, 1) lies 3 beyond in x, 4 in y and level in z, giving 9 + 16
    // = 25.
    Bounds unit = Bounds::FromMinMax({0, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(unit.Intersects(Bounds::FromMinMax({0.5f, 0.5f, 0.5f}, {2, 2, 2})));
    EXPECT_TRUE(unit.Intersects(Bounds::FromMinMax({1, 0, 0}, {2, 1, 1})));
    EXPECT_FALSE(unit.Intersects(Bounds::FromMinMax({1.1f, 0, 0}, {2, 1, 1})));
    EXPECT_FALSE(unit.Intersects(Bounds::FromMinMax({0, 0, -3}, {1, 1, -0.1f})));

    // Squared distance to the nearest point of the box: 0 inside and on it, per axis beyond it.
    for (auto [point, expected] : {std::pair{Vector3(0.5f, 0.5f, 0.5f), 0.0f}, {Vector3(1, 1, 0), 0.0f},
                                   {Vector3(3, 0.5f, 0.5f), 4.0f}, {Vector3(-2, 0.5f, 0.5f), 4.0f},
                                   {Vector3(4, 5, 1), 25.0f}, {Vector3(-1, -1, -1), 3.0f}})
        EXPECT_FLOAT_EQ(unit.SqrDistance(point), expected) << point.x << "," << point.y << "," << point.z;
}

}  // namespace
}  // namespace engine
