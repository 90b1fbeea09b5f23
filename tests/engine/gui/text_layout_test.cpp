/*
 * Checks text measuring, line breaking and placement against glyphs of fixed width, so that
 * expected sizes can be worked out by hand. The first tests call the layout directly with a size,
 * a scale and a wrap width, where width 0 means no wrapping. The later ones go through a GuiStyle,
 * either asking it for a size or drawing a label in a repaint and reading the recorded text.
 * Results are in GUI units, except the pixel size, which includes the scale.
 */
#include "engine/gui/text_layout.h"

#include <gtest/gtest.h>

#include "engine/gui/fixed_glyph_source.h"
#include "engine/gui/gui.h"
#include "tests/engine/gui/gui_test_support.h"

namespace engine {
namespace {

using testing::GuiFixture;

// Each line comes back from the layout as a begin and end offset into the text, with end
// exclusive. The pieces are copied into strings so that cases can compare them directly.
std::vector<std::string> Lines(std::string_view text, float size, float width) {
    FixedGlyphSource glyphs;
    TextLayoutResult r = TextLayout::Layout(text, glyphs, size, 1.0f, width);
    std::vector<std::string> out;
    for (const TextLine& l : r.lines) out.emplace_back(text.substr(l.begin, l.end - l.begin));
    return out;
}

TEST(TextLayoutTest, FixedAdvances) {
    FixedGlyphSource g;
    // Narrow characters advance by half the font size and wide ones by the full size.
    EXPECT_FLOAT_EQ(g.Advance(U'A', 20), 10);
    EXPECT_FLOAT_EQ(g.Advance(U'开', 20), 20);
    EXPECT_FLOAT_EQ(g.Advance(0xFF0C, 20), 20);  // full-width comma
    EXPECT_FLOAT_EQ(g.Advance(U'·', 20), 10);
    // Control characters take no room; a tab is four blanks.
    EXPECT_FLOAT_EQ(TextLayout::Layout("a\x01"
                                       "b",
                                       g, 20, 1.0f, 0)
                        .width,
                    20);
    // 10 for each letter and 4 x 10 for the tab.
    EXPECT_FLOAT_EQ(TextLayout::Layout("a\tb", g, 20, 1.0f, 0).width, 60);
    TextLayoutResult r = TextLayout::Layout("开始 race", g, 20, 1.0f, 0);
    ASSERT_EQ(r.lines.size(), 1u);
    // Two ideographs take 40, the blank 10 and four letters 40. The line height is 1.2 times the
    // size, so 24 at size 20.
    EXPECT_FLOAT_EQ(r.width, 40 + 10 + 40);
    EXPECT_FLOAT_EQ(r.Height(), 24);
}

TEST(TextLayoutTest, WrapsAtBlanksBetweenWideCharactersAndInsideLongWords) {
    // In the comma case two wide characters fit in 40, but breaking after the second would put the
    // comma first on the next line, so 始 moves down with it. In the lap time case the time is 8 x
    // 10 = 80 wide; with the word before it and a blank it would need 130, so it gets its own
    // line.
    struct Case {
        std::string text;
        float width;
        std::vector<std::string> lines;
    } cases[] = {
        {"hello world", 60, {"hello", "world"}},     // 10 per letter at size 20
        {"hello world", 110, {"hello world"}},       // exactly fits
        {"ab  cd", 30, {"ab", "cd"}},                // blanks at the break vanish
        {"开始比赛吧", 60, {"开始比", "赛吧"}},      // any ideograph boundary
        {"开始，比赛", 40, {"开", "始，", "比赛"}},  // a comma never starts a line
        {"abcdefgh", 30, {"abc", "def", "gh"}},      // a word wider than the line breaks anywhere
        {"一\n\n二", 100, {"一", "", "二"}},         // explicit breaks, empty lines kept
        {"", 100, {""}},
        {"圈速 1:23.456 最快", 100, {"圈速", "1:23.456", "最快"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Lines(c.text, 20, c.width), c.lines) << c.text << " @" << c.width;
}

TEST(TextLayoutTest, NoWrapKeepsExplicitLinesOnly) {
    EXPECT_EQ(Lines("a very long line\nb", 20, 0), (std::vector<std::string>{"a very long line", "b"}));
    EXPECT_EQ(Lines("a\r\nb", 20, 0), (std::vector<std::string>{"a", "b"}));
}

TEST(TextLayoutTest, MalformedUtf8BecomesReplacementCharacters) {
    // The literal is split before the b because a hex escape takes in every hex digit that follows
    // it. The first two bytes of a three-byte sequence are cut short by the b and give one
    // replacement each, the lone FF gives another, and the complete sequence at the end still
    // decodes.
    auto cps = TextLayout::Decode(
        "a\xE5\xBC"
        "b\xFF\xE5\xBC\x80");
    std::vector<char32_t> got;
    for (auto c : cps) got.push_back(c.codepoint);
    EXPECT_EQ(got, (std::vector<char32_t>{U'a', 0xFFFD, 0xFFFD, U'b', 0xFFFD, U'开'}));
}

TEST(TextLayoutTest, MeasuresAtTheDrawnPixelSize) {
    // A font rasterised at whole pixel sizes is measured at round(size x scale).
    struct WholePixels : FixedGlyphSource {
        bool WholePixelSizes() const override { return true; }
    } glyphs;
    TextLayoutResult r = TextLayout::Layout("开", glyphs, 22, 1.37f, 0);
    EXPECT_FLOAT_EQ(r.pixelSize, 30);  // 30.14 rounded
    // The width is converted back to units by dividing by the scale, which gives about 21.9
    // instead of the nominal 22.
    EXPECT_FLOAT_EQ(r.width, 30 / 1.37f);
    // 12 x 0.01 would round to 0; the pixel size has a floor of 1.
    EXPECT_FLOAT_EQ(TextLayout::PixelSize(glyphs, 12, 0.01f), 1);
}

TEST_F(GuiFixture, CalcSizeIsTheSingleLineNaturalWidthPlusPadding) {
    GuiStyle style = Gui::Skin().label;
    style.fontSize = 30;
    Vector2 size = style.CalcSize("比赛 ok");  // 60 + 15 + 30
    EXPECT_FLOAT_EQ(size.x, 105);
    EXPECT_FLOAT_EQ(size.y, 36);
    style.padding = RectOffset(12, 12, 5, 5);
    // Padding adds 12 + 12 to the width of 105 and 5 + 5 to the height of 36.
    EXPECT_EQ(style.CalcSize("比赛 ok"), Vector2(129, 46));
    // Under a GUI scale the size in units stays the same.
    Repaint([&] {
        Gui::SetMatrix(GuiGeometry::TranslateScale({0, 0}, 2.5f));
        EXPECT_EQ(style.CalcSize("比赛 ok"), Vector2(129, 46));
    });
}

TEST_F(GuiFixture, FitToWidthArithmeticOnTheMeasuredWidth) {
    // A label of size 30 whose natural width is 300 in a 100-unit box: floor(30 * 100 / 300) = 10 -> 12.
    GuiStyle style = Gui::Skin().label;
    style.fontSize = 30;
    float natural = style.CalcSize("一二三四五六七八九十").x;
    EXPECT_FLOAT_EQ(natural, 300);
    int fitted = std::max(12, static_cast<int>(std::floor(30 * 100 / natural)));
    EXPECT_EQ(fitted, 12);
}

TEST_F(GuiFixture, WrappedTextHeightGrowsWithTheText) {
    GuiStyle line = Gui::Skin().label;
    line.wordWrap = true;
    line.fontSize = 19;
    float width = 452 - 38;  // 414: 21 ideographs of 19 per line
    float lineHeight = 19 * 1.2f;
    std::string text;
    float previous = 0;
    // The counts sit on both sides of the breaks: 21 still fits one line and 22 needs two, 42 fits
    // two and 43 needs three.
    for (int n : {1, 21, 22, 42, 43, 100}) {
        text.clear();
        for (int i = 0; i < n; ++i) text += "字";
        float h = line.CalcHeight(text, width);
        // Integer division rounded up: 22 gives 42 / 21 = 2, and 100 gives 120 / 21 = 5.
        int lines = (n + 20) / 21;
        EXPECT_FLOAT_EQ(h, lines * lineHeight) << n;
        EXPECT_GE(h, previous);
        previous = h;
    }
    // Without word wrap the height is one line however long the text.
    line.wordWrap = false;
    // The text still holds the 100 characters of the last round.
    EXPECT_FLOAT_EQ(line.CalcHeight(text, width), lineHeight);
}

TEST_F(GuiFixture, TextAlignmentPlacesLines) {
    GuiStyle style = Gui::Skin().label;
    style.fontSize = 20;
    // The text is 40 x 24 in a 200 x 100 rect, which leaves 160 across and 76 down. Centring takes
    // half of each, 80 and 38; right and lower alignment take all of it.
    struct Case {
        TextAnchor anchor;
        Vector2 origin;
    } cases[] = {
        {TextAnchor::UpperLeft, {100, 50}},
        {TextAnchor::MiddleLeft, {100, 50 + 38}},
        {TextAnchor::MiddleCenter, {100 + 80, 50 + 38}},
        {TextAnchor::MiddleRight, {100 + 160, 50 + 38}},
        {TextAnchor::LowerCenter, {180, 50 + 76}},
    };
    for (const Case& c : cases) {
        style.alignment = c.anchor;
        Repaint([&] { Gui::Label(Rect(100, 50, 200, 100), "比赛", style); });
        ASSERT_EQ(recorder.Texts().size(), 1u);
        ASSERT_EQ(recorder.Texts()[0].lineOrigins.size(), 1u);
        EXPECT_EQ(recorder.Texts()[0].lineOrigins[0], c.origin) << static_cast<int>(c.anchor);
    }
}

TEST_F(GuiFixture, TextPixelSizeFollowsTheGuiScale) {
    GuiStyle style = Gui::Skin().label;
    for (int size : {12, 22, 57}) {
        style.fontSize = size;
        for (float scale : {0.5f, 1.0f, 2.25f}) {
            Repaint([&] {
                Gui::SetMatrix(GuiGeometry::TranslateScale({0, 0}, scale));
                Gui::Label(Rect(0, 0, 400, 100), "开始比赛", style);
            });
            ASSERT_EQ(recorder.Texts().size(), 1u);
            // The recorded font size stays in GUI units while the pixel size carries the scale,
            // unrounded with these glyphs: 57 x 2.25 = 128.25.
            EXPECT_EQ(recorder.Texts()[0].fontSize, size);
            EXPECT_FLOAT_EQ(recorder.Texts()[0].pixelSize, size * scale);
        }
    }
}

TEST_F(GuiFixture, ClippedStyleCutsTextAtItsPaddedRect) {
    GuiStyle style = Gui::Skin().button;
    style.padding = RectOffset(10, 10, 5, 5);
    Repaint([&] { Gui::Label(Rect(100, 100, 200, 50), "很长很长很长很长很长很长很长很长很长很长", style); });
    ASSERT_EQ(recorder.Texts().size(), 1u);
    // The padding moves the clip in by 10 at the sides and 5 at top and bottom, leaving 200 - 20
    // by 50 - 10.
    EXPECT_EQ(recorder.Texts()[0].clip, Rect(110, 105, 180, 40));
}

}  // namespace
}  // namespace engine
