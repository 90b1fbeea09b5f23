/*
 * Converts between Unix milliseconds and calendar fields by way of a day count, and writes the
 * fields out by pattern. Both directions shift the year to begin in March, which puts the leap day
 * at its end.
 */
#include "engine/random/date_time.h"

#include <charconv>

namespace engine {

namespace {

constexpr int64_t MsPerDay = 86400000;

// Days since 1970-01-01 of a civil date, and back (the usual era-based conversion).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as months 10 and 11 of the previous year.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // falls in era -1 as year 399 of it.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Days since March 1: April 1 gives (153 * 1 + 2) / 5 + 0 = 31.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the count for 1970-01-01: era 4 gives 584388 and the day within it is 135080, so
    // the result is 0.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Takes out the leap days passed so far before dividing by 365. The last term matters on the
    // era's final day, 146096, which would otherwise land in year 400 instead of 399.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (m <= 2 ? 1 : 0));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

void AppendPadded(std::string& out, int value, int width) {
    char buffer[16];
    bool negative = value < 0;
    // Widened before negating, since the smallest int has no positive counterpart in int.
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, negative ? -static_cast<int64_t>(value) : value);
    int digits = static_cast<int>(end - buffer);
    if (negative) out += '-';
    // The width is a minimum and leaves out the sign: -5 at width 4 gives "-0005", and longer
    // values are not cut.
    for (int i = digits; i < width; ++i) out += '0';
    out.append(buffer, end);
}

}  // namespace

DateTime DateTime::FromUnixMilliseconds(int64_t unixMilliseconds) {
    int64_t days = unixMilliseconds / MsPerDay;
    int64_t rest = unixMilliseconds % MsPerDay;
    // Keeps the time of day non-negative before 1970: -1 ms becomes day -1 with 86399999 ms left,
    // or 23:59:59.999 on 1969-12-31.
    if (rest < 0) {
        rest += MsPerDay;
        --days;
    }
    DateTime t;
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600000);
    t.minute = static_cast<int>(rest / 60000 % 60);
    t.second = static_cast<int>(rest / 1000 % 60);
    t.millisecond = static_cast<int>(rest % 1000);
    return t;
}

int64_t DateTime::ToUnixMilliseconds() const {
    return DaysFromCivil(year, month, day) * MsPerDay + static_cast<int64_t>(hour) * 3600000 +
           static_cast<int64_t>(minute) * 60000 + static_cast<int64_t>(second) * 1000 + millisecond;
}

std::string DateTime::Format(std::string_view pattern) const {
    struct Token {
        std::string_view text;
        int value;
        int width;
    };
    const Token tokens[] = {{"yyyy", year, 4}, {"MM", month, 2},  {"dd", day, 2},         {"HH", hour, 2},
                            {"mm", minute, 2}, {"ss", second, 2}, {"fff", millisecond, 3}};
    std::string out;
    size_t i = 0;
    while (i < pattern.size()) {
        bool matched = false;
        for (const Token& token : tokens) {
            // Near the end substr returns a shorter piece, which cannot equal a token, so a
            // partial token such as "yyy" is copied literally.
            if (pattern.substr(i, token.text.size()) == token.text) {
                AppendPadded(out, token.value, token.width);
                i += token.text.size();
                matched = true;
                break;
            }
        }
        if (!matched) out += pattern[i++];
    }
    return out;
}

}  // namespace engine
