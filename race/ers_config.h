#pragma once

#include <array>
#include <string_view>

namespace KagiroRacing {

// ERS boost tunables and the per-circuit enable flags (catalog order); server-tunable.
class ERSConfig {
public:
    float DelayPercentPerTenth = 0.0f;
    float OpportunityMin = 45.0f;
    float OpportunityMax = 60.0f;
    float RampUp = 3.0f;
    float RampDown = 3.0f;
    float Multiplier = 1.2f;
    std::array<int, 6> Tracks{1, 1, 0, 1, 1, 1};

    bool Enabled(std::string_view trackId) const;
};

}  // namespace KagiroRacing
