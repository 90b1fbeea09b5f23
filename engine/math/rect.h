#pragma once

#include "engine/math/vector2.h"

namespace engine {

// An axis-aligned rectangle: x, y is the minimum corner. In GUI space y grows downwards, so (x, y) is
// the top-left corner there.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float width, float height) : x(x), y(y), width(width), height(height) {}
    constexpr Rect(Vector2 position, Vector2 size)
        : x(position.x), y(position.y), width(size.x), height(size.y) {}

    static constexpr Rect Zero() { return {}; }
    static constexpr Rect MinMaxRect(float xMin, float yMin, float xMax, float yMax) {
        return {xMin, yMin, xMax - xMin, yMax - yMin};
    }

    constexpr float XMin() const { return x; }
    constexpr float YMin() const { return y; }
    constexpr float XMax() const { return x + width; }
    constexpr float YMax() const { return y + height; }
    constexpr Vector2 Position() const { return {x, y}; }
    constexpr Vector2 Size() const { return {width, height}; }
    constexpr Vector2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    constexpr Vector2 Min() const { return {XMin(), YMin()}; }
    constexpr Vector2 Max() const { return {XMax(), YMax()}; }

    // True when point lies inside; the minimum edges are inside, the maximum edges outside.
    // Works for negative width or height too.
    constexpr bool Contains(Vector2 point) const {
        float x0 = width < 0.0f ? x + width : x, x1 = width < 0.0f ? x : x + width;
        float y0 = height < 0.0f ? y + height : y, y1 = height < 0.0f ? y : y + height;
        return point.x >= x0 && point.x < x1 && point.y >= y0 && point.y < y1;
    }
    // True when the two rectangles share some area (touching edges do not count).
    constexpr bool Overlaps(const Rect& other) const {
        return other.XMax() > XMin() && other.XMin() < XMax() && other.YMax() > YMin() &&
               other.YMin() < YMax();
    }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace engine
