#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/gui/glyph_source.h"

namespace engine {

// One laid-out line: a byte range of the source text (trailing blanks dropped) and its width in GUI
// units.
struct TextLine {
    size_t begin = 0;
    size_t end = 0;
    float width = 0.0f;
};

// Text broken into lines at a font size, in GUI units. Glyphs are measured at the pixel size they are
// drawn at (size x GUI scale), so measurement and drawing agree at any scale.
struct TextLayoutResult {
    std::vector<TextLine> lines;
    float pixelSize = 0.0f;   // the size glyphs are rasterised at
    float guiScale = 1.0f;    // pixels per GUI unit
    float lineHeight = 0.0f;  // GUI units
    float ascent = 0.0f;      // GUI units
    float width = 0.0f;       // widest line
    float Height() const { return lineHeight * static_cast<float>(lines.size()); }
};

// A code point and the byte offset where it starts.
struct CodepointAt {
    char32_t codepoint;
    size_t offset;
};

class TextLayout {
public:
    // Decodes UTF-8; malformed bytes become U+FFFD each. Carriage returns are kept.
    static std::vector<CodepointAt> Decode(std::string_view text);
    // The pixel size glyphs of fontSize are drawn at under guiScale (at least 1).
    static float PixelSize(GlyphSource& glyphs, float fontSize, float guiScale);
    // Lines of text: split at line breaks, and when wrapWidth > 0 also wrapped greedily at blanks and
    // between wide (CJK) characters, or inside a word that alone is wider than wrapWidth. A line
    // always holds at least one character. Empty text is one empty line.
    static TextLayoutResult Layout(std::string_view text, GlyphSource& glyphs, float fontSize, float guiScale,
                                   float wrapWidth);
    // Pen advance of one code point in pixels: control characters take no room and draw nothing, a tab
    // is four blanks.
    static float Advance(GlyphSource& glyphs, char32_t codepoint, float pixelSize);
    static bool Draws(char32_t codepoint) { return codepoint >= 0x20 && codepoint != 0x7F; }
    // True when a line may break between a and b.
    static bool CanBreakBetween(char32_t a, char32_t b);
};

}  // namespace engine
