#pragma once

#include <memory>
#include <string>

#include "engine/gui/gui_content.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "engine/math/vector2.h"

namespace engine {

class Font;
class Texture;

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

// Overflow lets text run past the control's rectangle; Clip cuts it at the padded rectangle.
enum class TextClipping { Overflow, Clip };

// Insets of a rectangle on each side.
struct RectOffset {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;

    constexpr RectOffset() = default;
    constexpr RectOffset(int left, int right, int top, int bottom)
        : left(left), right(right), top(top), bottom(bottom) {}
    constexpr int Horizontal() const { return left + right; }
    constexpr int Vertical() const { return top + bottom; }
    constexpr Rect Remove(const Rect& r) const {
        return {r.x + left, r.y + top, r.width - Horizontal(), r.height - Vertical()};
    }
    constexpr Rect Add(const Rect& r) const {
        return {r.x - left, r.y - top, r.width + Horizontal(), r.height + Vertical()};
    }
    friend constexpr bool operator==(const RectOffset&, const RectOffset&) = default;
};

// The look of a style in one state. A state without a background falls back to the normal state's.
struct GuiStyleState {
    Texture* background = nullptr;
    Color textColor = Color::Black();
};

// How a control draws its background and text. Styles are plain values: copy one from the skin and
// change any field; the copy is independent.
class GuiStyle {
public:
    GuiStyle() = default;

    std::string name;
    GuiStyleState normal;
    GuiStyleState hover;
    GuiStyleState active;
    GuiStyleState focused;
    // Null = the skin's font.
    Font* font = nullptr;
    // In GUI units; 0 = the skin's default size.
    int fontSize = 0;
    TextAnchor alignment = TextAnchor::UpperLeft;
    RectOffset padding;
    RectOffset margin;
    bool wordWrap = false;
    // Markup is not interpreted; text is always drawn as it stands.
    bool richText = false;
    TextClipping clipping = TextClipping::Overflow;
    Vector2 contentOffset;
    // A fixed width or height (0 = none) that DrawStyle and CalcSize use instead of the rectangle's.
    float fixedWidth = 0.0f;
    float fixedHeight = 0.0f;

    // The effective font size: fontSize, or the skin's default when 0.
    int EffectiveFontSize() const;
    Font* EffectiveFont() const;

    // Natural size of content: its widest line (explicit line breaks only) plus padding, and the
    // height of its lines plus padding. Measured at the current GUI scale.
    Vector2 CalcSize(const GuiContent& content) const;
    // Height of content laid out in width as it would be drawn (wrapped when wordWrap is on), plus padding.
    float CalcHeight(const GuiContent& content, float width) const;
    // Line height of this style's font at its size, in GUI units.
    float LineHeight() const;

    // The style that draws nothing and has no padding (invisible buttons).
    static const GuiStyle& None();
};

}  // namespace engine
