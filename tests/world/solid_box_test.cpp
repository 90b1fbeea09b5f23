/*
 * Pins down box geometry first and then the grid store that holds such boxes. Boxes are built from
 * a centre, full sizes and a rotation, then tested in pairs for overlap depth or for the fraction
 * of a move before contact. The store files each accepted box under integer cell keys, and its
 * path, occupancy and area queries are checked against hand-computed distances. Queries leave
 * their result in the store itself, so it must be read before the next query.
 */
#include "world/solid_box.h"

#include <gtest/gtest.h>

#include "world/world_solids.h"

namespace KagiroRacing {
namespace {

using engine::Quaternion;
using engine::Vector3;

SolidBox Axis(Vector3 centre, Vector3 size) {
    return SolidBox::Make(centre, size, Quaternion::Identity());
}

TEST(SolidBox, MakeEnclosesTurnedBoxes) {
    SolidBox flat =
        SolidBox::Make(Vector3(1, 2, 3), Vector3(2, 1, 4), Quaternion::AngleAxis(90, Vector3::Up()));
    EXPECT_EQ(flat.forward, Vector3(1, 0, 0));
    EXPECT_EQ(flat.right, Vector3(0, 0, -1));
    // Half sizes follow the box's own axes, not the world's: the 90 degree turn leaves halfX at 2
    // / 2 = 1 and halfZ at 4 / 2 = 2.
    EXPECT_NEAR(flat.halfX, 1.0f, 1e-5f);
    EXPECT_NEAR(flat.halfZ, 2.0f, 1e-5f);
    EXPECT_NEAR(flat.halfY, 0.5f, 1e-5f);
    // Tilted 90 degrees about x: the box stands on end and takes its heading from its up axis.
    SolidBox standing =
        SolidBox::Make(Vector3(), Vector3(2, 1, 4), Quaternion::AngleAxis(90, Vector3::Right()));
    EXPECT_NEAR(standing.halfY, 2.0f, 1e-5f);
    EXPECT_NEAR(standing.forward.SqrMagnitude(), 1.0f, 1e-5f);
    EXPECT_NEAR(standing.halfX + standing.halfZ, 1.5f, 1e-5f);
}

TEST(SolidBox, OverlapNormalAndDepth) {
    // Equal penetration on two axes: the first axis (a.right) wins.
    SolidBox a = Axis(Vector3(0, 0, 0), Vector3(2, 2, 2));
    // Centres lie 1.5 m apart on x and z while the half sizes add up to 2 m, so both axes give a
    // depth of 0.5.
    SolidBox b = Axis(Vector3(1.5f, 0, 1.5f), Vector3(2, 2, 2));
    Vector3 n;
    float depth;
    ASSERT_TRUE(SolidBox::Overlap(a, b, n, depth, 0.0f));
    EXPECT_EQ(n, a.right);
    EXPECT_NEAR(depth, 0.5f, 1e-5f);
    // The normal points from a to b, and the depth includes the margin.
    SolidBox c = Axis(Vector3(0, 0, -1.8f), Vector3(2, 2, 2));
    ASSERT_TRUE(SolidBox::Overlap(a, c, n, depth, 0.1f));
    EXPECT_EQ(n, Vector3(0, 0, -1));
    // 1 + 1 - 1.8 = 0.2 m of real overlap, plus the 0.1 margin.
    EXPECT_NEAR(depth, 0.3f, 1e-5f);
    // Vertical reject.
    SolidBox above = Axis(Vector3(0, 2.0f, 0), Vector3(2, 2, 2));
    // The centres are exactly 1 + 1 = 2 m apart in height, so faces that merely touch don't count
    // as overlap.
    EXPECT_FALSE(SolidBox::Overlap(a, above, n, depth, 0.0f));
}

TEST(SolidBox, SweepFractionAndStartingOverlap) {
    SolidBox mover = Axis(Vector3(0, 0, 0), Vector3(2, 2, 2));
    SolidBox wall = Axis(Vector3(0, 0, 4), Vector3(2, 2, 2));
    float t;
    Vector3 n;
    // Reaching the wall half way along a 4 m move: fraction 0.5 less the 0.015 m skin.
    ASSERT_TRUE(SolidBox::Sweep(mover, wall, Vector3(0, 0, 4), t, n));
    EXPECT_NEAR(t, (2.0f - 0.015f) / 4.0f, 1e-5f);
    EXPECT_EQ(n, Vector3(0, 0, 1));
    EXPECT_LT(Vector3::Dot(n, -Vector3(0, 0, 4)), 0.0f);
    // Moving the other way, or too short, is no hit.
    EXPECT_FALSE(SolidBox::Sweep(mover, wall, Vector3(0, 0, -4), t, n));
    // The gap between the faces is 4 - 1 - 1 = 2 m, which a 1.5 m move can't close.
    EXPECT_FALSE(SolidBox::Sweep(mover, wall, Vector3(0, 0, 1.5f), t, n));
    // Already overlapping: no sweep hit.
    SolidBox inside = Axis(Vector3(0, 0, 3), Vector3(2, 2, 2));
    EXPECT_FALSE(SolidBox::Sweep(inside, wall, Vector3(0, 0, 1), t, n));
}

TEST(WorldSolids, AddBoxTableAndCellKeys) {
    struct Case {
        const char* name;
        Vector3 size;
        bool added;
        bool slab;
    };
    // A height of 0.10 is just enough to be stored. A slab must also be concrete, longer than 10
    // and low: 1.25 passes, 1.3 does not.
    const Case cases[] = {
        {"obstacle", Vector3(1, 0.09f, 1), false, false}, {"obstacle", Vector3(1, 0.10f, 1), true, false},
        {"concrete", Vector3(10, 1, 1), true, false},     {"concrete", Vector3(10.01f, 1.25f, 1), true, true},
        {"concrete", Vector3(12, 1.3f, 1), true, false},  {"steel", Vector3(12, 1, 1), true, false},
    };
    for (const Case& c : cases) {
        WorldSolids solids;
        solids.AddBox(Vector3(5, 0, 5), c.size, Quaternion::Identity(), c.name);
        ASSERT_EQ(solids.boxes.size(), c.added ? 1u : 0u) << c.name << " " << c.size.x << "x" << c.size.y;
        if (c.added) {
            // The flag shares the box's index, so it is read only when a box was stored.
            EXPECT_EQ(solids.roadSlabs[0], c.slab) << c.name << " " << c.size.x;
        }
    }
    // x fills the upper 32 bits and z the lower. A negative z must not spill upward, or cells (1,
    // -1) and (-1, -1) could share a key.
    EXPECT_EQ(WorldSolids::Key(-1, -1), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(WorldSolids::Key(1, -1), 0x00000001FFFFFFFFull);
    EXPECT_EQ(WorldSolids::Key(-1, 0), 0xFFFFFFFF00000000ull);
    // Cells round down; truncation would put -0.5 in cell 0.
    EXPECT_EQ(WorldSolids::CellOf(-0.5f), -1);
    EXPECT_EQ(WorldSolids::CellOf(31.9f), 0);
    WorldSolids solids;
    solids.AddBox(Vector3(-0.5f, 0, 10), Vector3(0.2f, 1, 0.2f), Quaternion::Identity());
    EXPECT_EQ(solids.cells.count(WorldSolids::Key(-1, 0)), 1u);
    EXPECT_EQ(solids.cells.count(WorldSolids::Key(0, 0)), 0u);
    // A box spanning cells is listed in each, and a query returns it once.
    solids.AddBox(Vector3(32, 0, 32), Vector3(10, 1, 10), Quaternion::Identity());
    // The second box spans 27 to 37 on both axes and crosses a cell border on each: four cells,
    // plus one for the first box.
    EXPECT_EQ(solids.cells.size(), 5u);
    solids.Query(Vector3(20, 0, 20), Vector3(40, 0, 40));
    EXPECT_EQ(solids.nearby, std::vector<int>({1}));
}

TEST(WorldSolids, SweepPathAndOccupied) {
    WorldSolids solids;
    solids.AddBox(Vector3(0, 1, 20), Vector3(10, 2, 1), Quaternion::Identity());
    float fraction;
    EXPECT_TRUE(solids.SweepPath(Vector3(0, 0, 0), Vector3(0, 0, 40), 1.2f, 2.7f, fraction));
    EXPECT_NEAR(fraction, (20.0f - 0.5f - 2.7f - 0.015f) / 40.0f, 1e-4f);
    EXPECT_FALSE(solids.SweepPath(Vector3(20, 0, 0), Vector3(20, 0, 40), 1.2f, 2.7f, fraction));
    EXPECT_FLOAT_EQ(fraction, 1.0f);
    // Starting inside a solid blocks the path at fraction 0, whereas SolidBox::Sweep reports no
    // hit in that case.
    EXPECT_TRUE(solids.SweepPath(Vector3(0, 0, 20), Vector3(0, 0, 40), 1.2f, 2.7f, fraction));
    EXPECT_FLOAT_EQ(fraction, 0.0f);
    // A move of zero length is never blocked, even from inside a solid; Occupied answers that
    // question.
    EXPECT_FALSE(solids.SweepPath(Vector3(0, 0, 20), Vector3(0, 0, 20), 1.2f, 2.7f, fraction));
    EXPECT_FLOAT_EQ(fraction, 1.0f);
    EXPECT_TRUE(solids.Occupied(Vector3(4, 1, 20), Vector3(1, 1, 1)));
    EXPECT_FALSE(solids.Occupied(Vector3(8, 1, 20), Vector3(1, 1, 1)));
}

}  // namespace
}  // namespace KagiroRacing
