/*
 * Checks how crew members find their way, from the space around one car up to the gates in the pit
 * wall. PitCrewRoute works on flat points relative to a car and goes round its rectangle.
 * PitWalkRoute plans around solid boxes and asks a caller's test whether each edge may be walked.
 * PitAccess supplies the wall's rules: where the gates open, whether a step may be taken, and
 * which point to head for next.
 */
#include <gtest/gtest.h>

#include "tests/crew/crew_fixture.h"
#include "track/pit_access.h"
#include "world/solid_box.h"

namespace KagiroRacing::Testing {
namespace {

using engine::Quaternion;
using engine::Vector3;

TEST(PitCrewRouteTest, GoesAroundTheCarThroughTheNearCorner) {
    PitCrewRoute route;
    ASSERT_TRUE(route.Build(Vector3(0.0f, 0.0f, 6.0f), PitCrewRoute::Work(2), 1.64f, 3.22f));
    ASSERT_EQ(route.count, 3);
    // The corner point keeps clear of the 1.64 by 3.22 rectangle: 0.46 m out from the side gives
    // 2.10, and 0.48 m beyond the end gives 3.70. The first leg is then the root of 2.10² + 2.30²,
    // or 3.1145 m.
    EXPECT_NEAR(route.points[1].x, -2.10f, 1e-5f);
    EXPECT_NEAR(route.points[1].z, 3.70f, 1e-5f);
    EXPECT_NEAR(route.Length(), 3.1145f + 5.1219f, 1e-3f);
    // Distances before the start or past the end are held at the end points, so a walker that
    // overshoots stays on its goal.
    EXPECT_EQ(route.At(-1.0f), route.points[0]);
    EXPECT_EQ(route.At(route.Length() + 1.0f), route.points[2]);
    // A free straight line gives two points.
    ASSERT_TRUE(route.Build(Vector3(-3.0f, 0.0f, 6.0f), PitCrewRoute::Work(0), 1.64f, 3.22f));
    EXPECT_EQ(route.count, 2);
    EXPECT_EQ(PitCrewRoute::Work(4), Vector3(1.96f, 0.0f, 2.8f));
    // Index 9 lies past the six roles and still gives a usable spot, the mirror image of role 4's
    // at the other end of the car.
    EXPECT_EQ(PitCrewRoute::Work(9), Vector3(1.96f, 0.0f, -2.8f));
}

TEST(PitCrewRouteTest, BlockedOnlyThroughTheOpenRectangle) {
    struct Case {
        Vector3 a, b;
        bool blocked;
    };
    const float w = 1.64f, l = 3.22f;
    // Touching the border does not block. The corner case passes through (1.64, 3.22) at its
    // midpoint: before it the line is beyond the end, after it beyond the side, so it never enters
    // the rectangle.
    const Case cases[] = {
        {{w, 0, -5}, {w, 0, 5}, false},                 // along the side
        {{0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, true},       // a point inside
        {{w, 0, 0}, {w, 0, 0}, false},                  // a point on the border
        {{w - 1, 0, l + 1}, {w + 1, 0, l - 1}, false},  // through the corner only
        {{-3, 0, 0}, {3, 0, 0}, true},
        {{-3, 0, 4}, {3, 0, 4}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(PitCrewRoute::Blocked(c.a, c.b, w, l), c.blocked);
}

TEST(PitWalkRouteTest, PlansAroundBoxesAndLeavesTheBoxItStartsIn) {
    PitWalkRoute route;
    // Accepts every edge, so only the boxes shape the routes that use it.
    auto open = [](Vector3, Vector3) { return true; };
    const std::vector<SolidBox> none;
    ASSERT_TRUE(route.Build(Vector3(0, 0, 0), Vector3(0, 3, 10), none, open));
    ASSERT_EQ(route.path.size(), 2u);
    EXPECT_EQ(route.path[1], Vector3(0, 0, 10));  // the end at the start's height
    EXPECT_EQ(route.At(-1.0f), route.path.front());
    EXPECT_EQ(route.At(route.Length() + 1.0f), route.path.back());

    const std::vector<SolidBox> wall = {
        SolidBox::Make(Vector3(0, 0, 5), Vector3(4, 2, 1), Quaternion::Identity())};
    ASSERT_TRUE(route.Build(Vector3(0, 0, 0), Vector3(0, 0, 10), wall, open));
    // Start, two corners on one side of the wall, then the end.
    EXPECT_EQ(route.path.size(), 4u);
    for (size_t k = 1; k < route.path.size(); ++k)
        EXPECT_FALSE(PitWalkRoute::Blocked(wall[0], route.path[k - 1], route.path[k]));
    // Standing inside: out and around, never through.
    ASSERT_TRUE(route.Build(Vector3(0.5f, 0, 5), Vector3(0, 0, 10), wall, open));
    // At least one point must lie between start and end, as a direct line would cut through the
    // box the walker stands in.
    EXPECT_GE(route.path.size(), 3u);
    // The gate test refuses every edge: no route.
    EXPECT_FALSE(
        route.Build(Vector3(0, 0, 0), Vector3(0, 0, 10), none, [](Vector3, Vector3) { return false; }));
    // The path of the earlier successful build must not survive a failed one, or a walker could
    // follow a route that was refused.
    EXPECT_TRUE(route.path.empty());
}

TEST(PitAccessTest, GateRulesOnTheWall) {
    CrewWorld w;
    const Circuit& c = *w.circuit;
    const float gate = PitAccess::Gate(c, 2);
    const float wall = w.Pit().Barrier();
    EXPECT_FLOAT_EQ(gate, w.Pit().BoxDistance(2) + 13.4f);
    // The opening reaches 4.2 m to each side of the gate's middle for a walker of zero radius.
    EXPECT_TRUE(PitAccess::Opening(c, gate + 4.19f, 0.0f));
    EXPECT_TRUE(PitAccess::Opening(c, gate - 4.19f, 0.0f));
    EXPECT_FALSE(PitAccess::Opening(c, gate + 4.2001f, 0.0f));
    EXPECT_FALSE(PitAccess::Opening(c, gate - 4.2001f, 0.0f));
    // Past the pit exit there is no gate to report, yet Clear lets people cross there, as the last
    // case below shows.
    EXPECT_FALSE(PitAccess::Opening(c, w.Pit().Exit() + 50.0f, 0.0f));
    // Negative values of fromWall lie on the lane side and positive ones beyond the wall, so a
    // step from -0.3 to 0.3 crosses it.
    auto at = [&](float s, float fromWall) { return c.Point(s, wall + fromWall); };
    struct Case {
        const char* name;
        Vector3 from, to;
        float radius;
        bool clear;
    };
    // Crossing needs the walker's radius plus 0.15 m inside the opening. A lone walker has 4.2 -
    // 0.42 - 0.15 = 3.63 m either way, a stretcher 4.2 - 2.15 - 0.15 = 1.90 m. Close to a closed
    // stretch of wall a step may lead away but not nearer; otherwise somebody already inside that
    // band could not get out of it.
    const Case cases[] = {
        {"lone walker at +3.62", at(gate + 3.62f, -0.3f), at(gate + 3.62f, 0.3f), 0.42f, true},
        {"lone walker at +3.64", at(gate + 3.64f, -0.3f), at(gate + 3.64f, 0.3f), 0.42f, false},
        {"stretcher at +1.89", at(gate + 1.89f, -0.3f), at(gate + 1.89f, 0.3f), 2.15f, true},
        {"stretcher at +1.91", at(gate + 1.91f, -0.3f), at(gate + 1.91f, 0.3f), 2.15f, false},
        {"into the band, away", at(gate + 20.0f, -0.2f), at(gate + 20.0f, -0.4f), 0.42f, true},
        {"into the band, closer", at(gate + 20.0f, -0.4f), at(gate + 20.0f, -0.2f), 0.42f, false},
        {"outside the band", at(gate + 20.0f, -0.8f), at(gate + 20.0f, -0.6f), 0.42f, true},
        {"to outside the pit range", at(w.Pit().Exit() + 60.0f, -0.3f), at(w.Pit().Exit() + 60.0f, 0.3f),
         0.42f, true},
    };
    for (const Case& k : cases) EXPECT_EQ(PitAccess::Clear(c, k.from, k.to, k.radius), k.clear) << k.name;
}

TEST(PitAccessTest, WaypointLeadsThroughTheGateWithTheSmallestDetour) {
    CrewWorld w;
    const Circuit& c = *w.circuit;
    const float wall = w.Pit().Barrier();
    const float r = 0.42f;
    // Same side: straight to the target.
    const Vector3 target = c.Point(PitAccess::Gate(c, 1) + 3.0f, wall + 5.0f);
    // With no wall to cross, the target itself comes back unchanged, so the exact comparison
    // holds.
    EXPECT_EQ(PitAccess::Waypoint(c, c.Point(PitAccess::Gate(c, 1), wall + 2.0f), target, r), target);
    // From the lane side: first in front of the gate, then through it.
    const Vector3 from = c.Point(PitAccess::Gate(c, 1) - 6.0f, wall - 3.0f);
    // The stop before the gate is the walker's radius plus 0.6 m from the wall, 1.02 m here. The
    // same distance on the far side is the next goal once the walker stands in front of the gate.
    EXPECT_NEAR((PitAccess::Waypoint(c, from, target, r) - PitAccess::Point(c, 1, -(r + 0.6f))).Magnitude(),
                0.0f, 1e-3f);
    const Vector3 inFront = c.Point(PitAccess::Gate(c, 1) + 0.2f, wall - 1.0f);
    EXPECT_NEAR((PitAccess::Waypoint(c, inFront, target, r) - PitAccess::Point(c, 1, r + 0.6f)).Magnitude(),
                0.0f, 1e-3f);
    // The smallest sum of along-track distances wins, not the gate nearest to the walker: a walker 1 m
    // past gate 5 going to a room 30 m further on, 4 m beyond gate 2.
    const float g5 = PitAccess::Gate(c, 5);
    // The distances in the comparison rest on this spacing. Through gate 5 the walker goes 1 m
    // back and then 31 m on, 32 m together; through gate 2 it is 26 m and 4 m, 30 m together.
    ASSERT_NEAR(PitAccess::Gate(c, 2) - g5, 27.0f, 1e-3f);
    const Vector3 walker = c.Point(g5 + 1.0f, wall - 3.0f);
    const Vector3 room = c.Point(g5 + 31.0f, wall + 4.0f);
    const Vector3 via = PitAccess::Waypoint(c, walker, room, r);
    EXPECT_NEAR((via - PitAccess::Point(c, 2, -(r + 0.6f))).Magnitude(), 0.0f, 1e-3f);
}

}  // namespace
}  // namespace KagiroRacing::Testing
