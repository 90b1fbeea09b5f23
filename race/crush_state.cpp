#include "race/crush_state.h"

#include <algorithm>
#include <cmath>

namespace KagiroRacing {

void CrushState::Add(float joules, engine::Vector3 direction) {
    float ax = std::fabs(direction.x);
    float az = std::fabs(direction.z);
    float s = ax + az;
    if (!(joules > 0.0f) || !(s >= 0.001f)) return;
    float along = az * joules / s / 950000.0f;
    if (direction.z >= 0.0f)
        Front = std::min(FrontCap, Front + along);
    else
        Rear = std::min(RearCap, Rear + along);
    float across = ax * joules / s / 1600000.0f;
    if (direction.x >= 0.0f)
        Right = std::min(SideCap, Right + across);
    else
        Left = std::min(SideCap, Left + across);
}

void CrushState::Reset() {
    Front = Rear = Left = Right = 0.0f;
}

float CrushState::Maximum() const {
    return std::max(std::max(Front, Rear), std::max(Left, Right));
}

}  // namespace KagiroRacing
