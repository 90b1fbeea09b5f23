/*
 * Covers the arithmetic and geometry of the vector types with small inputs whose results can be
 * worked out by hand. The 3D tests set the axis and angle conventions, the 2D test repeats the
 * planar counterparts, and the last test moves values between the types. Zero vectors recur
 * because operations that divide by a length need a defined answer for them.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/math/vector2.h"
#include "engine/math/vector3.h"
#include "engine/math/vector4.h"
#include "tests/engine/math/math_test_util.h"

namespace engine {
namespace {

using test::ExpectNear;

TEST(Vector3Test, CrossFollowsTheLeftHandedAxes) {
    // +X right, +Y up, +Z forward with the usual component formula.
    ExpectNear(Vector3::Cross(Vector3::Right(), Vector3::Up()), Vector3::Forward());
    ExpectNear(Vector3::Cross(Vector3::Up(), Vector3::Forward()), Vector3::Right());
    ExpectNear(Vector3::Cross(Vector3::Forward(), Vector3::Right()), Vector3::Up());
    ExpectNear(Vector3::Cross(Vector3::Up(), Vector3::Right()), Vector3::Back());
    // By components: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3.
    ExpectNear(Vector3::Cross({1, 2, 3}, {4, 5, 6}), {-3, 6, -3});
}

TEST(Vector3Test, NormalizedKeepsZeroAtZero) {
    ExpectNear(Vector3(3, 0, 4).Normalized(), {0.6f, 0, 0.8f});
    EXPECT_EQ(Vector3::Zero().Normalized(), Vector3::Zero());
    // A length of 1e-7 counts as zero; scaling it up to a unit vector would turn rounding noise
    // into a direction.
    Vector3 tiny(1e-7f, 0, 0);
    tiny.Normalize();
    EXPECT_EQ(tiny, Vector3::Zero());
    EXPECT_FLOAT_EQ(Vector3(1, 2, 2).Magnitude(), 3.0f);
    EXPECT_FLOAT_EQ(Vector3(1, 2, 2).SqrMagnitude(), 9.0f);
}

TEST(Vector3Test, AnglesAreInDegreesAndSignedAboutAnAxis) {
    EXPECT_NEAR(Vector3::Angle(Vector3::Forward(), Vector3::Right()), 90.0f, 1e-4f);
    EXPECT_NEAR(Vector3::Angle(Vector3::Forward(), Vector3::Back()), 180.0f, 1e-4f);
    EXPECT_NEAR(Vector3::Angle({1, 0, 1}, {5, 0, 0}), 45.0f, 1e-4f);
    // A zero vector has no direction, so the angle is defined as 0 rather than NaN.
    EXPECT_EQ(Vector3::Angle(Vector3::Zero(), Vector3::Right()), 0.0f);
    // Seen from above, forward -> right is a clockwise (positive) turn about Up.
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::Forward(), Vector3::Right(), Vector3::Up()), 90.0f, 1e-4f);
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::Forward(), Vector3::Left(), Vector3::Up()), -90.0f, 1e-4f);
    // Reversing the axis reverses the sign, as the same turn is then seen from the other side.
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::Forward(), Vector3::Right(), Vector3::Down()), -90.0f, 1e-4f);
}

TEST(Vector3Test, ProjectionsAndReflection) {
    ExpectNear(Vector3::ProjectOnPlane({1, 2, 3}, Vector3::Up()), {1, 0, 3});
    // The normal need not be a unit vector: the projection divides by its squared length, 10 / 25
    // * 5 = 2, and that removes the whole y part.
    ExpectNear(Vector3::ProjectOnPlane({1, 2, 3}, {0, 5, 0}), {1, 0, 3});
    ExpectNear(Vector3::Project({1, 2, 3}, {0, 0, 2}), {0, 0, 3});
    // Projecting on a zero vector would divide by zero; the result is the zero vector.
    ExpectNear(Vector3::Project({1, 2, 3}, Vector3::Zero()), Vector3::Zero());
    // Twice the part along the normal is subtracted: -1 - 2 * (-1) = 1 for y.
    ExpectNear(Vector3::Reflect({1, -1, 0}, Vector3::Up()), {1, 1, 0});
    ExpectNear(Vector3::Scale({1, 2, 3}, {2, 3, 4}), {2, 6, 12});
    ExpectNear(Vector3::Min({1, 5, 3}, {2, 3, 4}), {1, 3, 3});
    ExpectNear(Vector3::Max({1, 5, 3}, {2, 3, 4}), {2, 5, 4});
}

TEST(Vector3Test, MovementHelpersNeverOvershoot) {
    ExpectNear(Vector3::MoveTowards(Vector3::Zero(), {10, 0, 0}, 3), {3, 0, 0});
    ExpectNear(Vector3::MoveTowards(Vector3::Zero(), {10, 0, 0}, 30), {10, 0, 0});
    // The length is 5, so a limit of 2.5 halves each component and keeps the direction. A limit
    // above the length changes nothing.
    ExpectNear(Vector3::ClampMagnitude({3, 4, 0}, 2.5f), {1.5f, 2, 0});
    ExpectNear(Vector3::ClampMagnitude({3, 4, 0}, 7), {3, 4, 0});
    ExpectNear(Vector3::Lerp({0, 0, 0}, {10, 20, 30}, 0.5f), {5, 10, 15});
    ExpectNear(Vector3::Lerp({0, 0, 0}, {10, 20, 30}, 2.0f), {10, 20, 30});
    ExpectNear(Vector3::LerpUnclamped({0, 0, 0}, {10, 20, 30}, 2.0f), {20, 40, 60});
    EXPECT_FLOAT_EQ(Vector3::Distance({1, 1, 1}, {4, 5, 1}), 5.0f);
}

TEST(Vector3Test, OperatorsAndIndexing) {
    Vector3 v(1, 2, 3);
    ExpectNear(v + Vector3(1, 1, 1), {2, 3, 4});
    ExpectNear(v - Vector3(1, 1, 1), {0, 1, 2});
    ExpectNear(v * 2.0f, {2, 4, 6});
    ExpectNear(2.0f * v, {2, 4, 6});
    ExpectNear(v / 2.0f, {0.5f, 1, 1.5f});
    ExpectNear(-v, {-1, -2, -3});
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[2], 3.0f);
    v[1] = 7.0f;
    EXPECT_EQ(v.y, 7.0f);
    // Indexing is bounds-checked at both ends. The cast to void discards the unused value without
    // a warning.
    EXPECT_THROW((void)v[3], std::out_of_range);
    EXPECT_THROW((void)v[-1], std::out_of_range);
    // Equality is approximate; a clear difference is not equal.
    EXPECT_TRUE(Vector3(1, 2, 3) == Vector3(1, 2, 3.000001f));
    EXPECT_TRUE(Vector3(1, 2, 3) != Vector3(1, 2, 3.01f));
}

TEST(Vector2Test, PlanarHelpers) {
    // With y up, the perpendicular is a quarter turn counter-clockwise, which is also the positive
    // direction for signed angles in 2D.
    EXPECT_EQ(Vector2::Perpendicular(Vector2::Right()), Vector2::Up());
    EXPECT_NEAR(Vector2::SignedAngle(Vector2::Right(), Vector2::Up()), 90.0f, 1e-4f);
    EXPECT_NEAR(Vector2::SignedAngle(Vector2::Up(), Vector2::Right()), -90.0f, 1e-4f);
    EXPECT_NEAR(Vector2::Angle({1, 1}, {1, 0}), 45.0f, 1e-4f);
    EXPECT_EQ(Vector2(0, 0).Normalized(), Vector2::Zero());
    EXPECT_EQ(Vector2(3, 4).Normalized(), Vector2(0.6f, 0.8f));
    EXPECT_EQ(Vector2::MoveTowards({0, 0}, {0, 10}, 4), Vector2(0, 4));
    EXPECT_EQ(Vector2::Reflect({1, -1}, Vector2::Up()), Vector2(1, 1));
    EXPECT_EQ(Vector2::ClampMagnitude({6, 8}, 5), Vector2(3, 4));
    EXPECT_THROW((void)Vector2()[2], std::out_of_range);
}

TEST(VectorTest, ExplicitConversions) {
    EXPECT_EQ(ToVector3(Vector2(1, 2)), Vector3(1, 2, 0));
    // The optional second argument supplies z, which is 0 when left out.
    EXPECT_EQ(ToVector3(Vector2(1, 2), 5), Vector3(1, 2, 5));
    EXPECT_EQ(ToVector2(Vector3(1, 2, 3)), Vector2(1, 2));
    EXPECT_EQ(ToVector4(Vector3(1, 2, 3), 1), Vector4(1, 2, 3, 1));
    // Dropping to three components discards w without dividing by it, so this is no perspective
    // divide.
    EXPECT_EQ(ToVector3(Vector4(1, 2, 3, 4)), Vector3(1, 2, 3));
    EXPECT_FLOAT_EQ(Vector4::Dot({1, 2, 3, 4}, {1, 1, 1, 1}), 10.0f);
    // The length includes w, which is the only non-zero component here.
    EXPECT_EQ(Vector4(0, 0, 0, 2).Normalized(), Vector4(0, 0, 0, 1));
    EXPECT_EQ(Vector4().Normalized(), Vector4::Zero());
}

}  // namespace
}  // namespace engine
