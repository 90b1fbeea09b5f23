#include "presentation/online_motion_buffer.h"

#include "engine/math/vector3.h"

namespace KagiroRacing {

bool OnlineMotionBuffer::Sample(double, engine::Vector3& position, float& yaw) const {
    position = engine::Vector3::Zero();
    yaw = 0.0f;
    return false;
}

void OnlineMotionBuffer::Steering(double, float& input, float& angle) const {
    input = 0.0f;
    angle = 0.0f;
}

}  // namespace KagiroRacing
