#pragma once

namespace KagiroRacing {

// The weather record of an online snapshot (wire names and order).
struct OnlineWeatherState {
    bool hasRain = false;
    bool heavy = false;
    float startProgress = 0.0f;
    float endProgress = 0.0f;
    float startedAt = -1.0f;
    float endedAt = -1.0f;
    float clock = 0.0f;
    float progress = 0.0f;
    float wetness = 0.0f;
    float dryingSeconds = 0.0f;
    float rainGrip = 1.0f;
    float dryingRatio = 0.0f;
    float wettingRate = 0.0f;
    float wetnessAtEnd = 0.0f;
};

}  // namespace KagiroRacing
