/*
 * Parses colour text through ColorUtility without any rendering headers; bad text gives alpha 0,
 * not an error.
 */
#include "scenery/art.h"

#include "engine/math/color_utility.h"

namespace KagiroRacing {

engine::Color Art::Hex(std::string_view text) {
    engine::Color color;
    if (!engine::ColorUtility::TryParseHtmlString(text, color)) return engine::Color(0.0f, 0.0f, 0.0f, 0.0f);
    return color;
}

}  // namespace KagiroRacing
