/*
 * Renders the GUI demo with GL and judges the Chinese title by its pixels. At each scale one image
 * is made with the title and one without; pixels that differ are the title's ink, and the checks
 * then ask where that ink lies, how wide and high it is and how it splits into four characters.
 * The test needs an X display, the interface font and a GL window, and skips when one of them
 * cannot be had.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/app.h"
#include "engine/gui/gui.h"
#include "engine/gui/gui_demo.h"
#include "engine/gui/gui_pass.h"
#include "engine/render/font.h"
#include "engine/render/screen_capture.h"

namespace engine {
namespace {

// The demo screen drawn with GL. CTest runs it under Xvfb; skips without a display.
class GuiPixelTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no X display";
        if (!Font::ByName("UIChinese")) GTEST_SKIP() << "no CJK interface font installed";
        Gui::Reset();
        GuiPass::Reset();
    }
    void TearDown() override {
        Gui::Reset();
        GuiPass::Reset();
    }
};

TEST_F(GuiPixelTest, ChineseTitleRendersAsRealGlyphsAtTwoScales) {
    float previousHeight = 0;
    // Each entry is a scale and whether the title is drawn. The loop relies on this order: image
    // shot * 2 is the shown one and shot * 2 + 1 its blank partner.
    std::vector<ScreenCapture::Image> images =
        GuiDemo::RenderImages({{1.0f, true}, {1.0f, false}, {1.5f, true}, {1.5f, false}});
    if (images.empty()) GTEST_SKIP() << "no GL window could be made";
    ASSERT_EQ(images.size(), 4u);
    for (int shot = 0; shot < 2; ++shot) {
        float scale = shot == 0 ? 1.0f : 1.5f;
        const ScreenCapture::Image& shown = images[static_cast<size_t>(shot * 2)];
        const ScreenCapture::Image& blank = images[static_cast<size_t>(shot * 2 + 1)];
        // When set, the variable's value is the path prefix for saving both images; the checks are
        // the same either way.
        if (const char* dump = std::getenv("KAGIRO_GUI_DUMP")) {
            ScreenCapture::WritePng(std::string(dump) + std::to_string(shot) + "-shown.png", shown);
            ScreenCapture::WritePng(std::string(dump) + std::to_string(shot) + "-blank.png", blank);
        }
        ASSERT_EQ(shown.width, static_cast<int>(std::lround(1600 * scale)));
        ASSERT_EQ(blank.width, shown.width);
        ASSERT_EQ(blank.height, shown.height);

        // Pixels of the title's rectangle that differ from the blank render.
        Rect t = GuiDemo::TitleRect;
        // Title edges in image pixels. The -1 turns the far edge into the last pixel included,
        // which is why the loops run with <=.
        int x0 = static_cast<int>(t.x * scale), x1 = static_cast<int>(t.XMax() * scale) - 1;
        int y0 = static_cast<int>(t.y * scale), y1 = static_cast<int>(t.YMax() * scale) - 1;
        auto differs = [&](int x, int y) {
            Color32 a = shown.Pixel(x, y), b = blank.Pixel(x, y);
            // Sums the differences of the three channels, 0 to 765 in total; a faint change of 96
            // or less does not count as ink.
            return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 96;
        };
        // Top starts at the last row and bottom at the first, so the first inked pixel replaces
        // both.
        int top = y1, bottom = y0, covered = 0;
        std::vector<int> columns(static_cast<size_t>(x1 - x0 + 1), 0);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (differs(x, y)) {
                    ++covered;
                    ++columns[static_cast<size_t>(x - x0)];
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GT(covered, 0) << "scale " << scale;
        // Outside the title nothing changed.
        int outside = 0;
        // Samples every third row and column, about a ninth of the image.
        for (int y = 0; y < shown.height; y += 3)
            for (int x = 0; x < shown.width; x += 3)
                if ((y < y0 || y > y1 || x < x0 || x > x1) && differs(x, y)) ++outside;
        EXPECT_EQ(outside, 0);

        // Four glyphs side by side, about one em each: split the inked width in four cells. Each cell is
        // inked in part (not a filled or hollow box), and no two cells look alike (not four boxes).
        int left = 0, right = static_cast<int>(columns.size()) - 1;
        while (left < right && columns[static_cast<size_t>(left)] == 0) ++left;
        while (right > left && columns[static_cast<size_t>(right)] == 0) --right;
        // At scale 1 four ems are 4 x 57 = 228 pixels, and the bounds come to 193.8 and 233.7.
        int inkedWidth = right - left + 1;
        EXPECT_GT(inkedWidth, 3.4f * 57 * scale);
        EXPECT_LT(inkedWidth, 4.1f * 57 * scale);
        int glyphHeight = bottom - top + 1;
        std::vector<std::vector<uint8_t>> cells;
        for (int k = 0; k < 4; ++k) {
            // Multiplying before dividing leaves no gap or overlap: a width of 222 is cut at 0,
            // 55, 111, 166 and 222, counted from left.
            int c0 = left + k * inkedWidth / 4, c1 = left + (k + 1) * inkedWidth / 4;
            std::vector<uint8_t> mask;
            int ink = 0;
            for (int y = top; y <= bottom; ++y)
                for (int x = c0; x < c1; ++x) {
                    // Cell columns count from the title's left edge, so x0 is added back to reach
                    // the image column.
                    bool d = differs(x + x0, y);
                    mask.push_back(d ? 1 : 0);
                    ink += d ? 1 : 0;
                }
            float share = static_cast<float>(ink) / static_cast<float>(mask.size());
            EXPECT_GT(share, 0.12f) << "scale " << scale << " glyph " << k;
            EXPECT_LT(share, 0.8f) << "scale " << scale << " glyph " << k;
            cells.push_back(std::move(mask));
        }
        for (size_t a = 0; a < cells.size(); ++a)
            for (size_t b = a + 1; b < cells.size(); ++b) EXPECT_NE(cells[a], cells[b]);

        // Glyphs are drawn at 57 x scale pixels: about one em high.
        EXPECT_GT(glyphHeight, 0.7f * 57 * scale);
        EXPECT_LT(glyphHeight, 1.1f * 57 * scale);
        // Zero means there is no earlier shot, so only the second one is compared: 1.5 times the
        // scale should give glyphs 1.5 times as high.
        if (previousHeight > 0) {
            EXPECT_NEAR(glyphHeight / previousHeight, 1.5f, 0.12f);
        }
        previousHeight = static_cast<float>(glyphHeight);
    }
}

}  // namespace
}  // namespace engine
