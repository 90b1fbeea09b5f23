/*
 * Integrates wheel rotation in whole turns from the car's speed and yields an angle between the
 * last two steps for drawing. Hard braking at speed gives a spark strength, which also slows the
 * wheels by up to 28 percent.
 */
#include "presentation/wheel_motion.h"

#include <algorithm>
#include <cmath>

namespace KagiroRacing {

namespace {
float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
}  // namespace

float WheelMotion::SparkStrength(float speed, float brake, bool applied) {
    // Written as a negated test so that a NaN speed also gives no sparks.
    if (!applied || !(speed > 0.0f)) return 0.0f;
    // Both factors must be above zero: brake 0.86 at speed 50 gives about 0.5 * 0.5 = 0.25.
    return Clamp01((brake - 0.72f) / 0.28f) * Clamp01((speed - 27.777779f) / 44.444443f);
}

void WheelMotion::Step(float speedBefore, float speedAfter, float brake, bool brakingApplied, float dt) {
    PreviousTurns = Turns;
    const float mean = (speedBefore + speedAfter) * 0.5f;
    const float s = SparkStrength(mean, brake, brakingApplied);
    const float slow = 1.0f - 0.28f * s;
    Rps = speedAfter / 2.2933629f * slow;
    Sparks = s;
    Turns += static_cast<double>(mean * slow) / 2.2933626970416734 * static_cast<double>(std::max(0.0f, dt));
}

float WheelMotion::Angle(float fraction) const {
    const double t = PreviousTurns + (Turns - PreviousTurns) * static_cast<double>(Clamp01(fraction));
    // Whole turns are dropped while still in double, so a long run loses no precision: 12.25 turns
    // give 90 degrees.
    const double whole = std::trunc(t);
    return static_cast<float>((t - whole) * 360.0);
}

void WheelMotion::Stop() {
    Rps = 0.0f;
    Sparks = 0.0f;
    PreviousTurns = Turns;
}

void WheelMotion::Reset() {
    Turns = PreviousTurns = 0.0;
    Rps = Sparks = 0.0f;
}

}  // namespace KagiroRacing
