#pragma once

#include <array>
#include <optional>

#include "race/crash_rules.h"
#include "race/ers_config.h"
#include "race/tyre_config.h"
#include "race/vehicle_physics.h"
#include "race/weather_config.h"

namespace KagiroRacing {

// The AI lap-time windows (two cells per catalog circuit: 2i for SuperProfessional, 2i + 1 for every
// other tier), the pace bands and the optional fixed lap targets.
struct AIRules {
    std::array<float, 12> MinSeconds = {95.0f,   105.0f,  90.96f, 100.54f, 76.15f, 84.16f,
                                        78.38f,  86.63f,  107.5f, 118.81f, 74.62f, 82.47f};
    std::array<float, 12> MaxSeconds = {110.0f, 120.0f, 105.32f, 114.88f, 88.16f, 96.18f,
                                        90.76f, 99.01f, 124.47f, 135.79f, 86.4f,  94.25f};
    std::array<float, 3> OffsetPercent = {-2.0f, 0.0f, 2.0f};
    std::optional<std::array<float, 3>> DefaultLapSeconds;
};

// The AI pit visits' lap interval and total-time bounds.
struct AIPitRules {
    int MinLapInterval = 2;
    int MaxLapInterval = 4;
    float MinTotalSeconds = 10.0f;
    float MaxTotalSeconds = 20.0f;
};

// The tunable rule tables of one race, with their built-in values. A tuning document gives a race
// another set, whole, before it starts; nothing changes them during a race.
struct RaceRules {
    VehiclePhysics vehicle;
    TyreConfig tyres;
    CrashRules crash;
    ERSConfig ers;
    WeatherConfig weather;
    AIRules ai;
    AIPitRules aiPit;

    // The built-in values.
    static const RaceRules& Defaults() {
        static const RaceRules defaults;
        return defaults;
    }
};

}  // namespace KagiroRacing
