/*
 * Creates rotations from angles, axes and directions, converts them back to angles, and blends
 * between them. Most results pass through Normalize, which turns a near-zero quaternion into the
 * identity. Special cases are handed down a chain: LookRotation falls back on FromToRotation,
 * which uses AngleAxis for opposite directions, and SlerpUnclamped falls back on LerpUnclamped for
 * close inputs. RotateTowards turns an angle limit into a blend factor for SlerpUnclamped.
 */
#include "engine/math/quaternion.h"

#include <cmath>

#include "engine/math/mathf.h"

namespace engine {

namespace {

// Quaternion of the rotation matrix whose columns are the rotated Right, Up and Forward axes.
Quaternion FromBasis(Vector3 right, Vector3 up, Vector3 forward) {
    // The three axes must be unit length, mutually perpendicular and ordered so that right x up =
    // forward; otherwise the matrix is not a rotation.
    float m00 = right.x, m10 = right.y, m20 = right.z;
    float m01 = up.x, m11 = up.y, m21 = up.z;
    float m02 = forward.x, m12 = forward.y, m22 = forward.z;
    float trace = m00 + m11 + m22;
    Quaternion q;
    // Each branch makes s four times the component it solves for, and the tests choose one whose
    // size is at least about 0.5, so the divisions stay well conditioned. The identity has trace
    // 3, giving s = 4 and w = 1. A half turn about Up has trace -1 and takes the m11 branch,
    // giving y = 1 and w = 0.
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return Quaternion::Normalize(q);
}

float WrapDegrees(float deg) {
    float r = Mathf::Repeat(deg, 360.0f);
    // Adding 360 to a tiny negative angle can round to exactly 360, which would break the
    // half-open range EulerAngles promises.
    return r >= 360.0f ? 0.0f : r;
}

}  // namespace

Quaternion Quaternion::AngleAxis(float angle, Vector3 axis) {
    Vector3 n = axis.Normalized();
    if (n.SqrMagnitude() == 0.0f) return Identity();
    // A quaternion holds half the rotation angle: 90 degrees about Up gives (0, 0.707, 0, 0.707).
    // A full 360 degrees gives w = -1, which is still the identity rotation and compares equal to
    // it.
    float half = angle * Mathf::Deg2Rad * 0.5f;
    float s = std::sin(half);
    return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quaternion Quaternion::Euler(float x, float y, float z) {
    float hx = x * Mathf::Deg2Rad * 0.5f;
    float hy = y * Mathf::Deg2Rad * 0.5f;
    float hz = z * Mathf::Deg2Rad * 0.5f;
    Quaternion qx(std::sin(hx), 0.0f, 0.0f, std::cos(hx));
    Quaternion qy(0.0f, std::sin(hy), 0.0f, std::cos(hy));
    Quaternion qz(0.0f, 0.0f, std::sin(hz), std::cos(hz));
    return qy * qx * qz;
}

Vector3 Quaternion::EulerAngles() const {
    Quaternion q = Normalized();
    float r00 = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    float r02 = 2.0f * (q.x * q.z + q.w * q.y);
    float r10 = 2.0f * (q.x * q.y + q.w * q.z);
    float r11 = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
    float r12 = 2.0f * (q.y * q.z - q.w * q.x);
    float r20 = 2.0f * (q.x * q.z - q.w * q.y);
    float r22 = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
    // R = Ry * Rx * Rz: R12 = -sin(pitch), R02/R22 = tan(yaw), R10/R11 = tan(roll).
    float sinPitch = Mathf::Clamp(-r12, -1.0f, 1.0f);
    // The clamp above matters because rounding can push the sine just past 1, where asin returns
    // NaN. Since asin covers only -90 to 90, a steeper pitch comes back as another triple for the
    // same rotation: Euler(120, 0, 0) reads as about (60, 180, 180).
    float pitch = std::asin(sinPitch);
    float yaw;
    float roll;
    // The limit is reached about 0.26 degrees from straight up or down. Beyond it both arguments
    // of each atan2 shrink towards zero with cos(pitch), and yaw and roll would be mostly rounding
    // noise.
    if (std::fabs(sinPitch) < 0.99999f) {
        yaw = std::atan2(r02, r22);
        roll = std::atan2(r10, r11);
    } else {
        // Gimbal lock: only yaw -/+ roll is defined; put it all in the yaw.
        yaw = std::atan2(-r20, r00);
        // With no roll, the first matrix column is (cos yaw, 0, -sin yaw), which is what the yaw
        // was read from.
        roll = 0.0f;
    }
    return {WrapDegrees(pitch * Mathf::Rad2Deg), WrapDegrees(yaw * Mathf::Rad2Deg),
            WrapDegrees(roll * Mathf::Rad2Deg)};
}

void Quaternion::ToAngleAxis(float& angle, Vector3& axis) const {
    Quaternion q = Normalized();
    float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // With almost no rotation the axis is undefined, so a fixed unit axis is reported instead of
    // dividing by nearly zero.
    if (s < 1e-7f) {
        angle = 0.0f;
        axis = Vector3::Right();
        return;
    }
    // The angle can exceed 180 because w keeps its sign: (0, 0.707, 0, -0.707) reads as 270
    // degrees about Up.
    angle = 2.0f * std::atan2(s, q.w) * Mathf::Rad2Deg;
    axis = Vector3(q.x / s, q.y / s, q.z / s);
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 upwards) {
    Vector3 f = forward.Normalized();
    if (f.SqrMagnitude() == 0.0f) return Identity();
    Vector3 r = Vector3::Cross(upwards, f);
    // A zero or parallel upwards leaves no sideways axis, so the roll is whatever the shortest
    // turn from Forward gives.
    if (r.SqrMagnitude() < 1e-12f) return FromToRotation(Vector3::Forward(), f);
    r.Normalize();
    // Up is rebuilt from the other two axes because upwards need not be perpendicular to f. Both
    // inputs are unit and perpendicular, so the result needs no normalising.
    Vector3 u = Vector3::Cross(f, r);
    return FromBasis(r, u, f);
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
    Vector3 a = from.Normalized();
    Vector3 b = to.Normalized();
    if (a.SqrMagnitude() == 0.0f || b.SqrMagnitude() == 0.0f) return Identity();
    float d = Vector3::Dot(a, b);
    if (d >= 1.0f - 1e-6f) return Identity();
    if (d <= -1.0f + 1e-6f) {
        // For opposite directions the cross product vanishes and any perpendicular axis will do.
        // Right is tried first, then Up in case a lies along Right.
        Vector3 axis = Vector3::Cross(Vector3::Right(), a);
        if (axis.SqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::Up(), a);
        return AngleAxis(180.0f, axis);
    }
    Vector3 c = Vector3::Cross(a, b);
    // The vector part has length sin(angle) and w is 1 + cos(angle), whose ratio is tan(angle /
    // 2), so normalising gives the half-angle form without trigonometry. Forward to Right gives
    // (0, 1, 0, 1), a 90 degree yaw.
    return Normalize(Quaternion(c.x, c.y, c.z, 1.0f + d));
}

Quaternion Quaternion::SlerpUnclamped(Quaternion a, Quaternion b, float t) {
    float d = Dot(a, b);
    // q and -q are the same rotation; negating one input when the dot product is negative selects
    // the shorter arc.
    if (d < 0.0f) {
        b = Quaternion(-b.x, -b.y, -b.z, -b.w);
        d = -d;
    }
    // Below roughly 3.6 degrees of rotation, sinTheta nears zero and the weights lose precision,
    // while a straight blend is practically the same.
    if (d > 0.9995f) return LerpUnclamped(a, b, t);
    float theta = std::acos(Mathf::Clamp(d, -1.0f, 1.0f));
    float sinTheta = std::sin(theta);
    float wa = std::sin((1.0f - t) * theta) / sinTheta;
    float wb = std::sin(t * theta) / sinTheta;
    return Normalize(
        Quaternion(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb));
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
    return SlerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::LerpUnclamped(Quaternion a, Quaternion b, float t) {
    if (Dot(a, b) < 0.0f) b = Quaternion(-b.x, -b.y, -b.z, -b.w);
    return Normalize(Quaternion(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                                a.w + (b.w - a.w) * t));
}

Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t) {
    return LerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::Inverse(Quaternion q) {
    float n = Dot(q, q);
    if (n == 0.0f) return Identity();
    // Dividing the conjugate by the squared length also inverts non-unit quaternions: (0, 0, 0, 2)
    // gives (0, 0, 0, 0.5).
    return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
    a = Normalize(a);
    b = Normalize(b);
    if (Dot(a, b) < 0.0f) b = Quaternion(-b.x, -b.y, -b.z, -b.w);
    // Half the 4D angle between a and b is a quarter of the rotation angle; atan2 stays exact near 0.
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
    float sx = a.x + b.x, sy = a.y + b.y, sz = a.z + b.z, sw = a.w + b.w;
    float diff = std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
    float sum = std::sqrt(sx * sx + sy * sy + sz * sz + sw * sw);
    return 4.0f * std::atan2(diff, sum) * Mathf::Rad2Deg;
}

Quaternion Quaternion::RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta) {
    float angle = Angle(from, to);
    // Returning to itself lands exactly on the target and avoids dividing by a zero angle. With 90
    // degrees to go and a limit of 30, the factor below is 1/3; a negative limit turns away from
    // the target.
    if (angle == 0.0f || maxDegreesDelta >= angle) return to;
    return SlerpUnclamped(from, to, maxDegreesDelta / angle);
}

Quaternion Quaternion::Normalize(Quaternion q) {
    float n = std::sqrt(Dot(q, q));
    if (n < 1e-12f) return Identity();
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

}  // namespace engine
