/*
 * Reduces tilted boxes to upright ones that keep only a heading, then tests pairs of them for
 * overlap or for first contact along a move. Both tests reject on height first and then compare
 * projections on the four horizontal axes of the two boxes, using Radius for the extents. Sweep
 * reports only contacts that begin during the move, so callers need Overlap for boxes that already
 * intersect.
 */
#include "world/solid_box.h"

#include <cmath>

#include "world/contact_body.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector3;

namespace {
constexpr float MaxFloat = 3.4028235e38f;
constexpr float Skin = 0.015f;
}  // namespace

SolidBox SolidBox::Make(Vector3 centre, Vector3 size, Quaternion rotation) {
    Vector3 r = rotation * Vector3(1.0f, 0.0f, 0.0f);
    Vector3 u = rotation * Vector3(0.0f, 1.0f, 0.0f);
    Vector3 f = rotation * Vector3(0.0f, 0.0f, 1.0f);
    return FromAxes(centre, size, r, u, f);
}

SolidBox SolidBox::FromAxes(Vector3 centre, Vector3 size, Vector3 r, Vector3 u, Vector3 f) {
    float hx = f.x;
    float hz = f.z;
    // A box standing nearly on end has no usable horizontal forward direction, so its up axis,
    // then close to horizontal, supplies the heading.
    if (f.x * f.x + f.z * f.z < 0.0001f) {
        hx = u.x;
        hz = u.z;
    }
    float length = std::sqrt(hx * hx + hz * hz);
    SolidBox box;
    box.forward = length > 0.00001f ? Vector3(hx / length, 0.0f, hz / length) : Vector3::Zero();
    box.right = Vector3(box.forward.z, 0.0f, -box.forward.x);
    // Tilt widens the enclosing box: a box 2 high and 4 long pitched by 30 degrees gets halfZ =
    // 0.5 + 1.73 = 2.23 instead of 2.
    auto half = [&](Vector3 axis) {
        return std::fabs(Vector3::Dot(r, axis)) * size.x * 0.5f +
               std::fabs(Vector3::Dot(u, axis)) * size.y * 0.5f +
               std::fabs(Vector3::Dot(f, axis)) * size.z * 0.5f;
    };
    box.halfX = half(box.right);
    box.halfZ = half(box.forward);
    box.halfY =
        std::fabs(r.y) * size.x * 0.5f + std::fabs(u.y) * size.y * 0.5f + std::fabs(f.y) * size.z * 0.5f;
    box.center = centre;
    return box;
}

SolidBox SolidBox::Car(const ContactBody& body, Vector3 position) {
    Vector3 centre = position + body.forward * body.shift + Vector3(0.0f, 0.73f, 0.0f);
    return Make(centre, body.size, Quaternion::AngleAxis(body.yaw, Vector3::Up()));
}

float SolidBox::Radius(Vector3 axis) const {
    return halfX * std::fabs(Vector3::Dot(right, axis)) + halfZ * std::fabs(Vector3::Dot(forward, axis));
}

bool SolidBox::Overlap(const SolidBox& a, const SolidBox& b, Vector3& normal, float& depth, float margin) {
    normal = Vector3::Zero();
    depth = MaxFloat;
    if (std::fabs(a.center.y - b.center.y) >= a.halfY + b.halfY) return false;
    const Vector3 axes[4] = {a.right, a.forward, b.right, b.forward};
    Vector3 between = b.center - a.center;
    for (const Vector3& axis : axes) {
        float d = Vector3::Dot(between, axis);
        float p = a.Radius(axis) + b.Radius(axis) + margin - std::fabs(d);
        if (p <= 0.0f) return false;
        // The axis of least penetration gives the shortest way out. An early false return can
        // leave values from an earlier axis in normal and depth.
        if (p < depth) {
            depth = p;
            normal = d < 0.0f ? -axis : axis;
        }
    }
    return true;
}

bool SolidBox::Sweep(const SolidBox& a, const SolidBox& b, Vector3 move, float& fraction, Vector3& normal) {
    fraction = 0.0f;
    normal = Vector3::Zero();
    if (std::fabs(a.center.y - b.center.y) >= a.halfY + b.halfY) return false;
    float tFirst = 0.0f;
    float tLast = 1.0f;
    const Vector3 axes[4] = {a.right, a.forward, b.right, b.forward};
    Vector3 between = b.center - a.center;
    for (const Vector3& axis : axes) {
        float v = Vector3::Dot(move, axis);
        float r = a.Radius(axis) + b.Radius(axis) + Skin;
        float d = Vector3::Dot(between, axis);
        // With almost no motion along this axis the division below would blow up; the gap cannot
        // close, so it either rules out contact or sets no limit.
        if (std::fabs(v) < 0.000001f) {
            if (std::fabs(d) > r) return false;
            continue;
        }
        // The boxes meet on this axis while d - v * t lies within -r to r. With d = 5, v = 10 and
        // r = 2 that is from t = 0.3 to t = 0.7.
        float t0 = (d - r) / v;
        float t1 = (d + r) / v;
        float enter = std::fmin(t0, t1);
        float exit = std::fmax(t0, t1);
        // The latest entry over the axes is the contact. Boxes already within reach on every axis
        // at the start never get here, so normal stays zero and the final test returns false.
        if (enter > tFirst) {
            tFirst = enter;
            normal = v > 0.0f ? axis : -axis;
        }
        tLast = std::fmin(tLast, exit);
        if (tFirst > tLast) return false;
    }
    fraction = tFirst;
    return tFirst >= 0.0f && tFirst <= 1.0f && tLast >= 0.0f && normal.SqrMagnitude() > 0.5f;
}

}  // namespace KagiroRacing
