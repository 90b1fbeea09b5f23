#pragma once

#include "engine/math/vector3.h"

namespace engine {

// A rotation. World conventions (left-handed, Y up, +Z forward):
// - AngleAxis(a, axis) follows the left-hand rule: it turns clockwise by a degrees as seen with the
//   axis pointing at the viewer. So a positive yaw about Up turns clockwise seen from above
//   (Forward -> Right), a positive pitch about Right tilts Forward down, and a positive roll about
//   Forward turns Right towards Up.
// - Euler(x, y, z) applies roll z about Z first, then pitch x about X, then yaw y about Y:
//   Euler(x, y, z) = AngleAxis(y, Up) * AngleAxis(x, Right) * AngleAxis(z, Forward).
// - a * b applies b first, then a. a * v rotates the vector v.
// Default-constructed quaternions are the identity. == compares approximately (same rotation).
struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}

    static constexpr Quaternion Identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

    // Rotation by angle degrees about axis (normalised here; a zero axis gives the identity).
    static Quaternion AngleAxis(float angle, Vector3 axis);
    static Quaternion Euler(float x, float y, float z);
    static Quaternion Euler(Vector3 euler) { return Euler(euler.x, euler.y, euler.z); }
    // Rotation whose forward is along forward and whose up is as close to upwards as possible.
    // A zero forward gives the identity; an upwards parallel to forward is replaced by a stable one.
    static Quaternion LookRotation(Vector3 forward, Vector3 upwards = Vector3::Up());
    // Shortest rotation turning direction from onto direction to.
    static Quaternion FromToRotation(Vector3 from, Vector3 to);
    // Spherical interpolation along the shorter arc, t clamped to [0, 1].
    static Quaternion Slerp(Quaternion a, Quaternion b, float t);
    static Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t);
    // Normalised linear interpolation along the shorter arc, t clamped to [0, 1].
    static Quaternion Lerp(Quaternion a, Quaternion b, float t);
    static Quaternion LerpUnclamped(Quaternion a, Quaternion b, float t);
    static Quaternion Inverse(Quaternion q);
    static constexpr float Dot(Quaternion a, Quaternion b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    // Angle in degrees between two rotations, 0..180.
    static float Angle(Quaternion a, Quaternion b);
    // Turns from towards to by at most maxDegreesDelta, never past it.
    static Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta);
    static Quaternion Normalize(Quaternion q);

    Quaternion Normalized() const { return Normalize(*this); }
    // Euler angles (x, y, z) in degrees, each in [0, 360), such that Euler(result) is this rotation.
    Vector3 EulerAngles() const;
    // The rotation as an angle in degrees and a unit axis.
    void ToAngleAxis(float& angle, Vector3& axis) const;
};

constexpr Quaternion operator*(Quaternion a, Quaternion b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Rotates the vector v by q (q assumed unit length).
constexpr Vector3 operator*(Quaternion q, Vector3 v) {
    // v' = v + 2w (u x v) + 2 u x (u x v), u = (x, y, z)
    Vector3 u(q.x, q.y, q.z);
    Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * q.w + Vector3::Cross(u, t);
}

inline bool operator==(Quaternion a, Quaternion b) {
    float d = Quaternion::Dot(a, b);
    return (d < 0.0f ? -d : d) > 1.0f - 1e-6f;
}
inline bool operator!=(Quaternion a, Quaternion b) {
    return !(a == b);
}

}  // namespace engine
