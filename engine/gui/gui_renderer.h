#pragma once

#include <string>
#include <vector>

#include "engine/gui/gui_style.h"
#include "engine/gui/text_layout.h"
#include "engine/math/color.h"
#include "engine/math/matrix4x4.h"
#include "engine/math/rect.h"

namespace engine {

class Font;
class GlyphSource;
class Texture;

// What a GUI quad came from: a texture draw, or a style background (controls, boxes, scrollbars).
enum class GuiQuadKind : int { Texture, Background };

// One textured, tinted quad. rect is in GUI space (the open groups' offsets applied, before the
// matrix); matrix maps GUI space to screen pixels; clip is the visible screen rectangle in pixels.
// A mirrored draw keeps a positive rect and swaps the uv's x range.
struct GuiQuad {
    Rect rect;
    Texture* texture = nullptr;
    Rect uv{0.0f, 0.0f, 1.0f, 1.0f};
    Color color = Color::White();
    Matrix4x4 matrix;
    Rect clip;
    bool alphaBlend = true;
    int depth = 0;
    GuiQuadKind kind = GuiQuadKind::Texture;
};

// One text draw: the laid-out lines of text inside rect (GUI space, padding already removed),
// aligned as asked. fontSize is in GUI units; layout.pixelSize is the size glyphs are drawn at.
// lineOrigins are the top-left corners of each line in GUI space.
struct GuiText {
    std::string text;
    Rect rect;
    Font* font = nullptr;
    GlyphSource* glyphs = nullptr;
    int fontSize = 0;
    Color color = Color::White();
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wordWrap = false;
    TextClipping clipping = TextClipping::Overflow;
    TextLayoutResult layout;
    std::vector<Vector2> lineOrigins;
    Matrix4x4 matrix;
    Rect clip;
    int depth = 0;
};

// Where the GUI's repaint pass draws. Draws arrive in painter's order.
class GuiRenderer {
public:
    virtual ~GuiRenderer() = default;
    virtual void BeginFrame(Vector2 /*screenSize*/) {}
    virtual void DrawQuad(const GuiQuad& quad) = 0;
    virtual void DrawText(const GuiText& text) = 0;
    virtual void EndFrame() {}
};

}  // namespace engine
