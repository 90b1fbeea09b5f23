/*
 * Passes quads straight to the sprite batch and turns each text into one quad per visible glyph.
 * The matrix and clip are state of the batch, so each draw sets both before its quads. Text takes
 * one of two paths: without rotation, shear or mirroring, glyphs are placed in screen pixels under
 * an identity matrix; otherwise they are placed in GUI units and the text's own matrix transforms
 * them.
 */
#include "engine/gui/sprite_batch_gui_renderer.h"

#include <cmath>

#include "engine/gui/font_glyph_source.h"
#include "engine/gui/gui_geometry.h"
#include "engine/gui/text_layout.h"
#include "engine/render/font.h"
#include "engine/render/sprite_batch.h"

namespace engine {

void SpriteBatchGuiRenderer::DrawQuad(const GuiQuad& quad) {
    SpriteBatch::SetMatrix(quad.matrix);
    SpriteBatch::SetClipRect(quad.clip);
    SpriteBatch::DrawQuad(quad.rect, quad.texture, quad.uv, quad.color);
}

void SpriteBatchGuiRenderer::DrawText(const GuiText& text) {
    // Glyph images come from a FontGlyphSource; with another kind of source, or null, the cast
    // gives null and nothing is drawn.
    auto* source = dynamic_cast<FontGlyphSource*>(text.glyphs);
    if (!source || text.layout.lines.empty()) return;
    Font* font = source->GetFont();
    const Matrix4x4& m = text.matrix;
    int pixelSize = static_cast<int>(std::lround(text.layout.pixelSize));
    float scale = text.layout.guiScale;
    float ascentPixels = font->Ascender(pixelSize);
    // The diagonal is tested too, because a half turn has zero off-diagonal terms but negative
    // scales.
    bool axisAligned = m(0, 1) == 0.0f && m(1, 0) == 0.0f && m(0, 0) > 0.0f && m(1, 1) > 0.0f;
    SpriteBatch::SetClipRect(text.clip);
    SpriteBatch::SetMatrix(axisAligned ? Matrix4x4::Identity() : m);

    for (size_t i = 0; i < text.layout.lines.size(); ++i) {
        const TextLine& line = text.layout.lines[i];
        // lineOrigins must hold an entry for each laid-out line, as the index is not checked.
        Vector2 origin = text.lineOrigins[i];
        Vector2 screenOrigin = GuiGeometry::Apply(m, origin);
        float baseX = std::round(screenOrigin.x);
        // The origin is the top of the line and y grows downwards, so adding the ascent gives the
        // baseline. A top of 20.4 with ascent 11 rounds to 31, and a glyph with bearingY 9 then
        // starts at 22.
        float baseY = std::round(screenOrigin.y + ascentPixels);
        float pen = 0.0f;
        std::string_view part(text.text.data() + line.begin, line.end - line.begin);
        for (const CodepointAt& c : TextLayout::Decode(part)) {
            // A tab lands here as well: it moves the pen by four blanks without a glyph lookup.
            if (!TextLayout::Draws(c.codepoint)) {
                pen += TextLayout::Advance(*source, c.codepoint, static_cast<float>(pixelSize));
                continue;
            }
            GlyphInfo g =
                source->FontFor(c.codepoint)->GetGlyph(static_cast<uint32_t>(c.codepoint), pixelSize);
            if (g.texture && g.width > 0 && g.height > 0) {
                if (axisAligned) {
                    Rect r(std::round(baseX + pen + g.bearingX), baseY - g.bearingY,
                           static_cast<float>(g.width), static_cast<float>(g.height));
                    SpriteBatch::DrawQuad(r, g.texture, g.uv, text.color);
                } else {
                    // Glyph metrics are in pixels, so they are divided by the scale before the
                    // matrix applies: 12 pixels at scale 2 become 6 GUI units.
                    Rect r(origin.x + (pen + g.bearingX) / scale,
                           origin.y + (ascentPixels - g.bearingY) / scale,
                           static_cast<float>(g.width) / scale, static_cast<float>(g.height) / scale);
                    SpriteBatch::DrawQuad(r, g.texture, g.uv, text.color);
                }
            }
            // The pen is kept unrounded, so the rounding of one glyph's position does not shift
            // the next. It also moves for glyphs without an image.
            pen += g.advance;
        }
    }
    SpriteBatch::SetMatrix(Matrix4x4::Identity());
}

SpriteBatchGuiRenderer& SpriteBatchGuiRenderer::Shared() {
    static SpriteBatchGuiRenderer renderer;
    return renderer;
}

}  // namespace engine
