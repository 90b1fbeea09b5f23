#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/color.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace engine {

class Font;

// Where the text block sits relative to its object's origin.
enum class TextMeshAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};
enum class TextMeshAlignment { Left, Center, Right };

// 3D text: glyph quads of a font on the object's XY plane (reading along +X, readable from -Z), drawn
// by the MeshRenderer on the same object (added when missing) with one material per atlas page.
// One em (the raster pixel size) is characterSize metres before the object's scale.
class TextMesh : public Component {
public:
    TextMesh();
    ~TextMesh() override;

    void Awake() override;

    const std::string& Text() const { return text_; }
    void SetText(std::string text);
    Font* GetFont() const { return font_; }
    void SetFont(Font* font);  // null = "UIChinese"
    // Raster size in pixels (0 = 48).
    int FontSize() const { return fontSize_; }
    void SetFontSize(int size);
    float CharacterSize() const { return characterSize_; }
    void SetCharacterSize(float size);
    TextMeshAnchor Anchor() const { return anchor_; }
    void SetAnchor(TextMeshAnchor anchor);
    TextMeshAlignment Alignment() const { return alignment_; }
    void SetAlignment(TextMeshAlignment alignment);
    Color GetColor() const { return color_; }
    void SetColor(Color color);
    float LineSpacing() const { return lineSpacing_; }
    void SetLineSpacing(float spacing);

    // The mesh of the current text (rebuilt when something changed).
    Mesh* GeneratedMesh();

private:
    void Rebuild();
    std::string text_;
    Font* font_ = nullptr;
    int fontSize_ = 0;
    float characterSize_ = 1.0f;
    TextMeshAnchor anchor_ = TextMeshAnchor::UpperLeft;
    TextMeshAlignment alignment_ = TextMeshAlignment::Left;
    Color color_ = Color::White();
    float lineSpacing_ = 1.0f;
    bool dirty_ = true;
    Mesh mesh_{"TextMesh"};
    std::vector<std::unique_ptr<Material>> materials_;  // one per atlas page used
};

}  // namespace engine
