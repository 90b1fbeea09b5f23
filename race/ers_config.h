#pragma once

#include <array>
#include <string_view>

namespace KagiroRacing {

// ERS boost tunables and the per-circuit enable flags (catalog order); server-tunable.
class ERSConfig {
public:
    static inline float DelayPercentPerTenth = 0.0f;
    static inline float OpportunityMin = 45.0f;
    static inline float OpportunityMax = 60.0f;
    static inline float RampUp = 3.0f;
    static inline float RampDown = 3.0f;
    static inline float Multiplier = 1.2f;
    static inline std::array<int, 6> Tracks{1, 1, 0, 1, 1, 1};

    static bool Enabled(std::string_view trackId);
};

}  // namespace KagiroRacing
