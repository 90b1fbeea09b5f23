#pragma once

namespace KagiroRacing {

// Rain rules; server-tunable.
class WeatherConfig {
public:
    static inline float AIRainExtraSeconds = 2.0f;
    static inline float Probability = 0.3f;
    static inline float LightChance = 0.5f;
    static inline float DurationMin = 0.2f;
    static inline float DurationMax = 0.4f;
    static inline float DryingRatio = 0.5f;
    static inline float RainGrip = 0.9f;

    static constexpr float LightWettingRate = 0.18f;
    static constexpr float HeavyWettingRate = 0.35f;
};

}  // namespace KagiroRacing
