#pragma once

#include <functional>
#include <string>

#include "race/online_weather_state.h"
#include "race/race_rules.h"

namespace engine {
class Random;
}

namespace KagiroRacing {

// The race's weather: at most one rain window, placed by race-distance fractions, with wetness that
// builds while it rains and dries afterwards. IsRaining and GripMultiplier are what the cars read.
class WeatherSystem {
public:
    bool IsRaining = false;
    float GripMultiplier = 1.0f;

    bool HasRain = false;
    bool Heavy = false;
    bool Raining = false;
    float Wetness = 0.0f;
    float RainStartProgress = 0.0f;
    float RainEndProgress = 0.0f;
    float RainStartedAt = -1.0f;
    float RainEndedAt = -1.0f;
    float DryingSeconds = 0.0f;
    float legacyTotalSeconds = 0.0f;
    float lastTime = 0.0f;
    float lastProgress = 0.0f;
    float rainGrip = 0.0f;
    float dryingRatio = 0.0f;
    float wettingRate = 0.0f;
    float wetnessAtEnd = 0.0f;
    // The race's rule tables (rain chances, grip).
    const RaceRules* rules = &RaceRules::Defaults();

    float ActualRainSeconds() const;
    std::string Status() const;

    void Reset();
    // Draws the rain plan: one draw for a dry race, four with rain. Each draw is uniform in [0, 1).
    void Configure(int laps, float estimatedLapSeconds, engine::Random& random);
    void Configure(int laps, float estimatedLapSeconds, const std::function<double()>& nextDouble);
    void Step(float time, float normalizedProgress, float dt);
    void Step(float time);
    OnlineWeatherState CaptureOnline() const;
    // False, changing nothing, when the state is missing or fails validation.
    bool ApplyOnline(const OnlineWeatherState* state);
    // Every number of a received state finite and in its range (a state is taken whole or not at all).
    static bool Valid(const OnlineWeatherState& state);
};

}  // namespace KagiroRacing
