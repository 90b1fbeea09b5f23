/*
 * Float 4D vector maths in the same style as Vector3, with w treated as a full fourth component in
 * lengths, dot products, interpolation and comparison. Nothing here divides by w or gives it a
 * special role, so a caller using homogeneous points has to do the perspective divide itself.
 * SqrMagnitude and Dot carry the length and projection code, and small thresholds catch near zero
 * vectors before a division. The conversions at the end add or drop w.
 */
#pragma once

#include <cmath>
#include <stdexcept>

#include "engine/math/vector3.h"

namespace engine {

// A 4D vector (homogeneous points, shader parameters).
// == compares approximately: the squared distance must be below 1e-10.
struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    // w becomes 0 here, which in homogeneous coordinates means a direction that translation does
    // not move. Pass w = 1 through the four-value constructor for a point.
    constexpr Vector4(float x, float y, float z) : x(x), y(y), z(z), w(0.0f) {}

    static constexpr Vector4 Zero() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static constexpr Vector4 One() { return {1.0f, 1.0f, 1.0f, 1.0f}; }

    // The reference allows writes such as v[3] = 1. Each valid case returns, so the throw after
    // the switch is reached only for an index outside 0..3.
    constexpr float& operator[](int i) {
        switch (i) {
            case 0:
                return x;
            case 1:
                return y;
            case 2:
                return z;
            case 3:
                return w;
        }
        throw std::out_of_range("Vector4 index out of range");
    }
    constexpr float operator[](int i) const {
        switch (i) {
            case 0:
                return x;
            case 1:
                return y;
            case 2:
                return z;
            case 3:
                return w;
        }
        throw std::out_of_range("Vector4 index out of range");
    }

    // w counts towards the length, so a point stored with w = 1 has a squared magnitude of at
    // least 1.
    constexpr float SqrMagnitude() const { return x * x + y * y + z * z + w * w; }
    float Magnitude() const { return std::sqrt(SqrMagnitude()); }
    // Unit vector in the same direction; a (near) zero vector stays zero.
    Vector4 Normalized() const {
        float m = Magnitude();
        // Divides by the 4D length and not by w: (3, 0, 0, 4) has length 5 and becomes (0.6, 0, 0,
        // 0.8).
        return m > 1e-5f ? Vector4(x / m, y / m, z / m, w / m) : Zero();
    }
    void Normalize() { *this = Normalized(); }

    constexpr Vector4 operator-() const { return {-x, -y, -z, -w}; }
    constexpr Vector4& operator+=(Vector4 o) {
        x += o.x;
        y += o.y;
        z += o.z;
        w += o.w;
        return *this;
    }
    constexpr Vector4& operator-=(Vector4 o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        w -= o.w;
        return *this;
    }
    constexpr Vector4& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    // s is not checked, so 0 leaves infinities or NaN in the components.
    constexpr Vector4& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        w /= s;
        return *this;
    }

    static constexpr float Dot(Vector4 a, Vector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    static float Distance(Vector4 a, Vector4 b) {
        return Vector4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w).Magnitude();
    }
    static constexpr Vector4 LerpUnclamped(Vector4 a, Vector4 b, float t) {
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
    }
    // Limits t to 0..1 before interpolating, so t = 1.5 acts as 1. A NaN t fails both comparisons
    // and passes through into the result.
    static constexpr Vector4 Lerp(Vector4 a, Vector4 b, float t) {
        return LerpUnclamped(a, b, t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t));
    }
    // Steps along the straight 4D line, so w changes in proportion with x, y and z. From (0, 0, 0,
    // 0) to (2, 2, 2, 2) with delta 1, sqr is 16, s is 0.25 and the result is (0.5, 0.5, 0.5,
    // 0.5).
    static Vector4 MoveTowards(Vector4 current, Vector4 target, float maxDistanceDelta) {
        Vector4 d(target.x - current.x, target.y - current.y, target.z - current.z, target.w - current.w);
        float sqr = d.SqrMagnitude();
        // The zero test avoids 0 / 0 below. A negative delta must not reach the squared comparison
        // as a match, because it means moving away from target.
        if (sqr == 0.0f || (maxDistanceDelta >= 0.0f && sqr <= maxDistanceDelta * maxDistanceDelta))
            return target;
        float s = maxDistanceDelta / std::sqrt(sqr);
        return {current.x + d.x * s, current.y + d.y * s, current.z + d.z * s, current.w + d.w * s};
    }
    // onNormal may have any length because f is divided by its squared length; below the threshold
    // the result is zero instead of a division by almost nothing.
    static constexpr Vector4 Project(Vector4 v, Vector4 onNormal) {
        float sqr = Dot(onNormal, onNormal);
        if (sqr < 1e-15f) return Zero();
        float f = Dot(v, onNormal) / sqr;
        return {onNormal.x * f, onNormal.y * f, onNormal.z * f, onNormal.w * f};
    }
    static constexpr Vector4 Scale(Vector4 a, Vector4 b) {
        return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
    }
    // Picks each component on its own, which gives the lower corner of the box around both inputs;
    // Max gives the upper one.
    static constexpr Vector4 Min(Vector4 a, Vector4 b) {
        return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z, a.w < b.w ? a.w : b.w};
    }
    static constexpr Vector4 Max(Vector4 a, Vector4 b) {
        return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z, a.w > b.w ? a.w : b.w};
    }
    static Vector4 ClampMagnitude(Vector4 v, float maxLength) {
        float sqr = v.SqrMagnitude();
        // Comparing squares spares the square root for vectors already short enough, and also
        // returns a zero vector before the division.
        if (sqr <= maxLength * maxLength) return v;
        float s = maxLength / std::sqrt(sqr);
        return {v.x * s, v.y * s, v.z * s, v.w * s};
    }
};

constexpr Vector4 operator+(Vector4 a, Vector4 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
constexpr Vector4 operator-(Vector4 a, Vector4 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
constexpr Vector4 operator*(Vector4 v, float s) {
    return {v.x * s, v.y * s, v.z * s, v.w * s};
}
constexpr Vector4 operator*(float s, Vector4 v) {
    return {v.x * s, v.y * s, v.z * s, v.w * s};
}
constexpr Vector4 operator/(Vector4 v, float s) {
    return {v.x / s, v.y / s, v.z / s, v.w / s};
}
// The tolerance is on the combined distance, about 0.00001, so small differences in several
// components add up. Being approximate, it is not transitive and does not suit hash keys.
constexpr bool operator==(Vector4 a, Vector4 b) {
    return (a - b).SqrMagnitude() < 1e-10f;
}
constexpr bool operator!=(Vector4 a, Vector4 b) {
    return !(a == b);
}

// Explicit conversions between Vector3 and Vector4.
constexpr Vector3 ToVector3(Vector4 v) {
    return {v.x, v.y, v.z};
}
// The default w = 0 suits directions; pass 1 when v is a point that a matrix should translate.
constexpr Vector4 ToVector4(Vector3 v, float w = 0.0f) {
    return {v.x, v.y, v.z, w};
}

}  // namespace engine
