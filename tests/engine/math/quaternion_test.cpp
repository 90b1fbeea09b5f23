/*
 * Fixes the rotation conventions and the edge cases of quaternions, mostly by rotating known
 * vectors and looking at where they land. The first tests settle handedness, signs and Euler
 * order, and later ones rely on Euler angles as the reference for looking, blending and measuring
 * angles. Rotations are compared by angle rather than by component, because a quaternion and its
 * negation turn vectors the same way. Degenerate input such as zero vectors, opposite directions
 * and gimbal lock must still give a usable rotation.
 */
#include "engine/math/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/mathf.h"
#include "tests/engine/math/math_test_util.h"

namespace engine {
namespace {

using test::ExpectNear;
using test::ExpectSameRotation;

// One row of the convention table: rotating the input by the Euler angles, in degrees, must give
// the expected vector.
struct EulerCase {
    Vector3 euler;
    Vector3 input;
    Vector3 expected;
};

TEST(QuaternionTest, EulerFollowsTheWorldConventions) {
    const EulerCase cases[] = {
        // A yaw of 90 turns +Z into +X (clockwise seen from above).
        {{0, 90, 0}, Vector3::Forward(), Vector3::Right()},
        {{0, 90, 0}, Vector3::Right(), Vector3::Back()},
        {{0, -90, 0}, Vector3::Forward(), Vector3::Left()},
        {{0, 180, 0}, Vector3::Forward(), Vector3::Back()},
        // A positive pitch looks down: about +X, forward turns to -Y (left-hand rule).
        {{90, 0, 0}, Vector3::Forward(), Vector3::Down()},
        {{90, 0, 0}, Vector3::Up(), Vector3::Forward()},
        {{-90, 0, 0}, Vector3::Forward(), Vector3::Up()},
        // A positive roll about +Z turns right towards up.
        {{0, 0, 90}, Vector3::Right(), Vector3::Up()},
        {{0, 0, 90}, Vector3::Up(), Vector3::Left()},
        // Order: roll, then pitch, then yaw. Right is untouched by the pitch, then the yaw turns it
        // to Back (yawing first and pitching second would give Up).
        {{90, 90, 0}, Vector3::Right(), Vector3::Back()},
        // Up rolls to Left, which the pitch leaves alone (pitching first would give Forward).
        {{90, 0, 90}, Vector3::Up(), Vector3::Left()},
        // Forward is untouched by the roll and pitches to Down (rolling last would turn it to Right).
        {{90, 0, 90}, Vector3::Forward(), Vector3::Down()},
    };
    for (const EulerCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "euler " << c.euler.x << ", " << c.euler.y << ", " << c.euler.z);
        ExpectNear(Quaternion::Euler(c.euler) * c.input, c.expected);
    }
}

TEST(QuaternionTest, YawGivesTheHeadingFormulas) {
    // The list goes below 0 and past 180 so that a sign or wrap error shows up in more than one
    // quadrant.
    for (float yaw : {0.0f, 30.0f, 90.0f, 135.0f, 200.0f, -45.0f, 359.0f}) {
        SCOPED_TRACE(yaw);
        float r = yaw * Mathf::Deg2Rad;
        Quaternion q = Quaternion::Euler(0, yaw, 0);
        ExpectNear(q * Vector3::Forward(), {std::sin(r), 0, std::cos(r)});
        ExpectNear(q * Vector3::Right(), {std::cos(r), 0, -std::sin(r)});
        // Compared as rotations, since the two constructions are free to differ in overall sign.
        ExpectSameRotation(Quaternion::AngleAxis(yaw, Vector3::Up()), q);
    }
}

TEST(QuaternionTest, EulerIsYawTimesPitchTimesRoll) {
    // Each triple mixes three non-zero angles, so swapping two factors of the product would change
    // the result.
    const Vector3 angles[] = {{10, 20, 30}, {-40, 170, 75}, {89, -120, 10}, {200, 45, 300}};
    const Vector3 v(0.3f, -0.7f, 1.9f);
    for (Vector3 e : angles) {
        SCOPED_TRACE(testing::Message() << e.x << ", " << e.y << ", " << e.z);
        Quaternion yaw = Quaternion::AngleAxis(e.y, Vector3::Up());
        Quaternion pitch = Quaternion::AngleAxis(e.x, Vector3::Right());
        Quaternion roll = Quaternion::AngleAxis(e.z, Vector3::Forward());
        Quaternion q = Quaternion::Euler(e);
        // The matching product is built from single-axis turns: y is the yaw about up, x the pitch
        // about right and z the roll about forward.
        ExpectSameRotation(q, yaw * pitch * roll);
        // Composition applies the right-hand factor first.
        ExpectNear(q * v, yaw * (pitch * (roll * v)), 1e-4f);
        ExpectSameRotation(Quaternion::Euler(e.x, e.y, e.z), q);
    }
}

TEST(QuaternionTest, EulerAnglesRoundTripIntoZeroTo360) {
    struct Case {
        Vector3 in;
        Vector3 expected;
    };
    // Negative and oversized input is brought into range, so -10 returns as 350 and 370 as 10. The
    // pitches stay within 90 degrees of level, where the triple can be recovered uniquely.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},    {{10, 20, 30}, {10, 20, 30}},     {{-10, -20, -30}, {350, 340, 330}},
        {{0, 370, 0}, {0, 10, 0}}, {{45, 200, 300}, {45, 200, 300}}, {{0, 90, 0}, {0, 90, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.x << ", " << c.in.y << ", " << c.in.z);
        Vector3 e = Quaternion::Euler(c.in).EulerAngles();
        ExpectNear(e, c.expected, 2e-3f);
        // The strict upper bound matters: adding 360 to a tiny negative angle can round to exactly
        // 360 in float, which must not be returned.
        for (float a : {e.x, e.y, e.z}) {
            EXPECT_GE(a, 0.0f);
            EXPECT_LT(a, 360.0f);
        }
    }
    // Pitch beyond 90 comes back as an equivalent triple; at +-90 (gimbal lock) the rotation survives.
    for (Vector3 in : {Vector3(120, 30, 40), Vector3(90, 30, 0), Vector3(-90, 50, 20), Vector3(90, 0, 45)}) {
        SCOPED_TRACE(testing::Message() << in.x << ", " << in.y << ", " << in.z);
        Quaternion q = Quaternion::Euler(in);
        // The rotations are compared, not the triples: (120, 30, 40) equals (60, 210, 220). At a
        // pitch of 90 yaw and roll turn about the same axis, so only their combination can be
        // recovered. The tolerance is five times the default because precision drops there.
        ExpectSameRotation(Quaternion::Euler(q.EulerAngles()), q, 0.05f);
    }
}

TEST(QuaternionTest, LookRotationFacesTheGivenDirection) {
    Quaternion right = Quaternion::LookRotation(Vector3::Right());
    ExpectNear(right.EulerAngles(), {0, 90, 0}, 1e-3f);
    ExpectSameRotation(right, Quaternion::Euler(0, 90, 0));
    ExpectSameRotation(Quaternion::LookRotation(Vector3::Forward()), Quaternion::Identity());
    // Straight back could be reached about many axes; keeping up upright leaves just the half turn
    // of yaw.
    ExpectSameRotation(Quaternion::LookRotation(Vector3::Back()), Quaternion::Euler(0, 180, 0));
    // Looking down and ahead: a pitch of 45.
    ExpectSameRotation(Quaternion::LookRotation({0, -1, 1}), Quaternion::Euler(45, 0, 0));

    Vector3 dir = Vector3(1, 2, -3).Normalized();
    // The direction is passed unnormalized on purpose, while the result is compared with the unit
    // vector.
    Quaternion q = Quaternion::LookRotation({1, 2, -3}, Vector3::Up());
    ExpectNear(q * Vector3::Forward(), dir);
    Vector3 up = q * Vector3::Up();
    // Up has to be tilted to stay perpendicular to the view. Together with up.y above 0 and a
    // level right vector, this shows that no roll was added.
    EXPECT_NEAR(Vector3::Dot(up, dir), 0.0f, 1e-5f);
    EXPECT_GT(up.y, 0.0f);
    EXPECT_NEAR(Vector3::Dot(q * Vector3::Right(), Vector3::Up()), 0.0f, 1e-5f);

    // A custom up: rolled so that up points to world Right.
    ExpectNear(Quaternion::LookRotation(Vector3::Forward(), Vector3::Right()) * Vector3::Up(),
               Vector3::Right());
    // Degenerate input stays finite.
    ExpectNear(Quaternion::LookRotation(Vector3::Up()) * Vector3::Forward(), Vector3::Up());
    // Looking along the up axis leaves the roll undefined, because the cross product of the two is
    // zero, so only the forward direction is checked.
    ExpectNear(Quaternion::LookRotation(Vector3::Down()) * Vector3::Forward(), Vector3::Down());
    ExpectSameRotation(Quaternion::LookRotation(Vector3::Zero()), Quaternion::Identity());
}

TEST(QuaternionTest, FromToRotation) {
    ExpectNear(Quaternion::FromToRotation(Vector3::Forward(), Vector3::Right()) * Vector3::Forward(),
               Vector3::Right());
    // Lengths must not matter: the arguments are not unit vectors, and the rotation aligns only
    // their directions.
    ExpectNear(Quaternion::FromToRotation({1, 2, 3}, {-2, 0, 1}) * Vector3(1, 2, 3).Normalized(),
               Vector3(-2, 0, 1).Normalized());
    // Opposite vectors have no unique axis, as their cross product is zero. Two pairs are tried
    // because one fixed fallback is not enough: a half turn about x sends forward to back but
    // leaves right where it is.
    ExpectNear(Quaternion::FromToRotation(Vector3::Forward(), Vector3::Back()) * Vector3::Forward(),
               Vector3::Back());
    ExpectNear(Quaternion::FromToRotation(Vector3::Right(), Vector3::Left()) * Vector3::Right(),
               Vector3::Left());
    ExpectSameRotation(Quaternion::FromToRotation(Vector3::Up(), Vector3::Up()), Quaternion::Identity());
}

TEST(QuaternionTest, InverseUndoesTheRotation) {
    const Vector3 v(1.5f, -2, 0.25f);
    for (Quaternion q : {Quaternion::Euler(10, 20, 30), Quaternion::Euler(-80, 200, 5),
                         Quaternion::AngleAxis(33, {1, 1, 0})}) {
        // Both orders are checked, as quaternion multiplication does not commute in general.
        ExpectSameRotation(q * Quaternion::Inverse(q), Quaternion::Identity());
        ExpectSameRotation(Quaternion::Inverse(q) * q, Quaternion::Identity());
        ExpectNear(Quaternion::Inverse(q) * (q * v), v, 1e-5f);
    }
    // Inverse of a non-unit quaternion is still the inverse.
    Quaternion scaled(0, 2, 0, 2);
    Quaternion product = scaled * Quaternion::Inverse(scaled);
    EXPECT_NEAR(product.w, 1.0f, 1e-6f);
    EXPECT_NEAR(product.y, 0.0f, 1e-6f);
}

TEST(QuaternionTest, InterpolationAndAngles) {
    Quaternion a = Quaternion::Identity();
    Quaternion b = Quaternion::Euler(0, 90, 0);
    ExpectSameRotation(Quaternion::Slerp(a, b, 0.5f), Quaternion::Euler(0, 45, 0));
    ExpectSameRotation(Quaternion::Slerp(a, b, 0.0f), a);
    ExpectSameRotation(Quaternion::Slerp(a, b, 1.0f), b);
    // Slerp clamps its parameter to the end rotation; the unclamped form on the next line carries
    // on to twice the angle.
    ExpectSameRotation(Quaternion::Slerp(a, b, 1.5f), b);
    ExpectSameRotation(Quaternion::SlerpUnclamped(a, b, 2.0f), Quaternion::Euler(0, 180, 0));
    // -b is the same rotation: slerp still takes the short way.
    Quaternion negB(-b.x, -b.y, -b.z, -b.w);
    // The dot product with the identity is about -0.71; its negative sign is what tells slerp to
    // flip one side.
    ExpectSameRotation(Quaternion::Slerp(a, negB, 0.5f), Quaternion::Euler(0, 45, 0));
    ExpectSameRotation(Quaternion::Lerp(a, b, 0.5f), Quaternion::Euler(0, 45, 0));
    // A raw blend at 0.3 would have a length of about 0.94, so this shows that Lerp normalizes its
    // result.
    EXPECT_NEAR(std::sqrt(Quaternion::Dot(Quaternion::Lerp(a, b, 0.3f), Quaternion::Lerp(a, b, 0.3f))), 1.0f,
                1e-6f);

    EXPECT_NEAR(Quaternion::Angle(a, Quaternion::Euler(0, 30, 0)), 30.0f, 1e-3f);
    EXPECT_NEAR(Quaternion::Angle(a, negB), 90.0f, 1e-3f);
    // The cosine of half this angle rounds to 1 in float, so taking the arc cosine of the dot
    // product would report 0.
    EXPECT_NEAR(Quaternion::Angle(a, Quaternion::Euler(0, 0.01f, 0)), 0.01f, 1e-4f);
    EXPECT_EQ(Quaternion::Angle(b, b), 0.0f);

    ExpectSameRotation(Quaternion::RotateTowards(a, b, 10), Quaternion::Euler(0, 10, 0));
    // A step of 100 degrees exceeds the 90 available and must stop at the target.
    ExpectSameRotation(Quaternion::RotateTowards(a, b, 100), b);

    float angle;
    Vector3 axis;
    // The axis of length 2 is normalized on the way in, so the angle is unaffected and a unit axis
    // comes back.
    Quaternion::AngleAxis(70, {0, 0, 2}).ToAngleAxis(angle, axis);
    EXPECT_NEAR(angle, 70.0f, 1e-3f);
    ExpectNear(axis, Vector3::Forward());
}

TEST(QuaternionTest, DefaultIsIdentityAndEqualityIsBySameRotation) {
    Quaternion q;
    EXPECT_EQ(q.w, 1.0f);
    ExpectNear(q * Vector3(1, 2, 3), {1, 2, 3});
    Quaternion r = Quaternion::Euler(10, 20, 30);
    EXPECT_TRUE(r == Quaternion(-r.x, -r.y, -r.z, -r.w));
    // A single degree of roll must still count as different, which limits how loose equality may
    // be.
    EXPECT_TRUE(r != Quaternion::Euler(10, 20, 31));
    ExpectSameRotation(Quaternion(0, 0, 0, 3).Normalized(), Quaternion::Identity());
    // A zero quaternion has no direction to keep, so it falls back to the identity instead of
    // dividing by zero; a zero axis is handled the same way below.
    ExpectSameRotation(Quaternion(0, 0, 0, 0).Normalized(), Quaternion::Identity());
    ExpectSameRotation(Quaternion::AngleAxis(45, Vector3::Zero()), Quaternion::Identity());
}

}  // namespace
}  // namespace engine
