/*
 * Turns a circuit, tier or pace band into lap seconds by reading flat rule tables that hold two
 * cells per circuit, and keeps the race target from going below the floor TimedAIPace sets.
 */
#include "ai/ai_config.h"

#include <algorithm>

#include "ai/timed_ai_pace.h"
#include "track/track_catalog.h"

namespace KagiroRacing {

int AIConfig::Slot(std::string_view circuitId, AITier tier) {
    // Index 3 gives cell 6 for SuperProfessional and cell 7 for every other tier, None included.
    return 2 * TrackCatalog::IndexOf(circuitId) + (tier != AITier::SuperProfessional ? 1 : 0);
}

float AIConfig::MinFor(const AIRules& rules, std::string_view circuitId, AITier tier) {
    return rules.MinSeconds[Slot(circuitId, tier)];
}

float AIConfig::MaxFor(const AIRules& rules, std::string_view circuitId, AITier tier) {
    return rules.MaxSeconds[Slot(circuitId, tier)];
}

float AIConfig::TargetLap(const AIRules& rules, std::string_view circuitId, int band, float personalAverage) {
    int b = std::clamp(band, 0, 2);
    float target;
    if (personalAverage > 0.0f) {
        target = personalAverage * (1.0f + rules.OffsetPercent[b] / 100.0f);
    } else if (rules.DefaultLapSeconds) {
        target = (*rules.DefaultLapSeconds)[b];
    } else {
        int a = TrackCatalog::IndexOf(circuitId);
        float lo = std::min(rules.MinSeconds[2 * a], rules.MinSeconds[2 * a + 1]);
        float hi = std::max(rules.MaxSeconds[2 * a], rules.MaxSeconds[2 * a + 1]);
        // With neither an average nor default laps, the band picks a point in the span of both
        // cells: 80 to 90 s and band 1 give 85 s.
        target = lo + std::clamp(static_cast<float>(band) / 2.0f, 0.0f, 1.0f) * (hi - lo);
    }
    return std::max(target, TimedAIPace::Minimum(circuitId));
}

float AIConfig::PaceForSeconds(std::string_view circuitId, float lapSeconds) {
    return TimedAIPace::Pace(circuitId, lapSeconds);
}

}  // namespace KagiroRacing
