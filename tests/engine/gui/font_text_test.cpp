/*
 * Checks the text path from codepoint to font glyph to sprite batch quad with a real font in place
 * of a recorder. The fixture fetches the default glyph source and skips the test when there is
 * none. Tests then either ask the font directly for coverage, advances and atlas pixels, or draw
 * through SpriteBatchGuiRenderer and inspect the vertices still pending. Gui and SpriteBatch are
 * static and shared, so both are cleared around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/gui/font_glyph_source.h"
#include "engine/gui/gui.h"
#include "engine/gui/sprite_batch_gui_renderer.h"
#include "engine/gui/text_layout.h"
#include "engine/render/font.h"
#include "engine/render/sprite_batch.h"
#include "engine/render/texture2d.h"

namespace engine {
namespace {

// Text through the real interface font, rasterised headless by FreeType into the atlas.
class FontTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        Gui::Reset();
        Gui::SetScreenSize({1600, 900});
        source = FontGlyphSource::Default();
        if (!source) GTEST_SKIP() << "no CJK interface font installed";
        // Drains quads left by earlier drawing, so that the pending vertices belong to this test
        // alone.
        SpriteBatch::Flush(1600, 900);
    }
    void TearDown() override {
        SpriteBatch::Flush(1600, 900);
        Gui::Reset();
    }
    // Opens a pass for a single Repaint event and a component scope, runs the callback inside and
    // closes both in reverse order. No mouse or key event is sent, so it serves drawing and
    // measuring only.
    void Repaint(const std::function<void()>& onGui) {
        Gui::BeginPass(Event(EventType::Repaint));
        Gui::BeginComponent(1);
        onGui();
        Gui::EndComponent();
        Gui::EndPass();
    }

    struct DrawnGlyph {
        Rect rect;  // screen pixels
    };
    // The quads the sprite batch holds.
    static std::vector<DrawnGlyph> PendingGlyphs() {
        std::vector<DrawnGlyph> out;
        const auto& v = SpriteBatch::PendingVertices();
        // Four vertices make one quad, and q and q + 2 are opposite corners, which is enough to
        // rebuild the rectangle of an unturned glyph. The q + 3 bound keeps the reads inside the
        // vector.
        for (size_t q = 0; q + 3 < v.size(); q += 4) {
            DrawnGlyph g;
            g.rect =
                Rect::MinMaxRect(v[q].position.x, v[q].position.y, v[q + 2].position.x, v[q + 2].position.y);
            out.push_back(g);
        }
        return out;
    }

    FontGlyphSource* source = nullptr;
};

TEST_F(FontTextTest, InterfaceFontCoversTheScreensCharacters) {
    std::string chars = "开始比赛设置圈速·×–—…←↑→↓−⌫✓●、。！（），：；ABCxyz019_-.@!?";
    for (const CodepointAt& c : TextLayout::Decode(chars)) {
        Font* f = source->FontFor(c.codepoint);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->HasGlyph(c.codepoint)) << "U+" << std::hex << static_cast<uint32_t>(c.codepoint);
    }
    // Ideographs come from the interface font itself.
    EXPECT_EQ(source->FontFor(U'赛'), source->GetFont());
}

TEST_F(FontTextTest, MeasurementInUnitsHoldsAtAnyScale) {
    GuiStyle style = Gui::Skin().label;
    style.fontSize = 22;
    float base = style.CalcSize("开始比赛 Start 1:23.456").x;
    // The four ideographs alone come to about 4 x 22 = 88 units, and the Latin part adds to that.
    EXPECT_GT(base, 22 * 4);
    for (float scale : {0.75f, 1.5f, 2.37f}) {
        Repaint([&] {
            Gui::SetMatrix(GuiGeometry::TranslateScale({0, 0}, scale));
            float w = style.CalcSize("开始比赛 Start 1:23.456").x;
            // The width is in GUI units, so the matrix must not multiply it: at 1.5 it stays
            // within 6 percent of base instead of growing by half.
            EXPECT_NEAR(w, base, 0.06f * base) << scale;
        });
    }
    // A CJK ideograph is about one em wide.
    EXPECT_NEAR(source->Advance(U'开', 40), 40, 4);
}

TEST_F(FontTextTest, GlyphsAreRasterisedAtSizeTimesScaleOnWholePixels) {
    Gui::SetRenderer(&SpriteBatchGuiRenderer::Shared());
    GuiStyle style = Gui::Skin().label;
    for (int size : {12, 22, 57}) {
        for (float scale : {1.0f, 1.5f, 2.0f}) {
            style.fontSize = size;
            // Without this the quads of the previous size and scale would be counted with the four
            // new ones.
            SpriteBatch::Flush(1600, 900);
            Repaint([&] {
                // The fractional offset puts the label off the pixel grid, at x = 10 + 3.3 = 13.3
                // for scale 1, so whole-number corners below can only come from snapping.
                Gui::SetMatrix(GuiGeometry::TranslateScale({3.3f, 7.7f}, scale));
                Gui::Label(Rect(10, 10, 700, 200), "开始比赛", style);
            });
            std::vector<DrawnGlyph> glyphs = PendingGlyphs();
            ASSERT_EQ(glyphs.size(), 4u) << size << " x " << scale;
            // Expected raster size in pixels, for example 12 x 1.5 = 18, or 57 x 1.5 = 85.5
            // rounded to 86.
            float px = std::round(size * scale);
            for (const DrawnGlyph& g : glyphs) {
                EXPECT_EQ(g.rect.x, std::round(g.rect.x));
                EXPECT_EQ(g.rect.y, std::round(g.rect.y));
                EXPECT_GT(g.rect.height, 0.6f * px) << size << " x " << scale;
                EXPECT_LT(g.rect.height, 1.2f * px + 2) << size << " x " << scale;
            }
            // Left to right, one em apart or so.
            EXPECT_NEAR(glyphs[3].rect.x - glyphs[0].rect.x, 3 * px, 0.2f * px + 2);
        }
    }
}

TEST_F(FontTextTest, SpriteBatchGetsTheClipAndTheTurnedMatrix) {
    Gui::SetRenderer(&SpriteBatchGuiRenderer::Shared());
    GuiStyle style = Gui::Skin().label;
    style.fontSize = 30;
    Repaint([&] {
        Gui::SetMatrix(GuiGeometry::TranslateScale({0, 0}, 2.0f));
        Gui::BeginGroup(Rect(100, 50, 200, 100));
        Gui::DrawTexture(Rect(0, 0, 50, 50), Gui::WhiteTexture());
        Gui::RotateAroundPivot(90.0f, {50, 50});
        Gui::Label(Rect(20, 35, 200, 30), "赛", style);
        Gui::EndGroup();
    });
    const auto& v = SpriteBatch::PendingVertices();
    ASSERT_EQ(v.size(), 8u);  // the quad and one glyph
    // The clip is the group's rectangle (100, 50, 200, 100) doubled by the matrix. The rotation
    // set inside the group does not turn it.
    for (const SpriteBatch::Vertex& vertex : v) EXPECT_EQ(vertex.clip, Rect(200, 100, 400, 200));
    // The 50 x 50 quad sits at the group's origin, so its corners (100, 50) and (150, 100) double
    // to these two points.
    EXPECT_EQ(v[0].position, Vector2(200, 100));
    EXPECT_EQ(v[2].position, Vector2(300, 200));
    // The turned glyph: its top edge runs down the screen (x constant, y growing).
    EXPECT_NEAR(v[4].position.x, v[5].position.x, 1e-3f);
    EXPECT_GT(v[5].position.y, v[4].position.y);
}

TEST_F(FontTextTest, ChineseGlyphsAreRealShapesNotReplacementBoxes) {
    Font* font = source->GetFont();
    int px = 33;
    // Its metrics and atlas place are the signature that a character missing from the font would
    // show.
    GlyphInfo replacement = font->GetGlyph(0xFFFD, px);
    std::vector<std::vector<uint8_t>> shapes;
    for (const CodepointAt& c : TextLayout::Decode("开始比赛")) {
        GlyphInfo g = font->GetGlyph(c.codepoint, px);
        ASSERT_TRUE(g.valid);
        ASSERT_NE(g.texture, nullptr);
        auto* page = dynamic_cast<Texture2D*>(g.texture);
        ASSERT_NE(page, nullptr);
        // uv holds fractions of the atlas page, so multiplying by the page size gives the glyph's
        // first texel. Rounding absorbs float error that a plain cast could turn into an offset of
        // one.
        int x0 = static_cast<int>(std::lround(g.uv.x * page->Width()));
        int y0 = static_cast<int>(std::lround(g.uv.y * page->Height()));
        std::vector<uint8_t> alpha;
        int covered = 0;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                uint8_t a = page->GetPixel32(x0 + x, y0 + y).a;
                alpha.push_back(a);
                // Counts texels more than half opaque; an empty glyph would give a share of 0 and
                // a solid box 1, both outside the bounds below.
                covered += a > 127 ? 1 : 0;
            }
        float share = static_cast<float>(covered) / static_cast<float>(g.width * g.height);
        EXPECT_GT(share, 0.12f) << "U+" << std::hex << static_cast<uint32_t>(c.codepoint);
        EXPECT_LT(share, 0.75f) << "U+" << std::hex
                                << static_cast<uint32_t>(c.codepoint);  // not a filled box
        // Only a match in all five values counts as the replacement glyph; sharing just the
        // advance, for instance, is allowed.
        EXPECT_FALSE(g.width == replacement.width && g.height == replacement.height &&
                     g.bearingY == replacement.bearingY && g.advance == replacement.advance &&
                     g.uv == replacement.uv);
        shapes.push_back(std::move(alpha));
    }
    ASSERT_EQ(shapes.size(), 4u);
    // Compares each pair once; equal bitmaps would mean that different characters were drawn with
    // one shape.
    for (size_t a = 0; a < shapes.size(); ++a)
        for (size_t b = a + 1; b < shapes.size(); ++b) EXPECT_FALSE(shapes[a] == shapes[b]);
}

}  // namespace
}  // namespace engine
