/*
 * Builds transforms and projections, and inverts, transposes and applies them. The affine builders
 * start from the identity and overwrite only the entries they need, so their bottom row stays (0,
 * 0, 0, 1); Perspective starts from zero instead. LookAt goes through TRS, which goes through
 * Rotate. Determinant and Inverse share one cofactor routine, so both take their determinant from
 * the same arithmetic.
 */
#include "engine/math/matrix4x4.h"

#include <cmath>

#include "engine/math/mathf.h"

namespace engine {

// Elements 12 to 14 are the fourth column, which is multiplied by w: a point with w = 1 is
// shifted, a direction with w = 0 is not.
Matrix4x4 Matrix4x4::Translate(Vector3 offset) {
    Matrix4x4 r;
    r.m[12] = offset.x;
    r.m[13] = offset.y;
    r.m[14] = offset.z;
    return r;
}

Matrix4x4 Matrix4x4::Rotate(Quaternion q) {
    // The formulas below hold only for unit length; a quaternion of other length would add scale
    // and shear. For a 90 degree yaw, yy and wy are both 0.5, so r(0, 2) = 1 and r(2, 2) = 0,
    // which sends Forward to Right.
    q = q.Normalized();
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    Matrix4x4 r;
    r(0, 0) = 1.0f - 2.0f * (yy + zz);
    r(0, 1) = 2.0f * (xy - wz);
    r(0, 2) = 2.0f * (xz + wy);
    r(1, 0) = 2.0f * (xy + wz);
    r(1, 1) = 1.0f - 2.0f * (xx + zz);
    r(1, 2) = 2.0f * (yz - wx);
    r(2, 0) = 2.0f * (xz - wy);
    r(2, 1) = 2.0f * (yz + wx);
    r(2, 2) = 1.0f - 2.0f * (xx + yy);
    return r;
}

// A zero in any component makes the matrix singular, and Inverse then returns the zero matrix.
Matrix4x4 Matrix4x4::Scale(Vector3 scale) {
    Matrix4x4 r;
    r.m[0] = scale.x;
    r.m[5] = scale.y;
    r.m[10] = scale.z;
    return r;
}

Matrix4x4 Matrix4x4::TRS(Vector3 position, Quaternion rotation, Vector3 scale) {
    Matrix4x4 r = Rotate(rotation);
    for (int row = 0; row < 3; ++row) {
        // Scaling the columns of the rotation gives R * S without a full matrix product. Scaling
        // rows would give S * R, which shears rotated objects under uneven scale.
        r(row, 0) *= scale.x;
        r(row, 1) *= scale.y;
        r(row, 2) *= scale.z;
    }
    r.m[12] = position.x;
    r.m[13] = position.y;
    r.m[14] = position.z;
    return r;
}

// Needs a field of view strictly between 0 and 180 degrees, a nonzero aspect and zNear different
// from zFar. With near 1 and far 3, a = 2 and b = -3: z = 1 gives (2 - 3) / 1 = -1, and z = 3
// gives (6 - 3) / 3 = 1.
Matrix4x4 Matrix4x4::Perspective(float fovDegrees, float aspect, float zNear, float zFar) {
    float f = 1.0f / std::tan(fovDegrees * Mathf::Deg2Rad * 0.5f);
    // Starting from zero keeps r(3, 3) at 0; the identity's 1 there would make clip w equal z + 1.
    Matrix4x4 r = Zero();
    r(0, 0) = f / aspect;
    r(1, 1) = f;
    // z_clip = a * z + b with w_clip = z: z = near -> -1, z = far -> +1 after the divide.
    r(2, 2) = (zFar + zNear) / (zFar - zNear);
    r(2, 3) = -2.0f * zFar * zNear / (zFar - zNear);
    r(3, 2) = 1.0f;
    return r;
}

// Each axis is scaled to length 2 and then shifted to be centred on 0; clip w stays 1. With near 0
// and far 10, z is scaled by 0.2 and shifted by -1, so 0 maps to -1 and 10 to 1. Opposite planes
// must differ, or the divisions are by zero.
Matrix4x4 Matrix4x4::Ortho(float left, float right, float bottom, float top, float zNear, float zFar) {
    Matrix4x4 r;
    r(0, 0) = 2.0f / (right - left);
    r(1, 1) = 2.0f / (top - bottom);
    r(2, 2) = 2.0f / (zFar - zNear);
    r(0, 3) = -(right + left) / (right - left);
    r(1, 3) = -(top + bottom) / (top - bottom);
    r(2, 3) = -(zFar + zNear) / (zFar - zNear);
    return r;
}

Matrix4x4 Matrix4x4::LookAt(Vector3 from, Vector3 to, Vector3 up) {
    // When from equals to, the direction is zero and LookRotation gives the identity, so the
    // object faces +Z.
    return TRS(from, Quaternion::LookRotation(to - from, up), Vector3::One());
}

namespace {

// Cofactor expansion; out receives the adjugate (transposed cofactors), returns the determinant.
float Adjugate(const float* a, float* out) {
    // The inputs are read until the last entry is written, so out must not be the same array as a.
    out[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    out[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    out[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    out[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    out[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    out[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    out[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    out[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    out[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    out[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    out[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    out[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    out[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    out[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    out[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    out[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Row 0 of the adjugate times column 0 of the input is the determinant, so no further
    // cofactors are needed.
    return a[0] * out[0] + a[1] * out[4] + a[2] * out[8] + a[3] * out[12];
}

}  // namespace

float Matrix4x4::Determinant() const {
    float adj[16];
    return Adjugate(m, adj);
}

Matrix4x4 Matrix4x4::Inverse() const {
    Matrix4x4 r;
    float det = Adjugate(m, r.m);
    // A NaN determinant compares unequal to zero, so the isfinite test is what catches it. By now
    // r already holds the adjugate, so a fresh zero matrix is returned.
    if (det == 0.0f || !std::isfinite(det)) return Zero();
    float inv = 1.0f / det;
    for (float& v : r.m) v *= inv;
    return r;
}

Bounds Matrix4x4::MultiplyBounds(const Bounds& b) const {
    Vector3 e;
    // Taking absolute values picks, for each output axis, the corner that reaches furthest,
    // without transforming all eight. Extents (1, 1, 0) turned 45 degrees about Z give 0.707 +
    // 0.707 = 1.414 in x and y.
    for (int r = 0; r < 3; ++r)
        e[r] = std::abs((*this)(r, 0)) * b.extents.x + std::abs((*this)(r, 1)) * b.extents.y +
               std::abs((*this)(r, 2)) * b.extents.z;
    return Bounds{MultiplyPoint3x4(b.center), e};
}

Matrix4x4 Matrix4x4::Transpose() const {
    Matrix4x4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) r(row, col) = (*this)(col, row);
    return r;
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
    Vector4 v = (*this) * Vector4(p.x, p.y, p.z, 1.0f);
    // With a perspective matrix, w is 0 for a point in the camera's own plane; the coordinates are
    // then returned undivided rather than infinite. Points behind the camera have negative w and
    // come out mirrored in x and y.
    float w = v.w != 0.0f ? 1.0f / v.w : 1.0f;
    return {v.x * w, v.y * w, v.z * w};
}

}  // namespace engine
