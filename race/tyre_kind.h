#pragma once

#include <cstdint>

namespace KagiroRacing {

enum class TyreKind : int32_t { Soft = 0, Medium = 1, Hard = 2, Wet = 3 };

// True for the four compounds; received or stored integers must pass this before use as a kind.
constexpr bool IsTyreKind(int value) {
    return value >= 0 && value <= 3;
}

}  // namespace KagiroRacing
