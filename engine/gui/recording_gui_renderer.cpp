/*
 * Copies each draw into a record and answers searches over the records. Quads and texts go to
 * separate lists but take their order from one counter, so comparing order across the lists tells
 * which was drawn later. The searches return pointers into those lists, which hold only until
 * another draw or a clear changes them.
 */
#include "engine/gui/recording_gui_renderer.h"

#include "engine/gui/gui_geometry.h"

namespace engine {

void RecordingGuiRenderer::BeginFrame(Vector2 screenSize) {
    screenSize_ = screenSize;
    ++frames_;
    // While accumulating, order_ runs on from frame to frame, because Clear is what resets it.
    if (!accumulate_) Clear();
}

void RecordingGuiRenderer::DrawQuad(const GuiQuad& quad) {
    RecordedQuad r;
    r.order = order_++;
    r.rect = quad.rect;
    // The clip is stored but not applied here, so a quad wholly outside its clip is still recorded
    // with its full screen rectangle.
    r.screenRect = GuiGeometry::TransformRect(quad.matrix, quad.rect);
    r.texture = quad.texture;
    r.uv = quad.uv;
    r.color = quad.color;
    r.clip = quad.clip;
    r.matrix = quad.matrix;
    r.depth = quad.depth;
    r.kind = quad.kind;
    r.alphaBlend = quad.alphaBlend;
    quads_.push_back(r);
}

void RecordingGuiRenderer::DrawText(const GuiText& text) {
    RecordedText r;
    r.order = order_++;
    r.text = text.text;
    r.rect = text.rect;
    r.screenRect = GuiGeometry::TransformRect(text.matrix, text.rect);
    r.fontSize = text.fontSize;
    r.pixelSize = text.layout.pixelSize;
    r.color = text.color;
    r.alignment = text.alignment;
    r.wordWrap = text.wordWrap;
    r.clip = text.clip;
    r.matrix = text.matrix;
    r.depth = text.depth;
    r.lineHeight = text.layout.lineHeight;
    r.font = text.font;
    for (const TextLine& line : text.layout.lines) {
        // The offsets are bytes of the whole text: begin 6 and end 11 in "Hello world" give
        // "world".
        r.lines.push_back(text.text.substr(line.begin, line.end - line.begin));
        r.lineWidths.push_back(line.width);
    }
    r.lineOrigins = text.lineOrigins;
    texts_.push_back(std::move(r));
}

const RecordedText* RecordingGuiRenderer::FindText(std::string_view exact) const {
    // Records are in draw order, so when the same text was drawn twice the earlier one is
    // returned.
    for (const RecordedText& t : texts_)
        if (t.text == exact) return &t;
    return nullptr;
}

const RecordedText* RecordingGuiRenderer::FindTextContaining(std::string_view part) const {
    // An empty part matches the first record, since find succeeds at position 0.
    for (const RecordedText& t : texts_)
        if (t.text.find(part) != std::string::npos) return &t;
    return nullptr;
}

std::vector<const RecordedText*> RecordingGuiRenderer::TextsContaining(std::string_view part) const {
    std::vector<const RecordedText*> out;
    for (const RecordedText& t : texts_)
        if (t.text.find(part) != std::string::npos) out.push_back(&t);
    return out;
}

std::vector<const RecordedQuad*> RecordingGuiRenderer::QuadsWithTexture(const Texture* texture) const {
    std::vector<const RecordedQuad*> out;
    for (const RecordedQuad& q : quads_)
        if (q.texture == texture) out.push_back(&q);
    return out;
}

void RecordingGuiRenderer::Clear() {
    quads_.clear();
    texts_.clear();
    order_ = 0;
}

}  // namespace engine
