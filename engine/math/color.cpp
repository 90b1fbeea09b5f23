/*
 * Converts colours between gamma and linear values, RGB and HSV, and float and byte channels.
 * Alpha skips the transfer curves but is clamped and rounded like the other channels.
 */
#include "engine/math/color.h"

#include <cmath>

#include "engine/math/mathf.h"

namespace engine {

namespace {

// Straight line near zero, power curve above it; ToGamma is the inverse, with its threshold at
// 0.04045 / 12.92.
float ToLinear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float ToGamma(float c) {
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

uint8_t ToByte(float c) {
    // Clamping first keeps the rounded value in 0..255, so the cast cannot wrap; 0.5 becomes 127.5
    // and then 128.
    return static_cast<uint8_t>(std::lround(Mathf::Clamp01(c) * 255.0f));
}

}  // namespace

void Color::RGBToHSV(Color color, float& h, float& s, float& v) {
    float max = color.MaxColorComponent();
    float min = Mathf::Min(color.r, Mathf::Min(color.g, color.b));
    float delta = max - min;
    v = max;
    s = max > 0.0f ? delta / max : 0.0f;
    // Greys have no hue; returning here also avoids dividing by zero below.
    if (delta <= 0.0f) {
        h = 0.0f;
        return;
    }
    float hue;
    if (max == color.r) {
        hue = (color.g - color.b) / delta;
    } else if (max == color.g) {
        hue = 2.0f + (color.b - color.r) / delta;
    } else {
        hue = 4.0f + (color.r - color.g) / delta;
    }
    hue /= 6.0f;
    // Reds leaning to blue come out negative: (1, 0, 0.5) gives -0.5 / 6, which wraps to about
    // 0.917.
    if (hue < 0.0f) hue += 1.0f;
    // Adding 1 to a tiny negative hue can round to exactly 1, which is the same hue as 0.
    h = hue >= 1.0f ? 0.0f : hue;
}

void Color::RGBToHSV(Color color, float* h, float* s, float* v) {
    float hh, ss, vv;
    RGBToHSV(color, hh, ss, vv);
    // Null pointers mark components the caller does not want.
    if (h) *h = hh;
    if (s) *s = ss;
    if (v) *v = vv;
}

Color Color::HSVToRGB(float h, float s, float v) {
    h = Mathf::Repeat(h, 1.0f);
    s = Mathf::Clamp01(s);
    v = Mathf::Clamp01(v);
    float sector = h * 6.0f;
    // The remainder folds sector 6, possible if Repeat rounds up to 1, back to red. For h = 0.25
    // and s = v = 1, i is 1 and f is 0.5, giving (0.5, 1, 0).
    int i = static_cast<int>(std::floor(sector)) % 6;
    float f = sector - std::floor(sector);
    float p = v * (1.0f - s);
    float q = v * (1.0f - s * f);
    float t = v * (1.0f - s * (1.0f - f));
    switch (i) {
        case 0:
            return {v, t, p, 1.0f};
        case 1:
            return {q, v, p, 1.0f};
        case 2:
            return {p, v, t, 1.0f};
        case 3:
            return {p, q, v, 1.0f};
        case 4:
            return {t, p, v, 1.0f};
        default:
            return {v, p, q, 1.0f};
    }
}

Color Color::Linear() const {
    return {ToLinear(r), ToLinear(g), ToLinear(b), a};
}

Color Color::Gamma() const {
    return {ToGamma(r), ToGamma(g), ToGamma(b), a};
}

Color32 Color::ToColor32() const {
    return {ToByte(r), ToByte(g), ToByte(b), ToByte(a)};
}

}  // namespace engine
