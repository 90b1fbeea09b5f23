#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/math/color.h"
#include "engine/math/matrix4x4.h"
#include "engine/math/rect.h"
#include "engine/math/vector2.h"

namespace engine {

class Texture;

// The 2D path of the GUI: textured, coloured quads in screen pixels (origin top-left, y down), each with
// the 2D transform and clip rect current when it was submitted. Quads are drawn in submission order after
// every camera, at the end of the Gui phase. The null device draws nothing but keeps the counts.
class SpriteBatch {
public:
    struct Vertex {
        Vector2 position;  // screen pixels after the transform
        Vector2 uv;
        Color color;
        Rect clip;  // screen pixels; fragments outside are dropped
    };

    // The transform applied to quad corners (GUI matrix). Identity by default and after each flush.
    static void SetMatrix(const Matrix4x4& matrix);
    static const Matrix4x4& GetMatrix();
    // Clip rectangle in screen pixels (after the transform). None = the whole screen.
    static void SetClipRect(std::optional<Rect> clip);
    static std::optional<Rect> ClipRect();

    // A quad covering rect. uv is in texture coordinates: (uv.x, uv.y) is the texel corner drawn at the
    // rect's bottom-left and uv.y + uv.height the rect's top edge (the usual GL convention).
    // texture null = plain colour.
    static void DrawQuad(const Rect& rect, Texture* texture, const Rect& uv, Color color);
    static void DrawQuad(const Rect& rect, Color color) { DrawQuad(rect, nullptr, Rect(0, 0, 1, 1), color); }
    // A general quad: corners top-left, top-right, bottom-right, bottom-left (before the transform).
    static void DrawQuad(const Vector2 corners[4], const Vector2 uvs[4], Texture* texture,
                         const Color colors[4]);

    // Quads submitted since the last flush, and what the last flush drew.
    static int PendingQuadCount();
    static int LastFrameQuadCount();
    static int LastFrameDrawCalls();                      // 0 on the null device
    static const std::vector<Vertex>& PendingVertices();  // 4 per quad

    // Draws the pending quads on the current target and clears them (called by the renderer).
    static void Flush(int screenWidth, int screenHeight);
    static void ReleaseGpuObjects();

private:
    struct Batch {
        Texture* texture;
        int firstQuad;
        int quadCount;
    };
};

}  // namespace engine
