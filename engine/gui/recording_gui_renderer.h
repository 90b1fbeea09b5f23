#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/gui/gui_renderer.h"

namespace engine {

// A drawn quad as recorded: rect in GUI space (group offsets applied), screenRect its bounding box in
// pixels, clip the visible screen rectangle. order counts every quad and text of the frame.
struct RecordedQuad {
    int order = 0;
    Rect rect;
    Rect screenRect;
    Texture* texture = nullptr;
    Rect uv;
    Color color;
    Rect clip;
    Matrix4x4 matrix;
    int depth = 0;
    GuiQuadKind kind = GuiQuadKind::Texture;
    bool alphaBlend = true;
};

// A drawn text as recorded: rect is the padded text area in GUI space; lines hold the laid-out lines.
struct RecordedText {
    int order = 0;
    std::string text;
    Rect rect;
    Rect screenRect;
    int fontSize = 0;
    float pixelSize = 0.0f;
    Color color;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wordWrap = false;
    Rect clip;
    Matrix4x4 matrix;
    int depth = 0;
    float lineHeight = 0.0f;
    std::vector<std::string> lines;
    std::vector<float> lineWidths;
    std::vector<Vector2> lineOrigins;
    Font* font = nullptr;
    float Height() const { return lineHeight * static_cast<float>(lines.size()); }
};

// Records every draw of the repaint pass, for headless tests of screens. Each repaint starts a new
// frame of records unless Accumulate(true). A screen test typically does:
//   FixedGlyphSource glyphs; RecordingGuiRenderer recorder;
//   Gui::SetGlyphSourceOverride(&glyphs); Gui::SetRenderer(&recorder); Gui::SetScreenSize({1600, 900});
//   GuiPass::QueueClick({x, y}); GuiPass::Run(scene);   // or scene.Step() with GuiPass installed
//   then asserts on the screen's state and on recorder.FindText("...")->rect, colour, fontSize.
class RecordingGuiRenderer : public GuiRenderer {
public:
    void BeginFrame(Vector2 screenSize) override;
    void DrawQuad(const GuiQuad& quad) override;
    void DrawText(const GuiText& text) override;

    const std::vector<RecordedQuad>& Quads() const { return quads_; }
    const std::vector<RecordedText>& Texts() const { return texts_; }
    // First text equal to / containing s; null when none.
    const RecordedText* FindText(std::string_view exact) const;
    const RecordedText* FindTextContaining(std::string_view part) const;
    std::vector<const RecordedText*> TextsContaining(std::string_view part) const;
    // Quads drawn with a texture (in order).
    std::vector<const RecordedQuad*> QuadsWithTexture(const Texture* texture) const;
    int Frames() const { return frames_; }
    Vector2 ScreenSize() const { return screenSize_; }
    void Accumulate(bool on) { accumulate_ = on; }
    void Clear();

private:
    std::vector<RecordedQuad> quads_;
    std::vector<RecordedText> texts_;
    int order_ = 0;
    int frames_ = 0;
    bool accumulate_ = false;
    Vector2 screenSize_;
};

}  // namespace engine
