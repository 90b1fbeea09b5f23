/*
 * Checks colour parsing and printing, HSV and sRGB conversion, and basic arithmetic, with channels
 * held as floats where 1 is full strength. Most results go through one comparison helper with a
 * small tolerance, since conversions rarely give exact floats. Conversions with an inverse are run
 * both ways, so the two directions are checked against each other as well as against fixed values.
 * Arithmetic leaves channels unclamped, while writing bytes or hex limits them to 0 through 255.
 */
#include "engine/math/color.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/math/color_utility.h"

namespace engine {
namespace {

// Compares channel by channel and names the one that differs. A tolerance of 0 demands equal
// values.
void ExpectNearColor(Color actual, Color expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << "r";
    EXPECT_NEAR(actual.g, expected.g, tolerance) << "g";
    EXPECT_NEAR(actual.b, expected.b, tolerance) << "b";
    EXPECT_NEAR(actual.a, expected.a, tolerance) << "a";
}

// Short forms double each digit, so #A0B means AA 00 BB. Alpha is 1 unless two more digits give
// it: 80 is 128 / 255. Names ignore case, and both hex cases are accepted.
TEST(ColorUtilityTest, ParsesHtmlColours) {
    struct Case {
        const char* text;
        Color expected;
    };
    const Case cases[] = {
        {"#FF0000", Color::Red()},
        {"#00ff0080", Color(0, 1, 0, 128 / 255.0f)},
        {"#fff", Color::White()},
        {"#1a2B3c", Color(0x1a / 255.0f, 0x2b / 255.0f, 0x3c / 255.0f, 1)},
        {"#A0B", Color(0xaa / 255.0f, 0, 0xbb / 255.0f, 1)},
        {"#00000000", Color::Clear()},
        {"red", Color::Red()},
        {"WHITE", Color::White()},
        {"Grey", Color::Gray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Not the expected colour of any case, so a parser that returns true without writing the
        // result is caught.
        Color color = Color::Magenta();
        EXPECT_TRUE(ColorUtility::TryParseHtmlString(c.text, color));
        ExpectNearColor(color, c.expected);
    }
}

// Exactly 3, 6 or 8 digits may follow the #, with nothing around them. "#-12345" has the right
// length, but a general number parser could take its sign as valid.
TEST(ColorUtilityTest, RejectsBadTextAndLeavesTheColourAlone) {
    for (const char* text : {"", "#", "FF0000", "#FF00", "#GG0000", "#FF0000F", "#FF0000FF00", " #FF0000",
                             "#FF0000 ", "notacolor", "#-12345", "reds"}) {
        SCOPED_TRACE(text);
        Color color(0.1f, 0.2f, 0.3f, 0.4f);
        EXPECT_FALSE(ColorUtility::TryParseHtmlString(text, color));
        ExpectNearColor(color, Color(0.1f, 0.2f, 0.3f, 0.4f), 0);
    }
}

TEST(ColorUtilityTest, WritesUpperCaseHexAndRoundTrips) {
    // 0.5 * 255 = 127.5 rounds up to 128, which is 80 in hex.
    EXPECT_EQ(ColorUtility::ToHtmlStringRGB(Color(1, 0.5f, 0)), "FF8000");
    EXPECT_EQ(ColorUtility::ToHtmlStringRGBA(Color(1, 0.5f, 0, 0.25f)), "FF800040");
    // Out-of-range channels are clamped before printing: 2 becomes FF and -1 becomes 00.
    EXPECT_EQ(ColorUtility::ToHtmlStringRGB(Color(2, -1, 0.2f)), "FF0033");
    Color parsed;
    ASSERT_TRUE(ColorUtility::TryParseHtmlString(
        "#" + ColorUtility::ToHtmlStringRGBA(Color(0.2f, 0.4f, 0.6f, 0.8f)), parsed));
    // Rounding to a byte moves a channel by at most half a step, hence 0.5 / 255.
    ExpectNearColor(parsed, Color(0.2f, 0.4f, 0.6f, 0.8f), 0.5f / 255);
}

// Hue runs from 0 to 1 round the circle. For (1, 0, 0.5) red is largest, so (g - b) / range =
// -0.5; adding 6 and dividing by 6 gives 11 / 12. Greys have no hue and black no saturation, and
// both are reported as 0.
TEST(ColorTest, HsvConversions) {
    struct Case {
        Color rgb;
        float h, s, v;
    };
    const Case cases[] = {
        {Color::Red(), 0, 1, 1},
        {Color::Green(), 1.0f / 3, 1, 1},
        {Color::Blue(), 2.0f / 3, 1, 1},
        {Color::Yellow(), 1.0f / 6, 1, 1},
        {Color(1, 0, 0.5f), 11.0f / 12, 1, 1},
        {Color(0.5f, 0.25f, 0.25f), 0, 0.5f, 0.5f},
        {Color::Gray(), 0, 0, 0.5f},
        {Color::Black(), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rgb.r << ", " << c.rgb.g << ", " << c.rgb.b);
        float h, s, v;
        Color::RGBToHSV(c.rgb, &h, &s, &v);
        EXPECT_NEAR(h, c.h, 1e-5f);
        EXPECT_NEAR(s, c.s, 1e-5f);
        EXPECT_NEAR(v, c.v, 1e-5f);
        // HSV carries no alpha, so the colour comes back opaque.
        ExpectNearColor(Color::HSVToRGB(h, s, v), Color(c.rgb.r, c.rgb.g, c.rgb.b, 1));
    }
    // Round trip through a spread of colours, with the reference overload.
    for (float r = 0; r <= 1; r += 0.25f)
        for (float g = 0; g <= 1; g += 0.2f)
            for (float b = 0; b <= 1; b += 0.3f) {
                float h, s, v;
                Color::RGBToHSV(Color(r, g, b), h, s, v);
                ExpectNearColor(Color::HSVToRGB(h, s, v), Color(r, g, b));
            }
    ExpectNearColor(Color::HSVToRGB(0.5f, 1, 1), Color::Cyan());
    // Hue 1 is the same point on the circle as hue 0 and must not fall outside the last sector.
    ExpectNearColor(Color::HSVToRGB(1.0f, 1, 1), Color::Red());
}

TEST(ColorTest, GammaAndLinearUseTheSrgbCurve) {
    // Only the colour channels follow the curve: ((0.5 + 0.055) / 1.055) ^ 2.4 is about 0.214,
    // while alpha stays 0.5.
    ExpectNearColor(Color(0.5f, 0.5f, 0.5f, 0.5f).Linear(), Color(0.2140411f, 0.2140411f, 0.2140411f, 0.5f));
    ExpectNearColor(Color(0.5f, 0.5f, 0.5f, 0.5f).Gamma(), Color(0.7353570f, 0.7353570f, 0.7353570f, 0.5f));
    // The linear segment near black.
    EXPECT_NEAR(Color(0.02f, 0, 0).Linear().r, 0.02f / 12.92f, 1e-7f);
    // The two directions switch to the straight segment at different inputs, about 0.0031 here and
    // 0.04045 for Linear, so each needs its own small sample.
    EXPECT_NEAR(Color(0.002f, 0, 0).Gamma().r, 0.002f * 12.92f, 1e-7f);
    ExpectNearColor(Color::White().Linear(), Color::White());
    ExpectNearColor(Color::Black().Gamma(), Color::Black());
    for (float c = 0; c <= 1; c += 0.05f) ExpectNearColor(Color(c, c, c).Linear().Gamma(), Color(c, c, c));
}

TEST(ColorTest, ArithmeticAndBytes) {
    ExpectNearColor(Color::Lerp(Color::Black(), Color::White(), 0.5f), Color(0.5f, 0.5f, 0.5f, 1));
    // The blend factor is clamped to 1, so 3 gives the end colour and does not overshoot.
    ExpectNearColor(Color::Lerp(Color::Black(), Color::White(), 3), Color::White());
    // Scaling by a number affects alpha too, taking it from 1 to 0.5.
    ExpectNearColor(Color(0.2f, 0.4f, 0.6f, 1) * 0.5f, Color(0.1f, 0.2f, 0.3f, 0.5f));
    // The sum is not clamped: two opaque colours add up to an alpha of 2.
    ExpectNearColor(Color::Red() + Color::Green(), Color(1, 1, 0, 2));
    ExpectNearColor(Color(0.5f, 1, 1, 1) * Color(0.5f, 0.5f, 0, 1), Color(0.25f, 0.5f, 0, 1));
    EXPECT_EQ(Color(1.2f, -0.1f, 0.5f, 1).ToColor32(), Color32(255, 0, 128, 255));
    EXPECT_EQ(Color::FromColor32(Color32(255, 0, 51, 255)), Color(1, 0, 0.2f, 1));
    // A colour built without arguments is fully transparent, whereas the three-channel form is
    // opaque.
    EXPECT_EQ(Color(), Color::Clear());
}

}  // namespace
}  // namespace engine
