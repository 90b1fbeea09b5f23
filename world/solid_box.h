#pragma once

#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"

namespace KagiroRacing {

struct ContactBody;

// A collision box that may turn only about the vertical axis.
struct SolidBox {
    engine::Vector3 center;
    engine::Vector3 right;    // horizontal unit vector across the box
    engine::Vector3 forward;  // horizontal unit vector along the box
    float halfX = 0.0f;
    float halfZ = 0.0f;
    float halfY = 0.0f;

    // The yaw box enclosing a box of full size (x across, y up, z along) turned by rotation.
    static SolidBox Make(engine::Vector3 centre, engine::Vector3 size, engine::Quaternion rotation);
    // The same from the box's own right, up and forward axes (unit length).
    static SolidBox FromAxes(engine::Vector3 centre, engine::Vector3 size, engine::Vector3 r, engine::Vector3 u,
                             engine::Vector3 f);
    // The body's collision box if it stood at position.
    static SolidBox Car(const ContactBody& body, engine::Vector3 position);
    // Half extent projected on a horizontal axis.
    float Radius(engine::Vector3 axis) const;
    // Separating-axis overlap; the normal points from a towards b and depth includes the margin.
    static bool Overlap(const SolidBox& a, const SolidBox& b, engine::Vector3& normal, float& depth,
                        float margin);
    // a moving by move (relative to b): the first contact fraction and its normal.
    static bool Sweep(const SolidBox& a, const SolidBox& b, engine::Vector3 move, float& fraction,
                      engine::Vector3& normal);
};

}  // namespace KagiroRacing
