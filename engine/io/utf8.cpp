/*
 * Converts between UTF-8 bytes and code points, with Next as the single decoder. Decode, IsValid,
 * Length and Substring all walk the text through it, so they agree on where each code point or
 * invalid piece ends. Next reads its first byte unchecked, so pos must be below text.size(), and
 * it moves on by at least one byte per call, which is what ends those loops. Encode goes the other
 * way, one code point at a time through Append.
 */
#include "engine/io/utf8.h"

namespace engine {

char32_t Utf8::Next(std::string_view text, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int extra;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only encode values below 0x80. For C3 A9 the lead
    // gives 3, and (3 << 6) | 0x29 gives 0xE9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // overlong
        if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;  // overlong
        if (lead == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
        // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence, so just that one
        // byte is consumed.
        ++pos;
        return Replacement;
    }
    ++pos;
    for (int k = 0; k < extra; ++k) {
        // The bytes accepted so far stay consumed, so a text ending in E2 82 yields one
        // replacement, not two.
        if (pos >= text.size()) return Replacement;
        unsigned char c = byte(pos);
        unsigned char min = k == 0 ? lo : 0x80;
        unsigned char max = k == 0 ? hi : 0xBF;
        // pos is not advanced here: C3 41 decodes as U+FFFD followed by 'A'.
        if (c < min || c > max) return Replacement;  // this byte starts the next sequence
        cp = (cp << 6) | (c & 0x3F);
        ++pos;
    }
    return cp;
}

std::u32string Utf8::Decode(std::string_view text) {
    std::u32string out;
    // Each code point takes at least one byte, so the byte count is an upper bound.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) out += Next(text, pos);
    return out;
}

void Utf8::Append(std::string& out, char32_t cp) {
    // Must come before the length is chosen, so that 0xD800 is written as EF BF BD.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = Replacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf8::Encode(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t cp : codePoints) Append(out, cp);
    return out;
}

bool Utf8::IsValid(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t start = pos;
        // The length alone would not settle it: a truncated F0 9F 98 also consumes three bytes,
        // hence the byte comparison.
        if (Next(text, pos) == Replacement) {
            // A literal U+FFFD (EF BF BD) is valid; a replaced sequence is not.
            if (pos - start != 3 || text.substr(start, 3) != "\xEF\xBF\xBD") return false;
        }
    }
    return true;
}

std::size_t Utf8::Length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) Next(text, pos);
    return count;
}

std::string Utf8::Substring(std::string_view text, std::size_t start, std::size_t count) {
    std::size_t pos = 0;
    // A start past the end leaves pos at text.size(), which gives an empty result.
    for (std::size_t i = 0; i < start && pos < text.size(); ++i) Next(text, pos);
    std::size_t begin = pos;
    for (std::size_t i = 0; i < count && pos < text.size(); ++i) Next(text, pos);
    // Copies the original bytes, so invalid sequences are kept rather than replaced.
    return std::string(text.substr(begin, pos - begin));
}

}  // namespace engine
