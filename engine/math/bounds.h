#pragma once

#include "engine/math/vector3.h"

namespace engine {

// An axis-aligned box given by its centre and its extents (half the size).
struct Bounds {
    Vector3 center;
    Vector3 extents;

    static constexpr Bounds FromMinMax(Vector3 min, Vector3 max) {
        return {(min + max) * 0.5f, (max - min) * 0.5f};
    }
    static constexpr Bounds FromCenterSize(Vector3 center, Vector3 size) { return {center, size * 0.5f}; }

    constexpr Vector3 Size() const { return extents * 2.0f; }
    constexpr Vector3 Min() const { return center - extents; }
    constexpr Vector3 Max() const { return center + extents; }
    constexpr void SetMinMax(Vector3 min, Vector3 max) { *this = FromMinMax(min, max); }

    // Grows the box to include point.
    constexpr void Encapsulate(Vector3 point) {
        SetMinMax(Vector3::Min(Min(), point), Vector3::Max(Max(), point));
    }
    // Grows the box to include other.
    constexpr void Encapsulate(const Bounds& other) {
        SetMinMax(Vector3::Min(Min(), other.Min()), Vector3::Max(Max(), other.Max()));
    }
    // Grows every side by amount / 2.
    constexpr void Expand(float amount) { extents += Vector3(amount, amount, amount) * 0.5f; }

    // Faces count as inside.
    constexpr bool Contains(Vector3 point) const {
        Vector3 lo = Min(), hi = Max();
        return point.x >= lo.x && point.x <= hi.x && point.y >= lo.y && point.y <= hi.y && point.z >= lo.z &&
               point.z <= hi.z;
    }
    // Squared distance from a point to the box (0 inside it).
    constexpr float SqrDistance(Vector3 point) const {
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float d = (point[k] > center[k] ? point[k] - center[k] : center[k] - point[k]) - extents[k];
            if (d > 0.0f) sum += d * d;
        }
        return sum;
    }
    // Touching faces count as intersecting.
    constexpr bool Intersects(const Bounds& other) const {
        Vector3 lo = Min(), hi = Max(), olo = other.Min(), ohi = other.Max();
        return lo.x <= ohi.x && hi.x >= olo.x && lo.y <= ohi.y && hi.y >= olo.y && lo.z <= ohi.z &&
               hi.z >= olo.z;
    }
};

}  // namespace engine
