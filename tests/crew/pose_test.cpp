/*
 * Checks the crew's pose arithmetic on bare inputs: where an elbow lands, how a standing body is
 * laid out, which props appear, how much detail a camera distance earns and what the cloth pattern
 * returns. Most checks call a PitCrew function directly and compare its result with fixed numbers,
 * so a moved threshold fails here without a race being run. The detail test also needs a
 * CrewWorld, because visibility is settled by the crew's frame pass from the session's cameras.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/crew/crew_fixture.h"

namespace KagiroRacing::Testing {
namespace {

using engine::Vector3;

TEST(CrewPose, ElbowKeepsTheBoneLengthsAndFoldsWithoutNaN) {
    const Vector3 a = Vector3::Zero();
    // Neither of unit length nor square to the arm: the bone lengths below come out right only if
    // the part along the arm is removed and the rest normalised.
    const Vector3 bend(1.0f, 0.05f, -0.3f);
    // Reachable: both bones keep their lengths.
    const Vector3 b(0.2f, -0.3f, 0.25f);
    const Vector3 e = PitCrew::Elbow(a, b, 0.3f, 0.29f, bend);
    EXPECT_NEAR((e - a).Magnitude(), 0.3f, 1e-5f);
    EXPECT_NEAR((b - e).Magnitude(), 0.29f, 1e-5f);
    // Out of reach at 1 m: placed as for a reach of 0.589 m.
    const Vector3 far(0.0f, -1.0f, 0.0f);
    const Vector3 n = far.Normalized();
    // With n = (0, -1, 0) the hint loses its y part and leaves (1, 0, -0.3), which is then scaled
    // to length 1.
    Vector3 p = bend - n * Vector3::Dot(bend, n);
    p = p / p.Magnitude();
    const Vector3 straight = PitCrew::Elbow(a, far, 0.3f, 0.29f, bend);
    // The law of cosines gives the share along the arm: (0.09 - 0.0841 + 0.589 * 0.589) / (2 *
    // 0.589) = 0.2995 m.
    EXPECT_NEAR((straight - (a + n * 0.29951f + p * 0.01712f)).Magnitude(), 0.0f, 1e-4f);
    // At the shoulder: folded, finite.
    const Vector3 folded = PitCrew::Elbow(a, a, 0.3f, 0.29f, bend);
    EXPECT_TRUE(std::isfinite(folded.x) && std::isfinite(folded.y) && std::isfinite(folded.z));
}

TEST(CrewPose, StandingPoseAndItsToolAndWheelThresholds) {
    PitCrew::Member m;
    PitCrew::Pose(m, 0.0f, 0.0f, 0.0f, false);
    EXPECT_FLOAT_EQ(m.pose.hips.y, 0.91f);
    // The shoulders are where the upper arms start: midpoint minus half the bone along its axis.
    const Vector3 shoulder = m.pose.leftUpper.position -
                             m.pose.leftUpper.rotation * Vector3(0.0f, 0.5f * m.pose.leftUpper.length, 0.0f);
    EXPECT_NEAR(shoulder.y, 1.36f, 1e-5f);
    EXPECT_FLOAT_EQ(m.pose.leftFoot.y, 0.075f);
    EXPECT_FLOAT_EQ(m.pose.rightFoot.y, 0.075f);
    EXPECT_FLOAT_EQ(m.pose.leftHand.x, -0.28f);
    EXPECT_FLOAT_EQ(m.pose.rightHand.x, 0.28f);
    EXPECT_FALSE(m.pose.toolShown);

    struct Case {
        int role;
        float crouch, action;
        bool tyreJob, tool, wheel;
    };
    // The tool is absent at crouch 0.35 and present at 0.36. The wheel shows for role 0 at crouch
    // 0.6 and action 0.5, but not at crouch 0.5, at action 0.28 or 0.73, or for role 4.
    const Case cases[] = {
        {0, 0.35f, 0.5f, true, false, false}, {0, 0.36f, 0.5f, true, true, false},
        {0, 0.6f, 0.5f, true, true, true},    {0, 0.6f, 0.28f, true, true, false},
        {0, 0.6f, 0.73f, true, true, false},  {0, 0.5f, 0.5f, true, true, false},
        {4, 0.6f, 0.5f, true, true, false},   {1, 0.6f, 0.5f, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.role << " " << c.crouch << " " << c.action);
        PitCrew::Member w;
        w.role = c.role;
        PitCrew::Pose(w, c.crouch, 0.0f, c.action, c.tyreJob);
        EXPECT_EQ(w.pose.toolShown, c.tool);
        EXPECT_EQ(w.pose.wheelShown, c.wheel);
    }
}

TEST(CrewPose, LevelOfDetailByCameraDistance) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float d;
        bool wasDetailed;
        float along;
        int level;
    };
    // At 25 m the previous state decides, which stops a person flickering between levels near the
    // limit. With along at 1 the limit lies between 39 and 41 m.
    const Case cases[] = {{19.9f, false, 0.0f, 2}, {25.0f, true, 0.0f, 2},  {25.0f, false, 0.0f, 1},
                          {39.0f, false, 1.0f, 2}, {41.0f, false, 1.0f, 1}, {159.9f, false, 0.0f, 1},
                          {160.0f, true, 1.0f, 0}, {inf, false, 0.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(PitCrew::DetailLevel(c.d, c.wasDetailed, c.along), c.level);
    }
    // In a pass with no camera every working member is hidden.
    CrewWorld w;
    CrewFrame(w.crew, CrewWorld::Dt);
    for (const auto& m : w.crew.members) EXPECT_FALSE(m->shown);
    w.session.cameras = {w.Member(0, 0).feet + Vector3(0.0f, 2.0f, 0.0f)};
    CrewFrame(w.crew, CrewWorld::Dt);
    EXPECT_TRUE(w.Member(0, 0).shown && w.Member(0, 0).detailed);
}

TEST(CrewPose, FabricWeave) {
    EXPECT_FLOAT_EQ(PitCrew::FabricValue(0, 0), 0.94f);
    EXPECT_NEAR(PitCrew::FabricValue(0, 2), 0.83f + 0.035f * std::sin(1.54f), 1e-6f);
    EXPECT_NEAR(PitCrew::FabricValue(0, 2), 0.86498f, 1e-5f);
}

}  // namespace
}  // namespace KagiroRacing::Testing
