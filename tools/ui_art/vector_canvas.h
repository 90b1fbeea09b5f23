#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/math/color.h"
#include "engine/math/vector2.h"

namespace KagiroRacing {

// A small anti-aliased vector painter: shapes are filled with 4 x 4 samples a pixel and laid over
// the picture (straight alpha, "over"). Coordinates are pixels, y down.
class VectorCanvas {
public:
    using Inside = std::function<bool(engine::Vector2)>;
    using Paint = std::function<engine::Color(engine::Vector2)>;

    VectorCanvas(int width, int height);

    int Width() const { return width; }
    int Height() const { return height; }

    // Fills the samples for which inside holds, within the box [x0, x1) x [y0, y1).
    void Fill(const Inside& inside, const Paint& paint, float x0, float y0, float x1, float y1);
    void Fill(const Inside& inside, engine::Color colour, float x0, float y0, float x1, float y1);

    void RoundedRect(float x, float y, float w, float h, float radius, const Paint& paint);
    void RoundedRect(float x, float y, float w, float h, float radius, engine::Color colour);
    void Circle(engine::Vector2 centre, float radius, const Paint& paint);
    void Circle(engine::Vector2 centre, float radius, engine::Color colour);
    void Ring(engine::Vector2 centre, float inner, float outer, engine::Color colour);
    void Polygon(const std::vector<engine::Vector2>& points, engine::Color colour);
    // A polyline of round-capped segments, painted once where segments overlap.
    void Stroke(const std::vector<engine::Vector2>& points, float width, engine::Color colour, bool closed);

    // Lays a straight-alpha colour over one pixel with a coverage.
    void Blend(int x, int y, engine::Color colour, float coverage);
    engine::Color Pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    void SetPixel(int x, int y, engine::Color colour) { pixels[static_cast<size_t>(y) * width + x] = colour; }

    // RGBA8 rows, top to bottom.
    std::vector<std::uint8_t> Rgba() const;

    static bool InRoundedRect(engine::Vector2 p, float x, float y, float w, float h, float radius);
    static engine::Color Mix(engine::Color a, engine::Color b, float t);

private:
    int width;
    int height;
    std::vector<engine::Color> pixels;
};

}  // namespace KagiroRacing
