#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// A calendar date and time of day (proleptic Gregorian calendar), no time zone attached.
struct DateTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    // The UTC date and time of a Unix time in milliseconds (negative values are before 1970).
    static DateTime FromUnixMilliseconds(int64_t unixMilliseconds);
    // The Unix time in milliseconds of this date and time read as UTC.
    int64_t ToUnixMilliseconds() const;

    // Replaces the tokens yyyy, MM, dd, HH, mm, ss and fff with the zero-padded fields (year, month,
    // day, 24-hour hour, minute, second, millisecond); every other character is copied as it stands.
    // Format("yyyyMMdd-HHmmss") -> "20240131-235959".
    std::string Format(std::string_view pattern) const;

    friend constexpr bool operator==(const DateTime&, const DateTime&) = default;
};

}  // namespace engine
