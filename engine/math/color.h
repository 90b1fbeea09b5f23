#pragma once

#include <stdexcept>

#include "engine/math/color32.h"
#include "engine/math/vector4.h"

namespace engine {

// A colour with float channels, normally in [0, 1]. Whether it holds gamma (sRGB) or linear values is
// up to the user; Linear() and Gamma() convert with the exact sRGB transfer function (alpha untouched).
// Default-constructed colours are transparent black. == compares approximately.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color() = default;
    constexpr Color(float r, float g, float b, float a = 1.0f) : r(r), g(g), b(b), a(a) {}

    static constexpr Color White() { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    static constexpr Color Black() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    static constexpr Color Red() { return {1.0f, 0.0f, 0.0f, 1.0f}; }
    static constexpr Color Green() { return {0.0f, 1.0f, 0.0f, 1.0f}; }
    static constexpr Color Blue() { return {0.0f, 0.0f, 1.0f, 1.0f}; }
    static constexpr Color Yellow() { return {1.0f, 1.0f, 0.0f, 1.0f}; }
    static constexpr Color Cyan() { return {0.0f, 1.0f, 1.0f, 1.0f}; }
    static constexpr Color Magenta() { return {1.0f, 0.0f, 1.0f, 1.0f}; }
    static constexpr Color Gray() { return {0.5f, 0.5f, 0.5f, 1.0f}; }
    static constexpr Color Grey() { return Gray(); }
    static constexpr Color Clear() { return {0.0f, 0.0f, 0.0f, 0.0f}; }

    static constexpr Color LerpUnclamped(Color x, Color y, float t) {
        return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
    }
    static constexpr Color Lerp(Color x, Color y, float t) {
        return LerpUnclamped(x, y, t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t));
    }

    // Hue, saturation and value, each in [0, 1] (hue 0 = red, 1/3 = green, 2/3 = blue).
    static void RGBToHSV(Color color, float& h, float& s, float& v);
    static void RGBToHSV(Color color, float* h, float* s, float* v);
    // The opaque colour of hue h (wrapped into [0, 1)), saturation s and value v (clamped to [0, 1]).
    static Color HSVToRGB(float h, float s, float v);

    // This gamma (sRGB) colour in linear space.
    Color Linear() const;
    // This linear colour in gamma (sRGB) space.
    Color Gamma() const;
    // Channels clamped to [0, 1] and rounded to 0..255.
    Color32 ToColor32() const;
    static constexpr Color FromColor32(Color32 c) {
        return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
    }
    constexpr Vector4 ToVector4() const { return {r, g, b, a}; }
    static constexpr Color FromVector4(Vector4 v) { return {v.x, v.y, v.z, v.w}; }
    // The largest of r, g and b.
    constexpr float MaxColorComponent() const { return r > g ? (r > b ? r : b) : (g > b ? g : b); }
    // Perceived brightness of the colour (Rec. 601 weights).
    constexpr float Grayscale() const { return 0.299f * r + 0.587f * g + 0.114f * b; }

    constexpr float& operator[](int i) {
        switch (i) {
            case 0:
                return r;
            case 1:
                return g;
            case 2:
                return b;
            case 3:
                return a;
        }
        throw std::out_of_range("Color index out of range");
    }
    constexpr float operator[](int i) const {
        switch (i) {
            case 0:
                return r;
            case 1:
                return g;
            case 2:
                return b;
            case 3:
                return a;
        }
        throw std::out_of_range("Color index out of range");
    }
};

constexpr Color operator+(Color x, Color y) {
    return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
}
constexpr Color operator-(Color x, Color y) {
    return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a};
}
constexpr Color operator*(Color x, Color y) {
    return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
}
constexpr Color operator*(Color x, float s) {
    return {x.r * s, x.g * s, x.b * s, x.a * s};
}
constexpr Color operator*(float s, Color x) {
    return {x.r * s, x.g * s, x.b * s, x.a * s};
}
constexpr Color operator/(Color x, float s) {
    return {x.r / s, x.g / s, x.b / s, x.a / s};
}
constexpr bool operator==(Color x, Color y) {
    return x.ToVector4() == y.ToVector4();
}
constexpr bool operator!=(Color x, Color y) {
    return !(x == y);
}

constexpr Color ToColor(Color32 c) {
    return Color::FromColor32(c);
}

}  // namespace engine
