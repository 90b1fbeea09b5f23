#include "presentation/wheel_motion.h"

#include <algorithm>

namespace KagiroRacing {

namespace {
constexpr float Circumference = 2.0f * 3.14159265358979f * 0.365f;
}

void WheelMotion::Reset() {
    turns = 0.0f;
    previousTurns = 0.0f;
    spinRate = 0.0f;
    sparks = 0.0f;
    frozen = false;
}

void WheelMotion::Step(float speedBefore, float speedAfter, float brake, bool brakingApplied, float dt) {
    frozen = false;
    previousTurns = turns;
    spinRate = speedAfter / Circumference;
    turns += (speedBefore + speedAfter) * 0.5f / Circumference * std::max(0.0f, dt);
    sparks = brakingApplied ? brake : 0.0f;
}

void WheelMotion::Stop() {
    spinRate = 0.0f;
    sparks = 0.0f;
    previousTurns = turns;
    frozen = true;
}

}  // namespace KagiroRacing
