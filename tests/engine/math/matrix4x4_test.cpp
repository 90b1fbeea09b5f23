/*
 * Checks 4x4 transforms by pushing known points and directions through them and by multiplying
 * matrices with their inverses. Translation, rotation and scale are first tested for storage and
 * order, then combined, inverted and compared with the same result computed from quaternions and
 * vectors. The projection tests send corners and centre points of the visible volume to clip
 * space, and the placement test links an object's transform to the view matrix through its
 * inverse.
 */
#include "engine/math/matrix4x4.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/mathf.h"
#include "tests/engine/math/math_test_util.h"

namespace engine {
namespace {

using test::ExpectNear;

void ExpectNearMatrix(const Matrix4x4& a, const Matrix4x4& b, float tolerance = 1e-4f) {
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_NEAR(a(row, col), b(row, col), tolerance) << row << "," << col;
}

TEST(Matrix4x4Test, StorageIsColumnMajorWithColumnVectors) {
    Matrix4x4 t = Matrix4x4::Translate({1, 2, 3});
    EXPECT_EQ(t(0, 3), 1.0f);
    // Element (row, col) lives at col * 4 + row, so the x translation in row 0, column 3 is at
    // index 12.
    EXPECT_EQ(t.m[12], 1.0f);
    EXPECT_EQ(t.m[13], 2.0f);
    EXPECT_EQ(t.m[14], 3.0f);
    EXPECT_EQ(t.GetColumn(3), Vector4(1, 2, 3, 1));
    EXPECT_EQ(t.GetRow(0), Vector4(1, 0, 0, 1));
    EXPECT_EQ(t.Transpose().GetRow(3), Vector4(1, 2, 3, 1));
    // A default matrix is the identity, so the writes below change only the column and the element
    // they name.
    Matrix4x4 m;
    m.SetColumn(1, {5, 6, 7, 8});
    EXPECT_EQ(m(2, 1), 7.0f);
    EXPECT_EQ(m.m[1 * 4 + 2], 7.0f);
    m(3, 0) = 9.0f;
    EXPECT_EQ(m.m[3], 9.0f);
    EXPECT_EQ(Matrix4x4(), Matrix4x4::Identity());
}

TEST(Matrix4x4Test, ProductAppliesTheRightFactorFirst) {
    Matrix4x4 t = Matrix4x4::Translate({10, 0, 0});
    Matrix4x4 r = Matrix4x4::Rotate(Quaternion::Euler(0, 90, 0));
    // Rotate then translate: forward turns to right, then moves by 10 along x.
    ExpectNear((t * r).MultiplyPoint({0, 0, 1}), {11, 0, 0});
    // Translate then rotate: (10, 0, 1) yawed by 90 is (1, 0, -10).
    ExpectNear((r * t).MultiplyPoint({0, 0, 1}), {1, 0, -10});
    ExpectNear(r.MultiplyVector(Vector3::Forward()), Vector3::Right());
    Quaternion q = Quaternion::Euler(20, -70, 35);
    ExpectNear(Matrix4x4::Rotate(q).MultiplyVector({1, 2, 3}), q * Vector3(1, 2, 3), 1e-5f);
}

TEST(Matrix4x4Test, TRSAndItsInverse) {
    Vector3 pos(1, -2, 5);
    Quaternion rot = Quaternion::Euler(30, 45, -10);
    Vector3 scale(2, 0.5f, 3);
    Matrix4x4 trs = Matrix4x4::TRS(pos, rot, scale);
    Vector3 p(0.5f, 1, -2);
    // Scale acts first, then rotation, then translation. The bottom row of such a matrix is (0, 0,
    // 0, 1), so w stays 1 and the full point transform on the next line must agree with this
    // shorter one.
    ExpectNear(trs.MultiplyPoint3x4(p), pos + rot * Vector3::Scale(scale, p), 1e-5f);
    ExpectNear(trs.MultiplyPoint(p), pos + rot * Vector3::Scale(scale, p), 1e-5f);
    // A direction has no position, so the translation must drop out.
    ExpectNear(trs.MultiplyVector(p), rot * Vector3::Scale(scale, p), 1e-5f);
    ExpectNear(trs.GetPosition(), pos);
    ExpectNearMatrix(trs, Matrix4x4::Translate(pos) * Matrix4x4::Rotate(rot) * Matrix4x4::Scale(scale));

    Matrix4x4 inv = trs.Inverse();
    ExpectNearMatrix(inv * trs, Matrix4x4::Identity());
    ExpectNearMatrix(trs * inv, Matrix4x4::Identity());
    ExpectNear(inv.MultiplyPoint3x4(trs.MultiplyPoint3x4(p)), p, 1e-5f);
    // Rotation and translation leave volume unchanged, so the determinant is the product of the
    // scales: 2 * 0.5 * 3 = 3.
    EXPECT_NEAR(trs.Determinant(), 3.0f, 1e-4f);
}

TEST(Matrix4x4Test, InverseOfAGeneralMatrixAndOfASingularOne) {
    // Neither the last row nor the last column is (0, 0, 0, 1), so an inverse that assumes a plain
    // placement matrix would fail here.
    Matrix4x4 m({2, 1, 0, 3}, {-1, 4, 2, 0}, {0, 5, 1, -2}, {7, 0, 3, 1});
    ExpectNearMatrix(m * m.Inverse(), Matrix4x4::Identity(), 1e-5f);
    ExpectNearMatrix(m.Inverse() * m, Matrix4x4::Identity(), 1e-5f);
    ExpectNearMatrix(m.Transpose().Inverse(), m.Inverse().Transpose(), 1e-5f);
    // The second vector is twice the first, which makes the determinant 0. Callers get the zero
    // matrix instead of infinities.
    Matrix4x4 singular({1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 0}, {0, 0, 1, 0});
    EXPECT_EQ(singular.Determinant(), 0.0f);
    EXPECT_EQ(singular.Inverse(), Matrix4x4::Zero());
}

TEST(Matrix4x4Test, PerspectiveMapsTheFrustumToGlClipSpace) {
    const float fov = 60, aspect = 16.0f / 9.0f, zNear = 0.3f, zFar = 1000;
    Matrix4x4 p = Matrix4x4::Perspective(fov, aspect, zNear, zFar);
    // The camera looks along +Z: near -> -1, far -> +1 after the divide.
    EXPECT_NEAR(p.MultiplyPoint({0, 0, zNear}).z, -1.0f, 1e-5f);
    EXPECT_NEAR(p.MultiplyPoint({0, 0, zFar}).z, 1.0f, 1e-4f);
    // Depth is not linear: 10 units out of 1000 already map to about 0.94, because most of the
    // range is spent close to the near plane.
    float mid = p.MultiplyPoint({0, 0, 10}).z;
    EXPECT_GT(mid, -1.0f);
    EXPECT_LT(mid, 1.0f);
    // Clip w is the view depth, positive in front of the camera.
    EXPECT_FLOAT_EQ((p * Vector4(0, 0, 5, 1)).w, 5.0f);
    // The top-right edge of the frustum at depth z lands on (1, 1); +X stays right, +Y stays up.
    float z = 20;
    // The field of view is vertical: at depth 20 half of it gives 20 * tan(30) = 11.55, and the
    // aspect ratio widens that to 20.53 for x.
    float halfHeight = z * std::tan(fov * 0.5f * Mathf::Deg2Rad);
    ExpectNear(p.MultiplyPoint({halfHeight * aspect, halfHeight, z}), {1, 1, p.MultiplyPoint({0, 0, z}).z},
               1e-4f);
    EXPECT_NEAR(p.MultiplyPoint({-halfHeight * aspect, 0, z}).x, -1.0f, 1e-5f);
}

TEST(Matrix4x4Test, OrthoMapsTheBoxToTheUnitCube) {
    Matrix4x4 o = Matrix4x4::Ortho(-4, 4, -3, 3, 1, 11);
    ExpectNear(o.MultiplyPoint({-4, -3, 1}), {-1, -1, -1});
    ExpectNear(o.MultiplyPoint({4, 3, 11}), {1, 1, 1});
    // Without a perspective divide depth is linear, so 6, halfway between 1 and 11, maps to 0.
    ExpectNear(o.MultiplyPoint({0, 0, 6}), {0, 0, 0});
    // Passing 600 as bottom and 0 as top flips y, so the origin lands in the top-left corner as
    // screen layouts expect.
    Matrix4x4 gui = Matrix4x4::Ortho(0, 800, 600, 0, -1, 1);
    ExpectNear(gui.MultiplyPoint({0, 0, 0}), {-1, 1, 0});
    ExpectNear(gui.MultiplyPoint({800, 600, 0}), {1, -1, 0});
}

TEST(Matrix4x4Test, LookAtPlacesAnObjectFacingItsTarget) {
    Vector3 eye(0, 5, -10), target(0, 0, 0);
    Matrix4x4 placement = Matrix4x4::LookAt(eye, target, Vector3::Up());
    ExpectNear(placement.GetPosition(), eye);
    // The placement carries no scale, so a transformed unit direction keeps length 1 and can be
    // compared with the normalized one.
    ExpectNear(placement.MultiplyVector(Vector3::Forward()), (target - eye).Normalized());
    // Its inverse is the view matrix: the target sits straight ahead on +Z.
    ExpectNear(placement.Inverse().MultiplyPoint3x4(target), {0, 0, (target - eye).Magnitude()}, 1e-4f);
    ExpectNear(Matrix4x4::LookAt({0, 0, 0}, {5, 0, 0}, Vector3::Up()).MultiplyVector(Vector3::Forward()),
               Vector3::Right());
}

}  // namespace
}  // namespace engine
