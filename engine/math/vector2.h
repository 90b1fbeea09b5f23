/*
 * Provides a small value type for planar maths, implemented entirely inline. Operations that need
 * a square root or arc cosine run through cmath and are not constexpr; the rest can be evaluated
 * at compile time. Length tests compare squared values where they can, and near-zero vectors get
 * fixed results in normalising and angle measurement. Directions are named with y up, so in a
 * y-down space the turning senses are mirrored.
 */
#pragma once

#include <cmath>
#include <stdexcept>

namespace engine {

// A 2D vector (GUI and screen space, texture coordinates, planar maths).
// == compares approximately: the squared distance must be below 1e-10.
struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float x, float y) : x(x), y(y) {}

    static constexpr Vector2 Zero() { return {0.0f, 0.0f}; }
    static constexpr Vector2 One() { return {1.0f, 1.0f}; }
    static constexpr Vector2 Up() { return {0.0f, 1.0f}; }
    static constexpr Vector2 Down() { return {0.0f, -1.0f}; }
    static constexpr Vector2 Right() { return {1.0f, 0.0f}; }
    static constexpr Vector2 Left() { return {-1.0f, 0.0f}; }

    // A bad index throws at run time; in a constant expression it stops compilation instead.
    constexpr float& operator[](int i) {
        if (i == 0) return x;
        if (i == 1) return y;
        throw std::out_of_range("Vector2 index out of range");
    }
    constexpr float operator[](int i) const {
        if (i == 0) return x;
        if (i == 1) return y;
        throw std::out_of_range("Vector2 index out of range");
    }

    // Squares overflow to infinity once a component passes about 1.8e19, and this carries into the
    // lengths and distances built on it.
    constexpr float SqrMagnitude() const { return x * x + y * y; }
    float Magnitude() const { return std::sqrt(SqrMagnitude()); }
    // Unit vector in the same direction; a (near) zero vector stays zero.
    Vector2 Normalized() const {
        float m = Magnitude();
        // The cutoff is an absolute length, so genuine but very short vectors also become zero.
        // (3, 4) has length 5 and gives (0.6, 0.8).
        return m > 1e-5f ? Vector2(x / m, y / m) : Zero();
    }
    void Normalize() { *this = Normalized(); }

    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2& operator+=(Vector2 o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vector2& operator-=(Vector2 o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr Vector2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    // The divisor is not checked: zero gives infinite or NaN components.
    constexpr Vector2& operator/=(float s) {
        x /= s;
        y /= s;
        return *this;
    }

    static constexpr float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
    static float Distance(Vector2 a, Vector2 b) { return Vector2(a.x - b.x, a.y - b.y).Magnitude(); }
    static constexpr Vector2 LerpUnclamped(Vector2 a, Vector2 b, float t) {
        // At t = 1 rounding can leave the result slightly off b, so callers needing the exact end
        // point should not rely on ==, which hides small differences.
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    }
    static constexpr Vector2 Lerp(Vector2 a, Vector2 b, float t) {
        return LerpUnclamped(a, b, t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t));
    }
    // Moves current towards target by at most maxDistanceDelta, never past it.
    static Vector2 MoveTowards(Vector2 current, Vector2 target, float maxDistanceDelta) {
        Vector2 d(target.x - current.x, target.y - current.y);
        float sqr = d.SqrMagnitude();
        // The sign test is needed because squaring would make a negative step look like a positive
        // one; negative steps move away from the target. The zero test also prevents a division by
        // zero below.
        if (sqr == 0.0f || (maxDistanceDelta >= 0.0f && sqr <= maxDistanceDelta * maxDistanceDelta))
            return target;
        float m = std::sqrt(sqr);
        // Going from (0, 0) to (3, 4) by 2, m is 5 and the result is (1.2, 1.6).
        return {current.x + d.x / m * maxDistanceDelta, current.y + d.y / m * maxDistanceDelta};
    }
    // Unsigned angle in degrees, 0..180.
    static float Angle(Vector2 from, Vector2 to) {
        float denom = std::sqrt(from.SqrMagnitude() * to.SqrMagnitude());
        // An angle with a zero vector is undefined, so it is reported as 0.
        if (denom < 1e-15f) return 0.0f;
        float c = Dot(from, to) / denom;
        // Rounding can put the cosine of parallel vectors just outside -1 to 1, where acos returns
        // NaN.
        c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
        return std::acos(c) * 57.29577951308232f;
    }
    // Signed angle in degrees, positive when to is counter-clockwise from from (y up).
    static float SignedAngle(Vector2 from, Vector2 to) {
        float a = Angle(from, to);
        // The sign comes from the z component of the cross product: Right to Up gives 1, hence
        // +90. Exactly opposite vectors give 0 and so +180.
        return (from.x * to.y - from.y * to.x) < 0.0f ? -a : a;
    }
    static constexpr Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    static constexpr Vector2 Min(Vector2 a, Vector2 b) {
        // Works per component, so the result may equal neither input: (1, 5) and (3, 2) give (1,
        // 2).
        return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y};
    }
    static constexpr Vector2 Max(Vector2 a, Vector2 b) {
        return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y};
    }
    static Vector2 ClampMagnitude(Vector2 v, float maxLength) {
        float sqr = v.SqrMagnitude();
        // A zero vector always leaves here, so the division below never sees a zero length. (3, 4)
        // limited to 2 is scaled by 0.4 to (1.2, 1.6).
        if (sqr <= maxLength * maxLength) return v;
        float s = maxLength / std::sqrt(sqr);
        return {v.x * s, v.y * s};
    }
    // The normal must be unit length, but its sign does not matter. Direction (1, -1) against
    // normal (0, 1) gives f = 2 and the result (1, 1).
    static constexpr Vector2 Reflect(Vector2 direction, Vector2 normal) {
        float f = -2.0f * Dot(normal, direction);
        return {f * normal.x + direction.x, f * normal.y + direction.y};
    }
    // Rotated 90 degrees counter-clockwise (y up).
    static constexpr Vector2 Perpendicular(Vector2 v) { return {-v.y, v.x}; }
};

constexpr Vector2 operator+(Vector2 a, Vector2 b) {
    return {a.x + b.x, a.y + b.y};
}
constexpr Vector2 operator-(Vector2 a, Vector2 b) {
    return {a.x - b.x, a.y - b.y};
}
constexpr Vector2 operator*(Vector2 v, float s) {
    return {v.x * s, v.y * s};
}
constexpr Vector2 operator*(float s, Vector2 v) {
    return {v.x * s, v.y * s};
}
constexpr Vector2 operator/(Vector2 v, float s) {
    return {v.x / s, v.y / s};
}
// Closeness is not transitive: a may equal b and b equal c while a differs from c, so this does
// not suit hashing or exact change detection. A vector with a NaN component is unequal even to
// itself.
constexpr bool operator==(Vector2 a, Vector2 b) {
    return (a - b).SqrMagnitude() < 1e-10f;
}
constexpr bool operator!=(Vector2 a, Vector2 b) {
    return !(a == b);
}

}  // namespace engine
