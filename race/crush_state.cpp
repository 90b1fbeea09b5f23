/*
 * Shares each impact's energy between one lengthwise and one sideways depth in proportion to the
 * direction's components. Growth stops at the caps, and imported depths pass through the same
 * limits.
 */
#include "race/crush_state.h"

#include <algorithm>
#include <cmath>

#include "race/online_car_state.h"

namespace KagiroRacing {

void CrushState::Add(float joules, engine::Vector3 direction) {
    float ax = std::fabs(direction.x);
    float az = std::fabs(direction.z);
    float s = ax + az;
    // The negated tests also reject NaN, and the lower bound on s keeps the divisions below away
    // from zero.
    if (!(joules > 0.0f) || !(s >= 0.001f)) return;
    // 190000 J along (1, 0, 1) puts half on each axis: 0.1 m lengthwise and about 0.06 m sideways.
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

void CrushState::ExportOnline(OnlineCarState& s) const {
    s.crushFront = Front;
    s.crushRear = Rear;
    s.crushLeft = Left;
    s.crushRight = Right;
}

void CrushState::ImportOnline(const OnlineCarState& s) {
    auto held = [](float value, float cap) { return std::isfinite(value) ? std::clamp(value, 0.0f, cap) : 0.0f; };
    Front = held(s.crushFront, FrontCap);
    Rear = held(s.crushRear, RearCap);
    Left = held(s.crushLeft, SideCap);
    Right = held(s.crushRight, SideCap);
}

}  // namespace KagiroRacing
