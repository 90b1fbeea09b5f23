#pragma once

#include <vector>

#include "engine/io/json.h"

namespace KagiroRacing {

// One circuit's AI pace table, read from the text asset "ai_time_" + circuit id.
struct TimePaceTable {
    std::vector<float> seconds;      // lap times, ascending; [0] is the fastest an AI may be given
    std::vector<float> pace;         // envelope scale that laps in seconds[i]
    std::vector<float> performance;  // optional dynamics scale, used only when as long as seconds
    float power = 0.0f;              // accepted, never read
    float mechanicalGrip = 0.0f;     // accepted, never read
    float aeroGrip = 0.0f;           // accepted, never read
};

KAGIRO_JSON_RECORD(TimePaceTable, seconds, pace, performance, power, mechanicalGrip, aeroGrip)

}  // namespace KagiroRacing
