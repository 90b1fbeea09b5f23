/*
 * Turns UTF-8 text into measured lines. Layout drives the other functions: PixelSize fixes the
 * size to measure at, Decode gives the code points, Advance their widths, and CanBreakBetween the
 * places where a line may end. Widths are summed once into a prefix array, so the width of a range
 * is a single subtraction. The resulting lines are byte ranges, so a caller needs the source text
 * to read them.
 */
#include "engine/gui/text_layout.h"

#include <cmath>

#include "engine/gui/fixed_glyph_source.h"

namespace engine {

namespace {

bool IsBlank(char32_t c) {  // where a line may break and trailing room is dropped
    return c == U' ' || c == U'\t' || c == 0x3000;
}

// Closing punctuation that must not begin a line.
bool NoBreakBefore(char32_t c) {
    switch (c) {
        case U',':
        case U'.':
        case U'!':
        case U'?':
        case U':':
        case U';':
        case U')':
        case U']':
        case U'}':
        case 0x3001:
        case 0x3002:
        case 0xFF0C:
        case 0xFF01:
        case 0xFF1F:
        case 0xFF1A:
        case 0xFF1B:
        case 0xFF09:
        case 0x300D:
        case 0x300F:
        case 0x3011:
        case 0x2026:
        case 0x00B7:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<CodepointAt> TextLayout::Decode(std::string_view text) {
    std::vector<CodepointAt> out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b0 = static_cast<unsigned char>(text[i]);
        // The high bits of the first byte give the sequence length, as in 0xE3 >> 4 == 0xE for
        // three bytes. Length 0 marks a byte that cannot start a sequence.
        int length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
        char32_t cp = 0xFFFD;
        if (length == 1) {
            cp = b0;
        } else if (length > 1 && i + length <= text.size()) {
            // The shift masks off the length bits: a three-byte lead keeps its low four. E3 81 82
            // starts as 3, becomes 0xC1 and ends as 0x3042.
            cp = b0 & (0x7F >> length);
            bool ok = true;
            for (int k = 1; k < length; ++k) {
                auto b = static_cast<unsigned char>(text[i + k]);
                if ((b & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                cp = (cp << 6) | (b & 0x3F);
            }
            // The smallest value each length may encode, indexed by length. C0 80 decodes to 0,
            // below 0x80, so it is refused and its two bytes give two U+FFFD.
            static constexpr char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (!ok || cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                cp = 0xFFFD;
                // Only the first byte is skipped, so a valid character right after a broken
                // sequence is still decoded.
                length = 1;
            }
        } else {
            length = 1;
        }
        out.push_back({cp, i});
        i += static_cast<size_t>(length);
    }
    return out;
}

float TextLayout::PixelSize(GlyphSource& glyphs, float fontSize, float guiScale) {
    float px = fontSize * guiScale;
    // A source limited to whole sizes gets a rounded one: 13 at scale 1.5 is 19.5 and becomes 20.
    if (glyphs.WholePixelSizes()) px = std::round(px);
    return px < 1.0f ? 1.0f : px;
}

float TextLayout::Advance(GlyphSource& glyphs, char32_t codepoint, float pixelSize) {
    // The tab must be handled before Draws, which is false for it and would give it no width.
    if (codepoint == U'\t') return 4.0f * glyphs.Advance(U' ', pixelSize);
    return Draws(codepoint) ? glyphs.Advance(codepoint, pixelSize) : 0.0f;
}

bool TextLayout::CanBreakBetween(char32_t a, char32_t b) {
    // Tested first, so it also forbids a break between a wide character and closing punctuation.
    if (NoBreakBefore(b)) return false;
    // In a run of blanks the break falls after the last one, which keeps the whole run on the
    // earlier line, where it is trimmed.
    if (IsBlank(a)) return !IsBlank(b);
    return FixedGlyphSource::IsWide(a) || FixedGlyphSource::IsWide(b);
}

TextLayoutResult TextLayout::Layout(std::string_view text, GlyphSource& glyphs, float fontSize,
                                    float guiScale, float wrapWidth) {
    TextLayoutResult result;
    // Written as a negation so that NaN is caught along with zero and negative scales; the scale
    // is a divisor below.
    if (!(guiScale > 0.0f)) guiScale = 1.0f;
    result.guiScale = guiScale;
    result.pixelSize = PixelSize(glyphs, fontSize, guiScale);
    result.lineHeight = glyphs.LineHeight(result.pixelSize) / guiScale;
    result.ascent = glyphs.Ascent(result.pixelSize) / guiScale;

    std::vector<CodepointAt> cps = Decode(text);
    // prefix[i] is the width before code point i, hence the extra entry. Advances of 5, 5 and 3
    // give 0, 5, 10, 13.
    std::vector<float> prefix(cps.size() + 1, 0.0f);
    for (size_t i = 0; i < cps.size(); ++i) {
        char32_t c = cps[i].codepoint;
        float a = Advance(glyphs, c, result.pixelSize) / guiScale;
        prefix[i + 1] = prefix[i] + a;
    }
    auto byteAt = [&](size_t index) { return index < cps.size() ? cps[index].offset : text.size(); };
    // Width of [from, to) without trailing blanks.
    auto widthOf = [&](size_t from, size_t to) {
        while (to > from && IsBlank(cps[to - 1].codepoint)) --to;
        return prefix[to] - prefix[from];
    };
    // Also trims a carriage return, so text with \r\n breaks yields the same lines as text with
    // \n.
    auto emit = [&](size_t from, size_t to) {
        while (to > from && (cps[to - 1].codepoint == U'\r' || IsBlank(cps[to - 1].codepoint))) --to;
        TextLine line{byteAt(from), byteAt(to), widthOf(from, to)};
        if (line.width > result.width) result.width = line.width;
        result.lines.push_back(line);
    };

    // Absorbs float rounding, so text that exactly fits the width is not wrapped by a tiny excess.
    const float slack = 1e-3f;
    size_t paragraphStart = 0;
    // Running to p == size closes the last paragraph. It also gives empty text its one line, and
    // "a\n" a second, empty line.
    for (size_t p = 0; p <= cps.size(); ++p) {
        if (p < cps.size() && cps[p].codepoint != U'\n') continue;
        // The paragraph is [paragraphStart, p).
        size_t lineStart = paragraphStart;
        if (wrapWidth > 0.0f) {
            size_t breakAt = 0;  // where the next line would start; 0 = no break seen on this line
            for (size_t i = paragraphStart; i < p; ++i) {
                // Noted before the width test, so a break directly in front of the character that
                // overflows can still be used.
                if (i > lineStart && CanBreakBetween(cps[i - 1].codepoint, cps[i].codepoint)) breakAt = i;
                // Blanks never push a line over; the first character always fits.
                if (IsBlank(cps[i].codepoint) || i == lineStart) continue;
                if (widthOf(lineStart, i + 1) <= wrapWidth + slack) continue;
                // With advances of 1 and wrapWidth 5, "aaa bbb" overflows at index 5 with a break
                // seen at 4, so "aaa" is emitted and the next line starts at 4. "aaaaaaa" has no
                // break and is cut at 5.
                size_t next = breakAt > lineStart ? breakAt : i;
                emit(lineStart, next);
                while (next < i && IsBlank(cps[next].codepoint)) ++next;
                lineStart = next;
                breakAt = 0;
                // The loop's ++i brings i back to lineStart. lineStart is above zero here, because
                // the first character of a line never reaches this point, so the subtraction
                // cannot wrap.
                i = lineStart - 1;  // rescan the carried-over characters
            }
        }
        emit(lineStart, p);
        paragraphStart = p + 1;
    }
    return result;
}

}  // namespace engine
