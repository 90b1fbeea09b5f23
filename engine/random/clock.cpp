/*
 * Reads the system clock as Unix milliseconds and breaks it into calendar fields, in UTC through
 * DateTime or in local time through localtime_r.
 */
#include "engine/random/clock.h"

#include <chrono>
#include <ctime>

namespace engine {

int64_t Clock::UnixMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

DateTime Clock::UtcNow() {
    return DateTime::FromUnixMilliseconds(UnixMilliseconds());
}

DateTime Clock::LocalNow() {
    int64_t ms = UnixMilliseconds();
    // Rounds down, not toward zero, so the millisecond field stays in 0..999: -1 ms becomes second
    // -1 plus 999 ms.
    int64_t seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // When the local conversion fails, the result is in UTC.
    if (localtime_r(&t, &local) == nullptr) return DateTime::FromUnixMilliseconds(ms);
    DateTime d;
    d.year = local.tm_year + 1900;
    d.month = local.tm_mon + 1;
    d.day = local.tm_mday;
    d.hour = local.tm_hour;
    d.minute = local.tm_min;
    d.second = local.tm_sec;
    d.millisecond = static_cast<int>(ms - seconds * 1000);
    return d;
}

}  // namespace engine
