#pragma once

#include <string>
#include <string_view>

#include "engine/math/color.h"

namespace engine {

// Colours as HTML text.
struct ColorUtility {
    // Reads "#RGB", "#RRGGBB", "#RRGGBBAA" (hex digits in either case; alpha 1 when absent) or one of
    // the names red, green, blue, white, black, yellow, cyan, magenta, gray, grey, clear (any case).
    // Returns false and leaves color untouched on anything else.
    static bool TryParseHtmlString(std::string_view text, Color& color);
    // "RRGGBB" in upper-case hex, without '#'.
    static std::string ToHtmlStringRGB(Color color);
    // "RRGGBBAA" in upper-case hex, without '#'.
    static std::string ToHtmlStringRGBA(Color color);
};

}  // namespace engine
