#pragma once

#include <cstdint>
#include <functional>

#include "engine/gui/event.h"
#include "engine/gui/gui_content.h"
#include "engine/gui/gui_geometry.h"
#include "engine/gui/gui_skin.h"
#include "engine/gui/gui_style.h"
#include "engine/math/color.h"
#include "engine/math/matrix4x4.h"
#include "engine/math/rect.h"
#include "engine/math/vector2.h"

namespace engine {

class Font;
class GlyphSource;
class GuiRenderer;
class Texture;
enum class GuiQuadKind : int;

// The immediate-mode GUI. Called from Component::OnGui, which the GUI pass runs once per input event
// and once for repaint: controls react on input events and draw on the repaint event.
//
// Coordinates: GUI space is y down from the top-left. The matrix maps GUI space to screen pixels;
// groups and scroll views move the local origin and clip. Draw state (matrix, colours, enabled,
// groups) starts fresh for every component's OnGui call.
class Gui {
public:
    // Tint of every texture and text draw.
    static engine::Color Color();
    static void SetColor(engine::Color color);
    // Tint of style backgrounds (multiplied with Color).
    static engine::Color BackgroundColor();
    static void SetBackgroundColor(engine::Color color);
    // Tint of text and content images (multiplied with Color).
    static engine::Color ContentColor();
    static void SetContentColor(engine::Color color);
    // Disabled controls draw dimmed and ignore input.
    static bool Enabled();
    static void SetEnabled(bool enabled);
    // Ordering between components: lower depth is drawn on top and sees input first. The value a
    // component leaves set applies to its next passes.
    static int Depth();
    static void SetDepth(int depth);

    static const Matrix4x4& Matrix();
    static void SetMatrix(const Matrix4x4& matrix);
    // Matrix = Matrix * rotation about pivot (local coordinates of the current group); positive degrees
    // turn clockwise on screen.
    static void RotateAroundPivot(float degrees, Vector2 pivot);
    static void ScaleAroundPivot(Vector2 scale, Vector2 pivot);

    static GuiSkin& Skin();
    static void SetSkin(GuiSkin* skin);  // null = the default skin

    // Controls. Styles default to the skin's.
    static void Label(const Rect& rect, const GuiContent& content);
    static void Label(const Rect& rect, const GuiContent& content, const GuiStyle& style);
    static void Box(const Rect& rect, const GuiContent& content);
    static void Box(const Rect& rect, const GuiContent& content, const GuiStyle& style);
    // True once for a press and release inside rect (the release may come in a later frame).
    static bool Button(const Rect& rect, const GuiContent& content);
    static bool Button(const Rect& rect, const GuiContent& content, const GuiStyle& style);
    // True on each repaint while pressed with the pointer inside.
    static bool RepeatButton(const Rect& rect, const GuiContent& content);
    static bool RepeatButton(const Rect& rect, const GuiContent& content, const GuiStyle& style);
    // A hit area only: draws nothing.
    static bool InvisibleButton(const Rect& rect);

    // Draws a texture tinted by Color. imageAspect 0 = the texture's own. A negative width mirrors.
    static void DrawTexture(const Rect& rect, Texture* texture, ScaleMode mode = ScaleMode::StretchToFill,
                            bool alphaBlend = true, float imageAspect = 0.0f);
    static void DrawTexture(const Rect& rect, Texture* texture, ScaleMode mode, bool alphaBlend,
                            float imageAspect, engine::Color tint);
    // uv: texture coordinates, (0, 0) the bottom-left of the image, the rectangle's top edge at
    // uv.y + uv.height.
    static void DrawTextureWithTexCoords(const Rect& rect, Texture* texture, const Rect& uv,
                                         bool alphaBlend = true);
    // A plain white texture, always available.
    static Texture* WhiteTexture();

    // Moves the origin to rect's corner and clips to it. Groups nest.
    static void BeginGroup(const Rect& rect);
    static void EndGroup();
    // A clipped view of viewRect (content coordinates) inside position, scrolled by scroll. Returns the
    // scroll position clamped to the content (and moved by the wheel, a scrollbar drag, or a finger
    // dragging the content where no control inside took the touch); write it back. A scrollbar takes
    // Skin().scrollbarSize units.
    static Vector2 BeginScrollView(const Rect& position, Vector2 scroll, const Rect& viewRect,
                                   bool alwaysShowHorizontal = false, bool alwaysShowVertical = false);
    static void EndScrollView();

    // Draws a style's background and content in rect in the given state (repaint only).
    static void DrawStyle(const Rect& rect, const GuiContent& content, const GuiStyle& style, bool hover,
                          bool active);

    // Control ids: the n-th control of a component's OnGui has the same id on every pass.
    static int64_t GetControlId();
    // The enabled control under the pointer on the last finished pass (0 = none).
    static int64_t HotControl();
    // The control that holds the pointer (pressed, 0 = none).
    static int64_t ActiveControl();
    static void SetActiveControl(int64_t id);

    // Coordinate conversions for the current matrix and groups.
    static Vector2 ScreenToLocal(Vector2 screen);
    static Vector2 LocalToScreen(Vector2 local);
    // Local coordinates to GUI space (adds the open groups' offsets).
    static Vector2 Unclip(Vector2 local);
    static Rect Unclip(const Rect& local);
    // The visible screen rectangle (pixels) of the innermost group.
    static Rect ClipRect();
    // True when the pointer is inside rect (local) and inside the visible clip.
    static bool MouseOver(const Rect& rect);
    // Pixels per unit of the current matrix.
    static float GuiScale();

    static Vector2 ScreenSize();
    static void SetScreenSize(Vector2 pixels);

    // Where the repaint draws go (none = drawing is skipped).
    static GuiRenderer* Renderer();
    static void SetRenderer(GuiRenderer* renderer);
    // Metrics source of a font: the override when set, else the resolver's answer, else the font itself
    // (a null font = the "UIChinese" interface font).
    static GlyphSource* GlyphsFor(Font* font);
    static void SetGlyphSourceOverride(GlyphSource* glyphs);
    using GlyphResolver = std::function<GlyphSource*(Font*)>;
    static void SetGlyphResolver(GlyphResolver resolver);

    // Pass management (the GUI pass and tests).
    static void BeginPass(const Event& event);
    // key identifies the component (its control ids); depth is the depth it left set last time.
    static void BeginComponent(uint64_t key, int depth = 0);
    static void EndComponent();
    static void EndPass();
    static bool InPass();
    // Back to the start-up state: default skin, no renderer, no active or hot control.
    static void Reset();

private:
    static bool DoButton(const Rect& rect, const GuiContent& content, const GuiStyle& style, bool repeat);
    static void EmitQuad(const Rect& guiRect, Texture* texture, const Rect& uv, engine::Color color,
                         bool alphaBlend, GuiQuadKind kind);
    static void DoScrollbar(int axis, int64_t id, const Rect& track, float visible, float content,
                            float& value);
};

}  // namespace engine
