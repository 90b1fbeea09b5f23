#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "race/ai_tier.h"

namespace KagiroRacing {

// The AI lap-time rules: per-circuit lap-time windows, the pace bands and the AI car's grip.
// The tunable values are replaced together with the other rule tables by a tuning document.
class AIConfig {
public:
    static constexpr int FasterCars = 3;
    // Two cells per catalog circuit: 2i for SuperProfessional, 2i + 1 for every other tier.
    static inline std::array<float, 12> MinSeconds = {95.0f,   105.0f,  90.96f, 100.54f, 76.15f, 84.16f,
                                                      109.25f, 120.75f, 133.0f, 147.0f,  99.75f, 110.25f};
    static inline std::array<float, 12> MaxSeconds = {110.0f, 120.0f, 105.32f, 114.88f, 88.16f, 96.18f,
                                                      126.5f, 138.0f, 154.0f,  168.0f,  115.5f, 126.0f};
    static inline std::array<float, 3> OffsetPercent = {-2.0f, 0.0f, 2.0f};
    static inline std::optional<std::array<float, 3>> DefaultLapSeconds;

    static int Slot(std::string_view circuitId, AITier tier);
    static float MinFor(std::string_view circuitId, AITier tier);
    static float MaxFor(std::string_view circuitId, AITier tier);
    // An AI car's lap target at race start for a pace band (0 fast .. 2 slow) and the player's
    // personal average lap (0 or less when there is none).
    static float TargetLap(std::string_view circuitId, int band, float personalAverage);
    // Pace factor for a lap time on a circuit.
    static float PaceForSeconds(std::string_view circuitId, float lapSeconds);
};

}  // namespace KagiroRacing
