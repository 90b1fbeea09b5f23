#pragma once

#include <cstdint>

#include "engine/random/date_time.h"

namespace engine {

// Wall-clock time (for display, file names and records; use Stopwatch or Time to measure intervals).
struct Clock {
    static DateTime UtcNow();
    // In the machine's local time zone.
    static DateTime LocalNow();
    // Milliseconds since 1970-01-01 00:00:00 UTC.
    static int64_t UnixMilliseconds();
};

}  // namespace engine
