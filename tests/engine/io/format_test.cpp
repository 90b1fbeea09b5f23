/*
 * Pins down the exact text produced for numbers, the strings accepted as numbers, and ASCII case
 * conversion. Number picks a formatter from a short format string, and the helper tests call
 * Fixed, Optional1 and Pad directly to check the same rounding and padding. Unknown formats throw,
 * whereas unparsable text gives an empty optional, so callers handle the two kinds of error
 * differently.
 */
#include "engine/io/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using engine::Format;

TEST(Format, NumberFormatsOnATable) {
    struct Case {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"F2", 2.345, "2.35"},
        {"F2", 2.345f, "2.35"},
        {"F2", 2.675, "2.67"},  // the double is just below 2.675
        {"F2", 1.005, "1.00"},  // just below too
        {"F1", 0.05, "0.1"},
        {"F0", 2.5, "2"},  // exact halves go to even
        {"F0", 3.5, "4"},
        {"F3", 83.1234567, "83.123"},
        {"F3", -1.0, "-1.000"},
        {"F2", -0.001, "0.00"},  // no minus on a zero result
        {"F0", -0.4, "0"},
        {"F1", -2.25, "-2.2"},
        {"F2", 1e6, "1000000.00"},
        {"0.#", 1.25, "1.2"},
        {"0.#", 1.26, "1.3"},
        {"0.#", 150.0, "150"},
        {"0.#", 99.96, "100"},
        {"0.#", -0.04, "0"},
        {"0.#", -3.5, "-3.5"},
        {"0.##", 0.105, "0.1"},
        {"0.0", 7.0, "7.0"},
        {"0.00", 1.005, "1.00"},
        {"0.000", 12.3456, "12.346"},
        {"000", 7, "007"},
        {"000", 98.5, "098"},
        {"000", 99.5, "100"},
        {"000", 1234, "1234"},
        {"00", -3, "-03"},
        {"00", 5.4, "05"},
        {"0", -0.2, "0"},
        {"F1", std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {"F1", -std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.value));
        EXPECT_EQ(Format::Number(c.format, c.value), c.text);
    }
}

TEST(Format, HelpersMatchTheDispatcher) {
    EXPECT_EQ(Format::Fixed(12.3456, 2), Format::Number("F2", 12.3456));
    EXPECT_EQ(Format::Optional1(1.04), "1");
    EXPECT_EQ(Format::Fixed(0.081514, 5), "0.08151");
    EXPECT_EQ(Format::Pad(7, 2), "07");
    EXPECT_EQ(Format::Pad(-7, 3), "-007");
    EXPECT_EQ(Format::Pad(123, 2), "123");
    // The smallest long long has no positive counterpart, so padding cannot simply negate the
    // value first.
    EXPECT_EQ(Format::Pad(std::numeric_limits<long long>::min(), 1), "-9223372036854775808");
    // 1e300 has 301 digits before the point, which a short fixed buffer would cut off.
    EXPECT_EQ(Format::Fixed(1e300, 0).size(), 301u);
}

TEST(Format, UnknownFormatsThrow) {
    // Near misses count as unknown: a missing or two-digit precision, a point with nothing after
    // it, and mixtures of 0 and # are not read as the closest known format.
    for (const char* f : {"", "F", "G", "N2", "0.#0", "#.#", "F10", "0.", "00.0"}) {
        SCOPED_TRACE(f);
        EXPECT_THROW(Format::Number(f, 1.0), std::invalid_argument);
    }
}

TEST(Format, InvariantParses) {
    EXPECT_EQ(Format::ParseDouble("1.5"), 1.5);
    EXPECT_EQ(Format::ParseDouble("  -2.5e3\r\n"), -2500.0);
    EXPECT_EQ(Format::ParseDouble("+0.25"), 0.25);
    EXPECT_EQ(Format::ParseDouble(".5"), 0.5);
    EXPECT_EQ(Format::ParseFloat("0.08151"), 0.08151f);
    EXPECT_EQ(Format::ParseInt(" 42 "), 42);
    EXPECT_EQ(Format::ParseInt("-7"), -7);
    EXPECT_EQ(Format::ParseInt64("9000000000"), 9000000000LL);
    // Surrounding whitespace and one sign are accepted, but the rest must be consumed whole.
    // Overflow, nan, inf and hex are refused, although common C parsers take them.
    for (const char* bad :
         {"", "   ", "1,5", "1.5x", "abc", "+-1", "--1", "nan", "inf", "1e999", "0x10", "+"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Format::ParseDouble(bad).has_value());
    }
    // 1e50 fits a double but not a float, so the range check has to be made for the narrower type.
    EXPECT_FALSE(Format::ParseFloat("1e50").has_value());
    // 3000000000 is above the int maximum of 2147483647. A fraction or exponent is refused even
    // when the value is whole, as in 1e3.
    for (const char* bad : {"1.5", "3000000000", "12a", "", "1e3"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Format::ParseInt(bad).has_value());
    }
}

TEST(Format, CaseChangesTouchOnlyAscii) {
    EXPECT_EQ(Format::ToUpperInvariant("Team blue-7 赛车 é"), "TEAM BLUE-7 赛车 é");
    EXPECT_EQ(Format::ToLowerInvariant("ABC Ä"), "abc Ä");
}
