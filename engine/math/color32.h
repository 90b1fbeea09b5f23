/*
 * Holds a colour as four bytes, transparent black by default, and compares exactly, unlike the
 * approximate == of Color.
 */
#pragma once

#include <cstdint>

namespace engine {

// An 8-bit-per-channel colour (textures, pixels).
struct Color32 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    constexpr Color32() = default;
    constexpr Color32(uint8_t r, uint8_t g, uint8_t b, uint8_t a) : r(r), g(g), b(b), a(a) {}

    friend constexpr bool operator==(Color32, Color32) = default;
};

}  // namespace engine
