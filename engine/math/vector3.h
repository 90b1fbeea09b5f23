/*
 * Float 3D vector maths, almost all of it on values: arguments come in as copies and results go
 * out as new vectors, and only the compound operators, Normalize and the writable index change an
 * object. SqrMagnitude and Dot are the base that lengths, angles, projections and the approximate
 * == rest on. Functions that need a square root or acos are plain static or member functions,
 * while the rest are constexpr. Degenerate input such as a zero vector is mostly caught by a small
 * threshold before a division.
 */
#pragma once

#include <cmath>
#include <stdexcept>

#include "engine/math/vector2.h"

namespace engine {

// A 3D vector in the left-handed, Y-up world: +X right, +Y up, +Z forward.
// == compares approximately: the squared distance must be below 1e-10.
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x, float y, float z) : x(x), y(y), z(z) {}
    constexpr Vector3(float x, float y) : x(x), y(y), z(0.0f) {}

    static constexpr Vector3 Zero() { return {0.0f, 0.0f, 0.0f}; }
    static constexpr Vector3 One() { return {1.0f, 1.0f, 1.0f}; }
    static constexpr Vector3 Up() { return {0.0f, 1.0f, 0.0f}; }
    static constexpr Vector3 Down() { return {0.0f, -1.0f, 0.0f}; }
    static constexpr Vector3 Forward() { return {0.0f, 0.0f, 1.0f}; }
    static constexpr Vector3 Back() { return {0.0f, 0.0f, -1.0f}; }
    static constexpr Vector3 Right() { return {1.0f, 0.0f, 0.0f}; }
    static constexpr Vector3 Left() { return {-1.0f, 0.0f, 0.0f}; }

    // Returns a reference, so v[1] = 5 writes y. An index outside 0..2 throws, and in a constant
    // expression that throw becomes a compile error.
    constexpr float& operator[](int i) {
        if (i == 0) return x;
        if (i == 1) return y;
        if (i == 2) return z;
        throw std::out_of_range("Vector3 index out of range");
    }
    constexpr float operator[](int i) const {
        if (i == 0) return x;
        if (i == 1) return y;
        if (i == 2) return z;
        throw std::out_of_range("Vector3 index out of range");
    }

    // Enough for comparing lengths without the cost of a square root, as long as the other side is
    // squared too.
    constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
    float Magnitude() const { return std::sqrt(SqrMagnitude()); }
    // Unit vector in the same direction; a (near) zero vector stays zero.
    Vector3 Normalized() const {
        float m = Magnitude();
        // A length of 1e-5 or less gives exact zero, so (0.000001, 0, 0) loses its direction. A
        // NaN length fails the comparison and gives zero as well.
        return m > 1e-5f ? Vector3(x / m, y / m, z / m) : Zero();
    }
    void Normalize() { *this = Normalized(); }

    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3& operator+=(Vector3 o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vector3& operator-=(Vector3 o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr Vector3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // There is no zero check: dividing by 0 follows float rules and leaves infinities or NaN.
    constexpr Vector3& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // The usual component formula. In our left-handed world Cross(Right, Up) = Forward and
    // Cross(Up, Forward) = Right.
    static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static float Distance(Vector3 a, Vector3 b) {
        return Vector3(a.x - b.x, a.y - b.y, a.z - b.z).Magnitude();
    }
    // t outside 0..1 extrapolates: from x = 0 to x = 10, t = 1.5 gives 15. At t = 1 rounding can
    // leave the result slightly off b.
    static constexpr Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) {
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    }
    static constexpr Vector3 Lerp(Vector3 a, Vector3 b, float t) {
        return LerpUnclamped(a, b, t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t));
    }
    // Moves current towards target by at most maxDistanceDelta, never past it.
    static Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta) {
        Vector3 d(target.x - current.x, target.y - current.y, target.z - current.z);
        float sqr = d.SqrMagnitude();
        // Equal points return here, which keeps the division below from being 0 / 0. The sign test
        // is needed because squaring would make a negative delta look like a positive one; a
        // negative delta instead moves away from target.
        if (sqr == 0.0f || (maxDistanceDelta >= 0.0f && sqr <= maxDistanceDelta * maxDistanceDelta))
            return target;
        // From (0, 0, 0) to (3, 4, 0) with delta 2: sqr is 25, s is 2 / 5 = 0.4, and the result is
        // (1.2, 1.6, 0).
        float s = maxDistanceDelta / std::sqrt(sqr);
        return {current.x + d.x * s, current.y + d.y * s, current.z + d.z * s};
    }
    // Unsigned angle in degrees, 0..180; 0 when either vector is zero.
    static float Angle(Vector3 from, Vector3 to) {
        // One square root of the product gives the product of both lengths, so neither input has
        // to be normalized.
        float denom = std::sqrt(from.SqrMagnitude() * to.SqrMagnitude());
        if (denom < 1e-15f) return 0.0f;
        float c = Dot(from, to) / denom;
        // Rounding can push the cosine of parallel vectors just past 1 or -1, where acos would
        // return NaN.
        c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
        return std::acos(c) * 57.29577951308232f;
    }
    // Angle in degrees, positive when turning from -> to is clockwise looking along axis
    // (e.g. about Up, seen from above, Forward -> Right is +90).
    static float SignedAngle(Vector3 from, Vector3 to, Vector3 axis) {
        float a = Angle(from, to);
        // Only the sign of the dot product matters, so axis need not be unit length. A product of
        // 0 keeps the angle positive, so opposite vectors give 180 and not -180.
        return Dot(axis, Cross(from, to)) < 0.0f ? -a : a;
    }
    // Dividing by the squared length lets onNormal have any length: (2, 3, 0) onto (0, 2, 0) gives
    // f = 6 / 4 = 1.5 and the result (0, 3, 0). A near zero onNormal gives zero.
    static constexpr Vector3 Project(Vector3 v, Vector3 onNormal) {
        float sqr = Dot(onNormal, onNormal);
        if (sqr < 1e-15f) return Zero();
        float f = Dot(v, onNormal) / sqr;
        return {onNormal.x * f, onNormal.y * f, onNormal.z * f};
    }
    // Subtracts the part of v along the normal. With a near zero normal that part is zero, so v
    // comes back unchanged.
    static constexpr Vector3 ProjectOnPlane(Vector3 v, Vector3 planeNormal) {
        Vector3 p = Project(v, planeNormal);
        return {v.x - p.x, v.y - p.y, v.z - p.z};
    }
    static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    // Works per component, so the result can be neither input: (1, 5, 0) and (3, 2, 0) give (1, 2,
    // 0).
    static constexpr Vector3 Min(Vector3 a, Vector3 b) {
        return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
    }
    static constexpr Vector3 Max(Vector3 a, Vector3 b) {
        return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
    }
    static Vector3 ClampMagnitude(Vector3 v, float maxLength) {
        float sqr = v.SqrMagnitude();
        // A zero vector leaves here whatever maxLength is, so the division below does not meet a
        // zero length.
        if (sqr <= maxLength * maxLength) return v;
        float s = maxLength / std::sqrt(sqr);
        return {v.x * s, v.y * s, v.z * s};
    }
    // normal must be unit length, since nothing here divides by its length. Direction (1, -1, 0)
    // on normal (0, 1, 0) gives f = 2 and the result (1, 1, 0).
    static constexpr Vector3 Reflect(Vector3 direction, Vector3 normal) {
        float f = -2.0f * Dot(normal, direction);
        return {f * normal.x + direction.x, f * normal.y + direction.y, f * normal.z + direction.z};
    }
};

constexpr Vector3 operator+(Vector3 a, Vector3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr Vector3 operator-(Vector3 a, Vector3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr Vector3 operator*(Vector3 v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}
constexpr Vector3 operator*(float s, Vector3 v) {
    return {v.x * s, v.y * s, v.z * s};
}
constexpr Vector3 operator/(Vector3 v, float s) {
    return {v.x / s, v.y / s, v.z / s};
}
// Not transitive: x = 0, 0.000009 and 0.000018 are equal as neighbours, but the first and last
// differ. That makes it unfit for hashing or strict ordering. A vector holding NaN is not equal
// even to itself.
constexpr bool operator==(Vector3 a, Vector3 b) {
    return (a - b).SqrMagnitude() < 1e-10f;
}
constexpr bool operator!=(Vector3 a, Vector3 b) {
    return !(a == b);
}

// Explicit conversions between the 2D and 3D vectors (z dropped / z = 0).
constexpr Vector2 ToVector2(Vector3 v) {
    return {v.x, v.y};
}
constexpr Vector3 ToVector3(Vector2 v, float z = 0.0f) {
    return {v.x, v.y, z};
}

}  // namespace engine
