/*
 * Paints filled shapes and lines into a float RGBA buffer with smooth edges. A shape supplies an
 * inside test and a bounding box; Fill counts how many sample points in each pixel pass and hands
 * that share to Blend as coverage. Stroke keeps its own sample mask but ends in Blend too. Shapes
 * cover earlier ones in call order, and values become bytes only when Rgba is called. Coordinates
 * are in pixels with y down, pixel (0, 0) covering 0 to 1 both ways.
 */
#include "tools/ui_art/vector_canvas.h"

#include <algorithm>
#include <cmath>

namespace KagiroRacing {

using engine::Color;
using engine::Vector2;

namespace {

// Samples along each side of a pixel: 4 gives 16 samples, so coverage moves in sixteenths. The
// size and indexing of the mask in Stroke depend on it as well.
constexpr int Samples = 4;

float SegmentDistance(Vector2 p, Vector2 a, Vector2 b) {
    const Vector2 ab = b - a;
    const float length = Vector2::Dot(ab, ab);
    // length holds the squared length, which is what the projection divides by. Clamping t gives
    // the distance to the nearer end beyond the segment: from (0,0)-(10,0), point (13,4) has t
    // 1.3, cut to 1, and distance 5. A segment of no length counts as its start point.
    const float t = length > 0.0f ? std::clamp(Vector2::Dot(p - a, ab) / length, 0.0f, 1.0f) : 0.0f;
    const Vector2 d = p - (a + ab * t);
    return std::sqrt(Vector2::Dot(d, d));
}

}  // namespace

VectorCanvas::VectorCanvas(int width, int height)
    : width(width), height(height), pixels(static_cast<size_t>(width) * height, Color::Clear()) {}

Color VectorCanvas::Mix(Color a, Color b, float t) { return Color::Lerp(a, b, t); }

// Source-over blending with colours not multiplied by alpha. White at half alpha over opaque black
// gives 0.5 grey with alpha 1; over an empty pixel it stays pure white with alpha 0.5. Pixels
// outside the canvas are ignored, so callers need not clip.
void VectorCanvas::Blend(int x, int y, Color colour, float coverage) {
    if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0.0f) return;
    Color& dst = pixels[static_cast<size_t>(y) * width + x];
    const float a = std::clamp(colour.a * coverage, 0.0f, 1.0f);
    const float out = a + dst.a * (1.0f - a);
    // Both the pixel and the new colour are fully transparent here, and the division below would
    // be by zero.
    if (out <= 0.0f) return;
    auto channel = [&](float s, float d) { return (s * a + d * dst.a * (1.0f - a)) / out; };
    dst = Color(channel(colour.r, dst.r), channel(colour.g, dst.g), channel(colour.b, dst.b), out);
}

// The box must enclose the whole shape, since samples in pixels beyond it are not tested. It is
// rounded outwards to whole pixels and cut to the canvas, with the end row and column excluded.
void VectorCanvas::Fill(const Inside& inside, const Paint& paint, float x0, float y0, float x1, float y1) {
    const int ix0 = std::max(0, static_cast<int>(std::floor(x0)));
    const int iy0 = std::max(0, static_cast<int>(std::floor(y0)));
    const int ix1 = std::min(width, static_cast<int>(std::ceil(x1)));
    const int iy1 = std::min(height, static_cast<int>(std::ceil(y1)));
    for (int y = iy0; y < iy1; ++y)
        for (int x = ix0; x < ix1; ++x) {
            int hits = 0;
            for (int j = 0; j < Samples; ++j)
                for (int i = 0; i < Samples; ++i) {
                    // Samples sit at the middles of a 4 x 4 grid: 0.125, 0.375, 0.625 and 0.875
                    // within the pixel.
                    const Vector2 p(static_cast<float>(x) + (static_cast<float>(i) + 0.5f) / Samples,
                                    static_cast<float>(y) + (static_cast<float>(j) + 0.5f) / Samples);
                    if (inside(p)) ++hits;
                }
            if (hits == 0) continue;
            const Vector2 centre(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            // The paint is asked once, at the pixel's centre, even when that centre lies outside
            // the shape. A paint therefore has to cope with points slightly beyond the edge.
            Blend(x, y, paint(centre), static_cast<float>(hits) / (Samples * Samples));
        }
}

void VectorCanvas::Fill(const Inside& inside, Color colour, float x0, float y0, float x1, float y1) {
    Fill(inside, [colour](Vector2) { return colour; }, x0, y0, x1, y1);
}

bool VectorCanvas::InRoundedRect(Vector2 p, float x, float y, float w, float h, float radius) {
    if (p.x < x || p.y < y || p.x >= x + w || p.y >= y + h) return false;
    // Limiting the radius to half the shorter side keeps the lower bound of each clamp from
    // passing the upper one, which std::clamp does not allow.
    const float r = std::min({radius, w / 2.0f, h / 2.0f});
    // Measures from the nearest point of the inner rectangle, so only the corners are cut. In a
    // 100 x 100 box with radius 20, (2,2) is measured from (20,20) and 648 > 400 puts it outside,
    // while (50,1) gives 361 and is inside.
    const float cx = std::clamp(p.x, x + r, x + w - r);
    const float cy = std::clamp(p.y, y + r, y + h - r);
    const float dx = p.x - cx;
    const float dy = p.y - cy;
    return dx * dx + dy * dy <= r * r;
}

void VectorCanvas::RoundedRect(float x, float y, float w, float h, float radius, const Paint& paint) {
    Fill([=](Vector2 p) { return InRoundedRect(p, x, y, w, h, radius); }, paint, x, y, x + w, y + h);
}

void VectorCanvas::RoundedRect(float x, float y, float w, float h, float radius, Color colour) {
    RoundedRect(x, y, w, h, radius, [colour](Vector2) { return colour; });
}

void VectorCanvas::Circle(Vector2 centre, float radius, const Paint& paint) {
    Fill(
        [=](Vector2 p) {
            const Vector2 d = p - centre;
            return Vector2::Dot(d, d) <= radius * radius;
        },
        paint, centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius);
}

void VectorCanvas::Circle(Vector2 centre, float radius, Color colour) {
    Circle(centre, radius, [colour](Vector2) { return colour; });
}

// Both radii are inclusive, and an inner radius of 0 fills the whole disc.
void VectorCanvas::Ring(Vector2 centre, float inner, float outer, Color colour) {
    Fill(
        [=](Vector2 p) {
            const Vector2 d = p - centre;
            const float r2 = Vector2::Dot(d, d);
            return r2 <= outer * outer && r2 >= inner * inner;
        },
        colour, centre.x - outer, centre.y - outer, centre.x + outer, centre.y + outer);
}

void VectorCanvas::Polygon(const std::vector<Vector2>& points, Color colour) {
    if (points.size() < 3) return;
    float x0 = points[0].x, x1 = points[0].x, y0 = points[0].y, y1 = points[0].y;
    for (const Vector2& p : points) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    Fill(
        [&points](Vector2 p) {
            bool inside = false;
            // j trails i and starts at the last point, so the outline closes without repeating its
            // first point.
            for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
                const Vector2 a = points[i];
                const Vector2 b = points[j];
                // Counts the edges crossed to the right of p; an odd number means inside. The
                // strict comparison on both ends counts a shared corner once and rules out level
                // edges before the division by b.y - a.y.
                if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
                    inside = !inside;
            }
            return inside;
        },
        colour, x0, y0, x1, y1);
}

void VectorCanvas::Stroke(const std::vector<Vector2>& points, float strokeWidth, Color colour, bool closed) {
    if (points.size() < 2) return;
    const float r = strokeWidth / 2.0f;
    // Coverage counted per sample over the whole line, so overlapping segments are not painted twice.
    std::vector<std::uint16_t> mask(static_cast<size_t>(width) * height * Samples * Samples, 0);
    // A closed line has one more segment, from the last point back to the first, which the modulo
    // below provides.
    const size_t count = closed ? points.size() : points.size() - 1;
    for (size_t s = 0; s < count; ++s) {
        const Vector2 a = points[s];
        const Vector2 b = points[(s + 1) % points.size()];
        const int ix0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - r)));
        const int iy0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - r)));
        const int ix1 = std::min(width, static_cast<int>(std::ceil(std::max(a.x, b.x) + r)) + 1);
        const int iy1 = std::min(height, static_cast<int>(std::ceil(std::max(a.y, b.y) + r)) + 1);
        for (int y = iy0; y < iy1; ++y)
            for (int x = ix0; x < ix1; ++x)
                for (int j = 0; j < Samples; ++j)
                    for (int i = 0; i < Samples; ++i) {
                        const Vector2 p(static_cast<float>(x) + (static_cast<float>(i) + 0.5f) / Samples,
                                        static_cast<float>(y) + (static_cast<float>(j) + 0.5f) / Samples);
                        // The distance is to the segment with its ends, so caps and joins come out
                        // round with half the stroke width as radius.
                        if (SegmentDistance(p, a, b) <= r)
                            mask[(static_cast<size_t>(y) * width + x) * Samples * Samples + j * Samples + i] = 1;
                    }
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int hits = 0;
            for (int k = 0; k < Samples * Samples; ++k)
                hits += mask[(static_cast<size_t>(y) * width + x) * Samples * Samples + k];
            if (hits > 0) Blend(x, y, colour, static_cast<float>(hits) / (Samples * Samples));
        }
}

std::vector<std::uint8_t> VectorCanvas::Rgba() const {
    std::vector<std::uint8_t> out(pixels.size() * 4);
    // Rounds to the nearest step, so 0.5 becomes 127.5 and then 128. Clamping first keeps values
    // outside 0 to 1 from wrapping round in a byte.
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (size_t i = 0; i < pixels.size(); ++i) {
        out[i * 4 + 0] = byte(pixels[i].r);
        out[i * 4 + 1] = byte(pixels[i].g);
        out[i * 4 + 2] = byte(pixels[i].b);
        out[i * 4 + 3] = byte(pixels[i].a);
    }
    return out;
}

}  // namespace KagiroRacing
