#pragma once

#include <string_view>

#include "race/ers_config.h"

namespace KagiroRacing {

struct OnlineCarState;

// One ERS boost cycle: offered after a seeded delay, released on demand, ramping the speed
// multiplier 1 -> peak -> 1; the next offer comes a new delay after the release.
class ERSController {
public:
    static constexpr float Never = 3.4028235e38f;

    int seed = 0;
    int cycle = 0;
    float next = 0.0f;
    float started = -1.0f;
    float cooldownStarted = 0.0f;
    float clock = 0.0f;
    float opportunityMin = 0.0f;
    float opportunityMax = 0.0f;
    float rampUp = 0.0f;
    float rampDown = 0.0f;
    float peak = 1.0f;
    bool Enabled = false;
    bool Available = false;
    float Multiplier = 1.0f;
    float delayPercent = 0.0f;

    bool Active() const { return Enabled && started >= 0.0f; }

    // A new boost plan for a race on a circuit under the race's ERS rules.
    void Configure(const ERSConfig& rules, std::string_view trackId, int randomSeed, float baseIndex);
    void Step(float time);
    bool Activate(float time, float baseIndex);
    float Delay(float baseIndex) const;
    void Disable();
    void CaptureOnline(OnlineCarState& state) const;
    // Received times are used only when finite; the cycle count is kept non-negative.
    void ApplyOnline(const OnlineCarState& state);
};

}  // namespace KagiroRacing
