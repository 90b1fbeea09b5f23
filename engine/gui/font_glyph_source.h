#pragma once

#include <unordered_map>

#include "engine/gui/glyph_source.h"

namespace engine {

class Font;

// Metrics of a rasterised font (glyphs are rasterised on first use at the asked pixel size). A
// character the font lacks is taken from a fallback font that has it, found through fontconfig, so
// anything a player types renders; the line metrics stay the primary font's.
class FontGlyphSource : public GlyphSource {
public:
    explicit FontGlyphSource(Font* font) : font_(font) {}

    float Advance(char32_t codepoint, float pixelSize) override;
    float LineHeight(float pixelSize) override;
    float Ascent(float pixelSize) override;

    Font* GetFont() const { return font_; }
    // The font that draws codepoint: the primary font, else the first installed font covering it,
    // else the primary font (which draws its replacement glyph).
    Font* FontFor(char32_t codepoint);

    // The shared source of a font (made once per font); null for a null font.
    static FontGlyphSource* For(Font* font);
    // The source of the default interface font ("UIChinese"); null when no such font is installed.
    static FontGlyphSource* Default();

private:
    Font* font_;
    std::unordered_map<char32_t, Font*> fallback_;
};

}  // namespace engine
