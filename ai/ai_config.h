#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "race/ai_tier.h"
#include "race/race_rules.h"

namespace KagiroRacing {

// The AI lap-time rules over a race's AI rule table (AIRules): per-circuit lap-time windows and the
// pace bands.
class AIConfig {
public:
    static constexpr int FasterCars = 3;

    // The window cell of a circuit and tier.
    static int Slot(std::string_view circuitId, AITier tier);
    static float MinFor(const AIRules& rules, std::string_view circuitId, AITier tier);
    static float MaxFor(const AIRules& rules, std::string_view circuitId, AITier tier);
    // An AI car's lap target at race start for a pace band (0 fast .. 2 slow) and the player's
    // personal average lap (0 or less when there is none).
    static float TargetLap(const AIRules& rules, std::string_view circuitId, int band, float personalAverage);
    // Pace factor for a lap time on a circuit.
    static float PaceForSeconds(std::string_view circuitId, float lapSeconds);
};

}  // namespace KagiroRacing
