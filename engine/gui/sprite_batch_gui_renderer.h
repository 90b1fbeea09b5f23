#pragma once

#include "engine/gui/gui_renderer.h"

namespace engine {

// Draws the GUI through the renderer's 2D sprite batch. Text is drawn glyph by glyph from the font's
// atlas at the laid-out pixel size; under a plain translate-and-scale matrix each glyph is placed on
// whole screen pixels so it is sampled one texel per pixel.
class SpriteBatchGuiRenderer : public GuiRenderer {
public:
    void DrawQuad(const GuiQuad& quad) override;
    void DrawText(const GuiText& text) override;

    static SpriteBatchGuiRenderer& Shared();
};

}  // namespace engine
