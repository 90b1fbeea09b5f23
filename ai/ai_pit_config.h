#pragma once

namespace KagiroRacing {

// AI pit-visit constants; the tunable interval and total-time bounds are the race's AIPitRules.
class AIPitConfig {
public:
    static constexpr float MaximumVisitSeconds = 20.0f;
    static constexpr float PlanStart = -800.0f;
    static constexpr float PlanEnd = -500.0f;
    static constexpr float PitSpeed = 20.0f;
};

}  // namespace KagiroRacing
