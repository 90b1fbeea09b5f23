/*
 * Holds the values from which a race's rain is drawn and its wetness computed; the durations are
 * fractions of race progress.
 */
#pragma once

namespace KagiroRacing {

// Rain rules; server-tunable.
class WeatherConfig {
public:
    float AIRainExtraSeconds = 2.0f;
    float Probability = 0.3f;
    float LightChance = 0.5f;
    float DurationMin = 0.2f;
    float DurationMax = 0.4f;
    float DryingRatio = 0.5f;
    float RainGrip = 0.9f;

    static constexpr float LightWettingRate = 0.18f;
    static constexpr float HeavyWettingRate = 0.35f;
};

}  // namespace KagiroRacing
