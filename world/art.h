#pragma once

#include <string_view>

#include "engine/math/color.h"

namespace KagiroRacing {

// Shared helpers for run-time materials and colours.
class Art {
public:
    // HTML colour text ("#RRGGBB") to a colour; transparent black when it does not parse.
    static engine::Color Hex(std::string_view text);
};

}  // namespace KagiroRacing
