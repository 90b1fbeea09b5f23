/*
 * Parses HTML-style colour text and prints colours as hex. Text without a leading '#' is looked up
 * in a name table; otherwise its digits fill a Color32 that is converted to float, and the output
 * is written only once the whole text is accepted. Printing goes through ToColor32, so channels
 * are clamped and rounded to bytes first.
 */
#include "engine/math/color_utility.h"

#include <array>
#include <cstdint>

namespace engine {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only a is lowered, so b must already be in lower case, as the names in the table are.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

struct NamedColor {
    std::string_view name;
    Color color;
};

constexpr std::array<NamedColor, 11> NamedColors = {{
    {"red", Color::Red()},
    {"green", Color::Green()},
    {"blue", Color::Blue()},
    {"white", Color::White()},
    {"black", Color::Black()},
    {"yellow", Color::Yellow()},
    {"cyan", Color::Cyan()},
    {"magenta", Color::Magenta()},
    {"gray", Color::Gray()},
    {"grey", Color::Grey()},
    {"clear", Color::Clear()},
}};

std::string Hex(Color32 c, bool withAlpha) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    uint8_t channels[4] = {c.r, c.g, c.b, c.a};
    std::string out;
    for (int i = 0; i < (withAlpha ? 4 : 3); ++i) {
        // High four bits first, so 10 prints as "0A".
        out += Digits[channels[i] >> 4];
        out += Digits[channels[i] & 15];
    }
    return out;
}

}  // namespace

bool ColorUtility::TryParseHtmlString(std::string_view text, Color& color) {
    if (text.empty()) return false;
    if (text[0] != '#') {
        for (const NamedColor& named : NamedColors) {
            if (EqualsIgnoreCase(text, named.name)) {
                color = named.color;
                return true;
            }
        }
        return false;
    }
    std::string_view digits = text.substr(1);
    // Checking the length first keeps the loop within the eight slots of values. It also rejects a
    // four-digit form.
    if (digits.size() != 3 && digits.size() != 6 && digits.size() != 8) return false;
    int values[8];
    for (size_t i = 0; i < digits.size(); ++i) {
        values[i] = HexValue(digits[i]);
        if (values[i] < 0) return false;
    }
    // Alpha stays 255 unless eight digits are given.
    Color32 c(0, 0, 0, 255);
    if (digits.size() == 3) {
        // Multiplying by 17 repeats the digit, since d * 17 = d * 16 + d: "#F80" reads as FF, 88,
        // 00, the same as "#FF8800".
        c.r = static_cast<uint8_t>(values[0] * 17);
        c.g = static_cast<uint8_t>(values[1] * 17);
        c.b = static_cast<uint8_t>(values[2] * 17);
    } else {
        c.r = static_cast<uint8_t>(values[0] * 16 + values[1]);
        c.g = static_cast<uint8_t>(values[2] * 16 + values[3]);
        c.b = static_cast<uint8_t>(values[4] * 16 + values[5]);
        if (digits.size() == 8) c.a = static_cast<uint8_t>(values[6] * 16 + values[7]);
    }
    color = Color::FromColor32(c);
    return true;
}

std::string ColorUtility::ToHtmlStringRGB(Color color) {
    return Hex(color.ToColor32(), false);
}

std::string ColorUtility::ToHtmlStringRGBA(Color color) {
    return Hex(color.ToColor32(), true);
}

}  // namespace engine
