#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/math/rect.h"
#include "engine/render/glyph_atlas.h"

namespace engine {

class Texture2D;

// One rasterised glyph at one pixel size. Metrics are in pixels; y grows upwards from the baseline.
struct GlyphInfo {
    bool valid = false;  // false: the font has no such glyph (and no replacement)
    uint32_t codepoint = 0;
    int pixelSize = 0;
    float advance = 0.0f;   // pen advance to the next glyph
    float bearingX = 0.0f;  // pen position to the left edge of the bitmap
    float bearingY = 0.0f;  // baseline to the top edge of the bitmap
    int width = 0;          // bitmap size
    int height = 0;
    // Atlas rectangle in normalised texture coordinates. uv.x, uv.y is the bottom-left corner of the
    // glyph's bitmap (the top edge of the glyph is at uv.y + uv.height).
    Rect uv;
    Texture2D* texture = nullptr;  // the atlas page holding the bitmap (null for blank glyphs)
    int page = -1;
};

// A font face rasterised with FreeType into a shared glyph atlas, at any pixel size, on demand.
// Used by the 3D text meshes and by the GUI.
class Font {
public:
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Opens a TrueType/OpenType file (face 0 of a collection). Null and a log line on failure.
    static std::unique_ptr<Font> Load(const std::string& path, int faceIndex = 0);
    // A font by asset name, owned by the font registry and loaded once. "UIChinese" is the CJK interface
    // font: the path set with SetNamedFontPath, else fontconfig's match for Chinese, else the WenQuanYi
    // Micro Hei file. Other names are looked up as font assets, then through fontconfig. Null when
    // nothing is found (logged once per name).
    static Font* ByName(std::string_view name);
    // Overrides where a named font is loaded from (takes effect for names not loaded yet).
    static void SetNamedFontPath(std::string name,
                                 std::string path);  // Drops every font loaded by name (tests, device loss).
    static void UnloadAll();
    // Called when a font's glyph atlas gains a page (earlier glyphs keep their place). Returns an id.
    using AtlasListener = std::function<void(Font&)>;
    static int AddAtlasRebuiltListener(AtlasListener listener);
    static void RemoveAtlasRebuiltListener(int id);

    static constexpr const char* DefaultCjkFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

    const std::string& Name() const { return name_; }
    const std::string& Path() const { return path_; }
    const std::string& FamilyName() const { return family_; }

    // Rasterises (once) and returns the glyph. A missing glyph falls back to U+FFFD, then '?'.
    GlyphInfo GetGlyph(uint32_t codepoint, int pixelSize);
    bool HasGlyph(uint32_t codepoint) const;
    // Distance between baselines, and baseline to the top of the tallest glyphs, in pixels.
    float LineHeight(int pixelSize);
    float Ascender(int pixelSize);
    float Descender(int pixelSize);  // negative: below the baseline
    // Extra advance between two glyphs (usually <= 0). 0 when the font has no kerning.
    float Kerning(uint32_t left, uint32_t right, int pixelSize);
    // Width in pixels of one line of UTF-8 text (advances plus kerning).
    float MeasureWidth(std::string_view utf8, int pixelSize);

    GlyphAtlas& Atlas() { return atlas_; }
    int RasterisedGlyphCount() const { return static_cast<int>(glyphs_.size()); }

    // Decodes one code point from UTF-8; invalid bytes give U+FFFD and advance by one.
    static uint32_t NextCodepoint(std::string_view text, size_t& index);

private:
    Font() = default;
    bool SetSize(int pixelSize);
    struct Face;
    std::unique_ptr<Face> face_;
    std::string name_, path_, family_;
    int currentSize_ = 0;
    GlyphAtlas atlas_;
    std::unordered_map<uint64_t, GlyphInfo> glyphs_;
};

}  // namespace engine
