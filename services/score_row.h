#pragma once

#include <cstdint>
#include <string>

#include "engine/io/json.h"

namespace KagiroRacing {

// One row of a score board or of the local totals.
struct ScoreRow {
    std::string team;
    std::string track;
    std::string date;
    int32_t rank = 0;
    int32_t laps = 0;
    int32_t lap = 0;
    double seconds = 0.0;
};
KAGIRO_JSON_RECORD(ScoreRow, team, track, date, rank, laps, lap, seconds)

}  // namespace KagiroRacing
