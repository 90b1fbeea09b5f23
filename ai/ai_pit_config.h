#pragma once

namespace KagiroRacing {

// AI pit-visit rules. The interval and total-time bounds are tunable by a tuning document.
class AIPitConfig {
public:
    static inline int MinLapInterval = 2;
    static inline int MaxLapInterval = 4;
    static inline float MinTotalSeconds = 10.0f;
    static inline float MaxTotalSeconds = 20.0f;

    static constexpr float MaximumVisitSeconds = 20.0f;
    static constexpr float PlanStart = -800.0f;
    static constexpr float PlanEnd = -500.0f;
    static constexpr float PitSpeed = 20.0f;
};

}  // namespace KagiroRacing
