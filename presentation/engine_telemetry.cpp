#include "presentation/engine_telemetry.h"

#include <algorithm>
#include <cmath>

#include "presentation/presentation_math.h"

namespace KagiroRacing {

namespace {
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
}  // namespace

void EngineTelemetry::Reset() {
    gear = 1;
    rpm = IdleRpm;
    load = 0.0f;
    shiftRemaining = 0.0f;
}

void EngineTelemetry::Step(float speed, float throttle, float brake, float dt) {
    const float kmh = std::fabs(speed) * 3.6f;
    const int before = gear;
    shiftRemaining = std::max(0.0f, shiftRemaining - dt);

    // The gearbox: reverse below -0.4 m/s; otherwise one gear up or down at a time, none while shifting.
    bool check = true;
    if (speed < -0.4f) {
        gear = 0;
        check = false;
    } else if (before == 0) {
        gear = 1;
        check = !(shiftRemaining > 0.0f);
    } else if (shiftRemaining > 0.0f) {
        check = false;
    }
    if (check) {
        if (gear <= 7 && kmh > topKph[gear])
            gear += 1;
        else if (gear >= 2 && kmh < topKph[gear - 1] - 11.0f)
            gear -= 1;
    }
    if (gear != before) shiftRemaining = ShiftSeconds;

    // Engine speed across the gear's range, with a launch rise that fades out by 30 km/h.
    const bool reverse = gear == 0;
    const float top = reverse ? 60.0f : topKph[gear];
    float target = IdleRpm + 8300.0f * Clamp01(kmh / top) + 450.0f * throttle * (1.0f - Clamp01(kmh / 30.0f));
    if (reverse) target = std::min(target, 8500.0f);
    rpm += Clamp01(PresentationMath::Blend(dt, 0.085f)) * (target - rpm);

    const float targetLoad = reverse ? Clamp01(brake) : Clamp01(throttle);
    load += Clamp01(PresentationMath::Blend(dt, 0.06f)) * (targetLoad - load);
}

}  // namespace KagiroRacing
