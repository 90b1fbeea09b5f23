#pragma once

#include "engine/gui/gui_style.h"

namespace engine {

class Font;

// The base styles controls use when given none, and the default font and size. Screens copy these
// (`GuiStyle text = Gui::Skin().label;`) and change the copies.
struct GuiSkin {
    Font* font = nullptr;  // null = the default interface font
    int fontSize = 14;
    float scrollbarSize = 20.0f;  // width of a vertical scrollbar (height of a horizontal one)
    GuiStyle label;
    GuiStyle button;
    GuiStyle textField;
    GuiStyle box;
    GuiStyle verticalScrollbar;
    GuiStyle verticalScrollbarThumb;
    GuiStyle horizontalScrollbar;
    GuiStyle horizontalScrollbarThumb;

    // The engine's built-in skin (textures made on first use).
    static GuiSkin& Default();
};

}  // namespace engine
