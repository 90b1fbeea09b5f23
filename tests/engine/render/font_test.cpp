/*
 * Checks the path from text to glyph pixels: UTF-8 bytes become code points, a font rasterises
 * them at a size, and an atlas places the bitmaps on texture pages. Glyphs are cached, so asking
 * again must not rasterise again, and opening a further page notifies the registered listeners.
 * Failures have their own results: a null font, a fallback glyph, page -1 or the replacement code
 * point.
 */
#include "engine/render/font.h"

#include <gtest/gtest.h>

#include "engine/render/texture2d.h"

using namespace engine;

TEST(Font, UIChineseRasterisesCjkAndLatinIntoTheAtlas) {
    Font* font = Font::ByName("UIChinese");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font, Font::ByName("UIChinese"));  // loaded once
    for (uint32_t cp : {0x4E2Du /* 中 */, static_cast<uint32_t>('A')}) {
        GlyphInfo g = font->GetGlyph(cp, 32);
        ASSERT_TRUE(g.valid) << cp;
        EXPECT_GT(g.advance, 8.0f);
        EXPECT_GT(g.width, 4);
        EXPECT_GT(g.height, 4);
        ASSERT_NE(g.texture, nullptr);
        EXPECT_GE(g.uv.x, 0.0f);
        EXPECT_LE(g.uv.XMax(), 1.0f);
        EXPECT_LE(g.uv.YMax(), 1.0f);
        // The bitmap is really in the page: some texel inside the rect is covered.
        auto* page = static_cast<Texture2D*>(g.texture);
        int covered = 0;
        // Texture coordinates times the page size give the glyph's first texel: 0.25 on a page
        // 1024 wide is texel 256.
        int x0 = static_cast<int>(g.uv.x * page->Width()), y0 = static_cast<int>(g.uv.y * page->Height());
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) covered += page->GetPixel32(x0 + x, y0 + y).a > 128;
        EXPECT_GT(covered, 10);
    }
    // The loop above already asked for this glyph at size 32, so the count must not move.
    int before = font->RasterisedGlyphCount();
    font->GetGlyph(0x4E2D, 32);
    EXPECT_EQ(font->RasterisedGlyphCount(), before);  // cached
    EXPECT_GT(font->LineHeight(32), 30.0f);
    EXPECT_GT(font->Ascender(32), 20.0f);
    EXPECT_LT(font->Descender(32), 0.0f);
    EXPECT_NEAR(font->MeasureWidth("AA", 32),
                2 * font->GetGlyph('A', 32).advance + font->Kerning('A', 'A', 32), 1e-3);
}

TEST(Font, MissingGlyphFallsBackAndMissingFontIsNull) {
    Font* font = Font::ByName("UIChinese");
    ASSERT_NE(font, nullptr);
    GlyphInfo g = font->GetGlyph(0x10FFF0, 20);  // private use, not in the font
    EXPECT_EQ(g.codepoint, 0x10FFF0u);
    EXPECT_GT(g.advance, 0.0f);
    Font::SetNamedFontPath("Broken", "/nonexistent/font.ttf");
    EXPECT_EQ(Font::ByName("Broken"), nullptr);
}

TEST(GlyphAtlas, OpensANewPageWhenFullAndKeepsEarlierPlacements) {
    // Two 30-texel bitmaps fit across a 64-texel page and two shelves fit down it, so four fill
    // page 0 and the fifth opens page 1.
    GlyphAtlas atlas(64);
    std::vector<unsigned char> bmp(30 * 30, 200);
    auto a = atlas.Add(30, 30, bmp.data(), 30);
    auto b = atlas.Add(30, 30, bmp.data(), 30);
    atlas.Add(30, 30, bmp.data(), 30);  // second shelf
    atlas.Add(30, 30, bmp.data(), 30);
    auto c = atlas.Add(30, 30, bmp.data(), 30);  // no room left on page 0
    EXPECT_EQ(a.page, 0);
    EXPECT_EQ(b.page, 0);
    EXPECT_EQ(c.page, 1);
    EXPECT_EQ(atlas.PageCount(), 2);
    EXPECT_NE(a.x, b.x);
    // Read after page 1 was opened: the earlier placement must still lead to its own pixels.
    EXPECT_EQ(atlas.Page(0)->GetPixel32(a.x, a.y).a, 200);
    EXPECT_EQ(atlas.Add(100, 10, bmp.data(), 100).page, -1);  // larger than a page
}

TEST(Font, Utf8Decoding) {
    // E4 B8 AD decodes as 0x4000 + 0xE00 + 0x2D = 0x4E2D. The last text is split into two literals
    // because the hex escape would otherwise take the A as another digit.
    struct Case {
        std::string text;
        std::vector<uint32_t> cps;
    } cases[] = {
        {"A", {'A'}},
        {"\xE4\xB8\xAD\xE6\x96\x87", {0x4E2D, 0x6587}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xC3", {0xFFFD}},  // truncated
        {"\x80"
         "A",
         {0xFFFD, 'A'}},  // stray continuation
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> got;
        // NextCodepoint advances i itself, so it has to consume at least one byte of malformed
        // input or this loop would not end.
        for (size_t i = 0; i < c.text.size();) got.push_back(Font::NextCodepoint(c.text, i));
        EXPECT_EQ(got, c.cps) << c.text;
    }
}

TEST(Font, AtlasRebuiltListenerHearsNewPages) {
    auto font = Font::Load(Font::DefaultCjkFontPath);
    ASSERT_NE(font, nullptr);
    int calls = 0;
    int id = Font::AddAtlasRebuiltListener([&](Font& f) {
        EXPECT_EQ(&f, font.get());
        ++calls;
    });
    // Large CJK glyphs fill 1024 x 1024 pages quickly.
    uint32_t cp = 0x4E00;
    while (font->Atlas().PageCount() < 2 && cp < 0x4E00 + 2000) font->GetGlyph(cp++, 200);
    // The loop ends at the second page or after 2000 code points; this tells the two apart.
    EXPECT_EQ(font->Atlas().PageCount(), 2);
    EXPECT_EQ(calls, 1);
    // The listener captures locals by reference and must be removed before they go out of scope.
    Font::RemoveAtlasRebuiltListener(id);
}
