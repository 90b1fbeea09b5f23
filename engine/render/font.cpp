/*
 * Finds font files by name, opens them with FreeType and turns glyphs into bitmaps in the font's
 * own atlas when they are first asked for. ByName tries the registry, then FindFontFile, then
 * Load; the registry owns these fonts, so raw pointers from it die with UnloadAll. A FreeType face
 * holds one current size, so the metric and glyph methods call SetSize before reading from it.
 * Glyphs are cached per size and code point, and text measuring uses the same cache.
 */
#include "engine/render/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "engine/core/log.h"
#include "engine/render/asset_path.h"

namespace engine {
namespace {
FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) Log::Error("Font: FreeType did not start");
        return l;
    }();
    return lib;
}

// Holds the fonts ByName has loaded, the path overrides, and the names that failed, so that those
// are not searched for or logged again.
struct Registry {
    std::map<std::string, std::unique_ptr<Font>, std::less<>> fonts;
    std::map<std::string, std::string, std::less<>> paths;
    std::set<std::string, std::less<>> missing;
};
Registry& Reg() {
    static Registry r;
    return r;
}

std::map<int, Font::AtlasListener>& AtlasListeners() {
    static std::map<int, Font::AtlasListener> l;
    return l;
}

// Returns the file of the font closest to the pattern, which fontconfig picks even when nothing
// matches exactly, or an empty string on failure.
std::string FontconfigMatch(const std::string& pattern) {
    static bool started = [] {
        if (!FcInit()) return false;
        std::atexit([] { FcFini(); });
        return true;
    }();
    if (!started) return {};
    std::string result;
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
    if (!pat) return {};
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    if (match) {
        FcChar8* file = nullptr;
        // The string belongs to match, so it is copied before the pattern is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
            result = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return result;
}

// Glyph index 0 is FreeType's answer for a character the font lacks. The face is opened just for
// this test and closed again.
bool FontCovers(const std::string& path, uint32_t codepoint) {
    FT_Face face = nullptr;
    if (!Library() || FT_New_Face(Library(), path.c_str(), 0, &face) != 0) return false;
    bool has = FT_Get_Char_Index(face, codepoint) != 0;
    FT_Done_Face(face);
    return has;
}

// Search order: an override path, the special UIChinese name, the fonts folder, the bare name
// among the assets, then fontconfig. An override is returned unchecked, so a bad one shows up as a
// failed Load.
std::string FindFontFile(std::string_view name) {
    auto& reg = Reg();
    if (auto it = reg.paths.find(name); it != reg.paths.end()) return it->second;
    if (name == "UIChinese") {
        std::string fc = FontconfigMatch(":lang=zh-cn");
        if (!fc.empty() && FontCovers(fc, 0x4E2D)) return fc;  // must really have CJK glyphs
        return Font::DefaultCjkFontPath;
    }
    std::string asset =
        render_detail::ResolveAsset(std::string("fonts/") + std::string(name), {".ttf", ".otf", ".ttc"});
    if (asset.empty()) asset = render_detail::ResolveAsset(name, {".ttf", ".otf", ".ttc"});
    if (!asset.empty()) return asset;
    return FontconfigMatch(std::string(name));
}
}  // namespace

struct Font::Face {
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

// Defined here, where Face is complete, because unique_ptr needs that to delete it.
Font::~Font() = default;

std::unique_ptr<Font> Font::Load(const std::string& path, int faceIndex) {
    if (!Library()) return nullptr;
    auto face = std::make_unique<Face>();
    if (FT_New_Face(Library(), path.c_str(), faceIndex, &face->face) != 0) {
        Log::Warning("Font: cannot open " + path);
        return nullptr;
    }
    std::unique_ptr<Font> font(new Font());
    font->face_ = std::move(face);
    font->path_ = path;
    font->family_ = font->face_->face->family_name ? font->face_->face->family_name : "";
    font->name_ = std::filesystem::path(path).stem().string();
    return font;
}

Font* Font::ByName(std::string_view name) {
    auto& reg = Reg();
    if (auto it = reg.fonts.find(name); it != reg.fonts.end()) return it->second.get();
    if (reg.missing.count(name)) return nullptr;
    std::string path = FindFontFile(name);
    std::unique_ptr<Font> font = path.empty() ? nullptr : Load(path);
    if (!font) {
        Log::Warning("Font: no font named " + std::string(name));
        reg.missing.emplace(name);
        return nullptr;
    }
    font->name_ = std::string(name);
    Font* raw = font.get();
    reg.fonts.emplace(std::string(name), std::move(font));
    return raw;
}

void Font::SetNamedFontPath(std::string name, std::string path) {
    // Forgetting an earlier failure lets the next ByName try the new path.
    Reg().missing.erase(name);
    Reg().paths[std::move(name)] = std::move(path);
}

int Font::AddAtlasRebuiltListener(AtlasListener listener) {
    static int next = 0;
    AtlasListeners()[++next] = std::move(listener);
    return next;
}

void Font::RemoveAtlasRebuiltListener(int id) {
    AtlasListeners().erase(id);
}

// Path overrides survive, so the fonts load from the same places again.
void Font::UnloadAll() {
    Reg().fonts.clear();
    Reg().missing.clear();
}

// Sets the face's current pixel size, skipping FreeType when it is already right. The remembered
// size changes only on success.
bool Font::SetSize(int pixelSize) {
    if (pixelSize < 1) return false;
    if (currentSize_ == pixelSize) return true;
    if (FT_Set_Pixel_Sizes(face_->face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
    currentSize_ = pixelSize;
    return true;
}

bool Font::HasGlyph(uint32_t codepoint) const {
    return FT_Get_Char_Index(face_->face, codepoint) != 0;
}

GlyphInfo Font::GetGlyph(uint32_t codepoint, int pixelSize) {
    // The size goes in the upper 32 bits and the code point in the lower: 'A' (0x41) at 16 pixels
    // gives 0x1000000041.
    uint64_t key = (static_cast<uint64_t>(pixelSize) << 32) | codepoint;
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    GlyphInfo info;
    info.codepoint = codepoint;
    info.pixelSize = pixelSize;
    if (!SetSize(pixelSize)) return info;
    FT_UInt index = FT_Get_Char_Index(face_->face, codepoint);
    // Leaving out the two replacement characters ends the recursion: in a font with neither, '?'
    // itself is loaded as glyph 0 and marked invalid. The replacement is cached under the original
    // key too, so this path runs once per missing character and size.
    if (index == 0 && codepoint != 0xFFFD && codepoint != '?') {
        GlyphInfo fallback = GetGlyph(HasGlyph(0xFFFD) ? 0xFFFD : '?', pixelSize);
        fallback.codepoint = codepoint;
        glyphs_[key] = fallback;
        return fallback;
    }
    if (FT_Load_Glyph(face_->face, index, FT_LOAD_RENDER) != 0) return info;
    FT_GlyphSlot slot = face_->face->glyph;
    info.valid = index != 0;
    // FreeType gives advances in 1/64 pixel, so 640 means 10 pixels.
    info.advance = static_cast<float>(slot->advance.x) / 64.0f;
    info.bearingX = static_cast<float>(slot->bitmap_left);
    info.bearingY = static_cast<float>(slot->bitmap_top);
    info.width = static_cast<int>(slot->bitmap.width);
    info.height = static_cast<int>(slot->bitmap.rows);
    if (info.width > 0 && info.height > 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        int pages = atlas_.PageCount();
        GlyphAtlas::Placement p =
            atlas_.Add(info.width, info.height, slot->bitmap.buffer, slot->bitmap.pitch);
        // The font's first page is not announced, only later ones. The new glyph is not in the
        // cache yet when the listeners run.
        if (atlas_.PageCount() > pages && pages > 0)
            for (auto& [id, fn] : AtlasListeners()) fn(*this);
        if (p.page >= 0) {
            info.uv = p.uv;
            info.page = p.page;
            info.texture = atlas_.Page(p.page);
        }
    }
    glyphs_[key] = info;
    return info;
}

float Font::LineHeight(int pixelSize) {
    if (!SetSize(pixelSize)) return 0.0f;
    return static_cast<float>(face_->face->size->metrics.height) / 64.0f;
}

float Font::Ascender(int pixelSize) {
    if (!SetSize(pixelSize)) return 0.0f;
    return static_cast<float>(face_->face->size->metrics.ascender) / 64.0f;
}

float Font::Descender(int pixelSize) {
    if (!SetSize(pixelSize)) return 0.0f;
    return static_cast<float>(face_->face->size->metrics.descender) / 64.0f;
}

float Font::Kerning(uint32_t left, uint32_t right, int pixelSize) {
    if (!FT_HAS_KERNING(face_->face) || !SetSize(pixelSize)) return 0.0f;
    FT_Vector k{};
    FT_UInt a = FT_Get_Char_Index(face_->face, left), b = FT_Get_Char_Index(face_->face, right);
    if (!a || !b || FT_Get_Kerning(face_->face, a, b, FT_KERNING_DEFAULT, &k) != 0) return 0.0f;
    return static_cast<float>(k.x) / 64.0f;
}

float Font::MeasureWidth(std::string_view utf8, int pixelSize) {
    float w = 0.0f;
    uint32_t prev = 0;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = NextCodepoint(utf8, i);
        if (prev) w += Kerning(prev, cp, pixelSize);
        // Measuring rasterises glyphs that are not cached yet, so it can grow the atlas.
        w += GetGlyph(cp, pixelSize).advance;
        prev = cp;
    }
    return w;
}

// Reads the code point at i, which must be below the length, and moves i past it. The lead byte
// gives the length and the first bits, and each following byte adds six: E4 B8 AD starts as 4,
// becomes 0x138, then 0x4E2D. A stray, truncated or broken sequence moves i by one byte only, so
// decoding picks up again at the very next byte.
uint32_t Font::NextCodepoint(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
        unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += len;
    return cp;
}

}  // namespace engine
