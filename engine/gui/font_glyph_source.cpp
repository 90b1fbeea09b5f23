/*
 * Measures text with a given font and, for characters it lacks, with a system font found through
 * fontconfig. FontFor makes that choice and remembers it per code point, so the costly search runs
 * once for each. Line height and ascent come from the main font alone, so a fallback glyph does
 * not change the line spacing. Sources are kept in a static map keyed by font pointer, so a font
 * must outlive the use of its source.
 */
#include "engine/gui/font_glyph_source.h"

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "engine/render/font.h"

namespace engine {

namespace {

int Pixels(float pixelSize) {
    // Rounds to the nearest whole pixel, so 12.6 becomes 13; 0.3 would give 0 and is raised to 1.
    int px = static_cast<int>(std::lround(pixelSize));
    return px < 1 ? 1 : px;
}

// A font file that covers codepoint, by fontconfig's preference order; empty when none does.
std::string FontFileCovering(char32_t codepoint) {
    if (!FcInit()) return {};
    std::string path;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* charset = FcCharSetCreate();
    FcCharSetAddChar(charset, static_cast<FcChar32>(codepoint));
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // The character set only influences the ranking, so the loop below still checks each font for
    // the character.
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    if (fonts) {
        for (int i = 0; i < fonts->nfont && path.empty(); ++i) {
            FcCharSet* covers = nullptr;
            FcChar8* file = nullptr;
            // The file string belongs to the font set, so it is copied into path before the set is
            // destroyed.
            if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &covers) == FcResultMatch &&
                FcCharSetHasChar(covers, static_cast<FcChar32>(codepoint)) &&
                FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file)
                path = reinterpret_cast<const char*>(file);
        }
        FcFontSetDestroy(fonts);
    }
    FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
    return path;
}

// Fallback fonts opened so far, by file (null when a file could not be opened).
Font* FallbackFont(const std::string& path) {
    static std::map<std::string, std::unique_ptr<Font>> fonts;
    auto it = fonts.find(path);
    if (it == fonts.end()) it = fonts.emplace(path, Font::Load(path)).first;
    return it->second.get();
}

}  // namespace

Font* FontGlyphSource::FontFor(char32_t codepoint) {
    // Control characters stay with the main font and never start a search.
    if (codepoint < 0x20 || font_->HasGlyph(static_cast<uint32_t>(codepoint))) return font_;
    auto it = fallback_.find(codepoint);
    if (it != fallback_.end()) return it->second;
    Font* chosen = font_;
    std::string path = FontFileCovering(codepoint);
    if (!path.empty() && path != font_->Path()) {
        Font* f = FallbackFont(path);
        if (f && f->HasGlyph(static_cast<uint32_t>(codepoint))) chosen = f;
    }
    // A failed search is stored too, as the main font, so a character found nowhere is not looked
    // up again.
    fallback_[codepoint] = chosen;
    return chosen;
}

float FontGlyphSource::Advance(char32_t codepoint, float pixelSize) {
    return FontFor(codepoint)->GetGlyph(static_cast<uint32_t>(codepoint), Pixels(pixelSize)).advance;
}

float FontGlyphSource::LineHeight(float pixelSize) {
    return font_->LineHeight(Pixels(pixelSize));
}

float FontGlyphSource::Ascent(float pixelSize) {
    return font_->Ascender(Pixels(pixelSize));
}

FontGlyphSource* FontGlyphSource::For(Font* font) {
    if (!font) return nullptr;
    static std::unordered_map<Font*, std::unique_ptr<FontGlyphSource>> sources;
    auto& slot = sources[font];
    if (!slot) slot = std::make_unique<FontGlyphSource>(font);
    return slot.get();
}

FontGlyphSource* FontGlyphSource::Default() {
    return For(Font::ByName("UIChinese"));
}

}  // namespace engine
