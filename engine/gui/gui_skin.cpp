/*
 * Builds the built-in skin in code: each colour becomes a small solid texture, and the styles
 * point at those textures. The skin is made once, on the first request, and the same mutable
 * object is handed out afterwards, so a change made through the reference is seen by later
 * callers. A copied style still shares its textures with the skin, because a style holds plain
 * pointers to them.
 */
#include "engine/gui/gui_skin.h"

#include <memory>
#include <vector>

#include "engine/gui/gui.h"
#include "engine/render/texture2d.h"

namespace engine {

namespace {

// Small solid textures of the built-in skin; they live for the whole run.
Texture2D* Solid(Color color) {
    // Growth of the vector moves the unique_ptrs and not the textures, so addresses returned
    // earlier stay valid. Each call adds a texture, even for a colour made before.
    static std::vector<std::unique_ptr<Texture2D>> owned;
    auto t = std::make_unique<Texture2D>(4, 4, TextureFormat::RGBA32, false);
    std::vector<Color> pixels(16, color);
    t->SetPixels(pixels);
    t->Apply(false);
    owned.push_back(std::move(t));
    // The move has left t null, so the address is read back from the vector.
    return owned.back().get();
}

GuiSkin MakeDefault() {
    GuiSkin skin;
    Texture2D* buttonNormal = Solid(Color(0.30f, 0.30f, 0.31f, 1.0f));
    Texture2D* buttonHover = Solid(Color(0.85f, 0.85f, 0.85f, 1.0f));
    Texture2D* buttonActive = Solid(Color(0.62f, 0.62f, 0.62f, 1.0f));
    Texture2D* fieldNormal = Solid(Color(0.10f, 0.12f, 0.14f, 1.0f));
    Texture2D* fieldHover = Solid(Color(0.14f, 0.17f, 0.20f, 1.0f));
    Texture2D* boxBack = Solid(Color(0.0f, 0.0f, 0.0f, 0.55f));
    Texture2D* track = Solid(Color(0.0f, 0.0f, 0.0f, 0.35f));
    Texture2D* thumb = Solid(Color(0.55f, 0.58f, 0.60f, 0.9f));
    Texture2D* thumbHover = Solid(Color(0.75f, 0.78f, 0.80f, 0.95f));

    skin.label.name = "label";
    skin.label.normal.textColor = Color(0.9f, 0.9f, 0.9f, 1.0f);
    // A state's text colour starts as black, so the label's hover and active colours have to be
    // set as well.
    skin.label.hover.textColor = skin.label.normal.textColor;
    skin.label.active.textColor = skin.label.normal.textColor;
    skin.label.alignment = TextAnchor::UpperLeft;

    skin.button.name = "button";
    skin.button.normal = {buttonNormal, Color(0.9f, 0.9f, 0.9f, 1.0f)};
    skin.button.hover = {buttonHover, Color(1.0f, 1.0f, 1.0f, 1.0f)};
    skin.button.active = {buttonActive, Color(0.95f, 0.95f, 0.95f, 1.0f)};
    skin.button.alignment = TextAnchor::MiddleCenter;
    skin.button.padding = RectOffset(6, 6, 3, 3);
    skin.button.clipping = TextClipping::Clip;

    skin.textField.name = "textfield";
    skin.textField.normal = {fieldNormal, Color(0.85f, 0.87f, 0.88f, 1.0f)};
    skin.textField.hover = {fieldHover, Color(1.0f, 1.0f, 1.0f, 1.0f)};
    skin.textField.active = {fieldHover, Color(1.0f, 1.0f, 1.0f, 1.0f)};
    skin.textField.focused = skin.textField.active;
    skin.textField.alignment = TextAnchor::MiddleLeft;
    skin.textField.padding = RectOffset(3, 3, 3, 3);
    skin.textField.clipping = TextClipping::Clip;

    skin.box.name = "box";
    skin.box.normal = {boxBack, Color(0.9f, 0.9f, 0.9f, 1.0f)};
    skin.box.alignment = TextAnchor::UpperCenter;
    skin.box.padding = RectOffset(4, 4, 4, 4);

    skin.verticalScrollbar.name = "verticalscrollbar";
    skin.verticalScrollbar.normal.background = track;
    skin.verticalScrollbarThumb.name = "verticalscrollbarthumb";
    skin.verticalScrollbarThumb.normal.background = thumb;
    skin.verticalScrollbarThumb.hover.background = thumbHover;
    skin.verticalScrollbarThumb.active.background = thumbHover;
    // The horizontal styles are copies, textures included, so the vertical ones must be filled in
    // first; a change made to them below this point would not carry over.
    skin.horizontalScrollbar = skin.verticalScrollbar;
    skin.horizontalScrollbar.name = "horizontalscrollbar";
    skin.horizontalScrollbarThumb = skin.verticalScrollbarThumb;
    skin.horizontalScrollbarThumb.name = "horizontalscrollbarthumb";
    return skin;
}

}  // namespace

GuiSkin& GuiSkin::Default() {
    // Solid's texture list is completed while this static is still being built, so at exit the
    // skin is destroyed before the textures it points at.
    static GuiSkin skin = MakeDefault();
    return skin;
}

}  // namespace engine
