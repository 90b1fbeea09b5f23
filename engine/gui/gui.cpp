/*
 * Every control call takes its event, matrix, clip and id counter from one shared state, then
 * either reacts to an input event or hands draws to the renderer on repaint. A pass runs as
 * BeginPass, then BeginComponent and EndComponent around each component's calls, then EndPass.
 * Groups and scroll views push an origin and a clip that later calls use, so begin and end calls
 * must nest. A control that takes an event marks it used, which makes later controls in the same
 * pass ignore it. The pressed control's id outlives the pass, which links a press to its later
 * drag and release.
 */
#include "engine/gui/gui.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "engine/core/log.h"
#include "engine/gui/fixed_glyph_source.h"
#include "engine/gui/font_glyph_source.h"
#include "engine/gui/gui_renderer.h"
#include "engine/gui/text_layout.h"
#include "engine/render/texture.h"
#include "engine/render/texture2d.h"

namespace engine {

namespace {

// The two fields live in different spaces: origin is added before the matrix is applied, while
// clip is already in pixels. Changing the matrix therefore moves later draws but leaves the clips
// of open groups where they were.
struct Group {
    Vector2 origin;  // GUI-space position of local (0, 0)
    Rect clip;       // visible screen rectangle, pixels
};

struct ScrollFrame {
    // Size of the group stack just after this view pushed its own group. EndGroup and
    // EndScrollView compare it with the current size to tell whether the innermost group belongs
    // to a scroll view.
    size_t groupDepth;
    int64_t dragId;  // dragging the content with a finger
    Rect visible;    // the view's visible part, in the parent's local coordinates
    bool scrollable;
};

// Lives across passes. The matrix, colours, enabled flag and the two stacks are reset for each
// component, but skin, renderer, glyph sources and the active control stay until set again.
struct State {
    Event event;
    // The event type as the pass began. Using the event overwrites its own type, so EndPass needs
    // this copy.
    EventType passType = EventType::Ignore;
    bool inPass = false;
    Matrix4x4 matrix;
    // Kept in step with matrix by SetMatrix, so pointer conversions need not invert it on each
    // call.
    Matrix4x4 inverse;
    engine::Color color = engine::Color::White();
    engine::Color background = engine::Color::White();
    engine::Color content = engine::Color::White();
    bool enabled = true;
    int depth = 0;
    std::vector<Group> groups;
    std::vector<ScrollFrame> scrolls;
    GuiSkin* skin = nullptr;
    uint64_t componentKey = 0;
    int64_t sequence = 0;
    int64_t hot = 0;
    // Collected while a pass runs and copied to hot at its end, so that readers of hot see one
    // stable answer during the whole pass. A later control under the pointer overwrites an earlier
    // one.
    int64_t hotNext = 0;
    int64_t active = 0;
    // Distance along the bar from the thumb's start to the point where it was grabbed.
    float dragAnchor = 0.0f;
    Vector2 screenSize{1280.0f, 720.0f};
    GuiRenderer* renderer = nullptr;
    GlyphSource* glyphOverride = nullptr;
    Gui::GlyphResolver resolver;
};

State& S() {
    static State state;
    return state;
}

Rect ScreenRect() {
    return Rect(0.0f, 0.0f, S().screenSize.x, S().screenSize.y);
}

// The stack is never empty after this call: a full-screen base group is pushed when there is none.
// The reference points into the vector, so it must not be used after another push.
const Group& Top() {
    State& s = S();
    if (s.groups.empty()) s.groups.push_back({Vector2::Zero(), ScreenRect()});
    return s.groups.back();
}

// Leaves depth, skin, the id counter and the active control alone. The base group takes the screen
// size as it is now, so a new size reaches the clip only at the next reset.
void ResetDrawState() {
    State& s = S();
    s.matrix = Matrix4x4::Identity();
    s.inverse = Matrix4x4::Identity();
    s.color = engine::Color::White();
    s.background = engine::Color::White();
    s.content = engine::Color::White();
    s.enabled = true;
    s.groups.clear();
    s.groups.push_back({Vector2::Zero(), ScreenRect()});
    s.scrolls.clear();
}

bool IsRepaint() {
    return S().event.Type() == EventType::Repaint;
}

engine::Color Dimmed(engine::Color c) {
    if (!S().enabled) c.a *= 0.5f;
    return c;
}

// GUI code runs many times a frame: each kind of misuse is logged once.
void WarnOnce(const char* line) {
    // Stores views, not copies, so the text passed in must live as long as the program, as string
    // literals do. Messages are compared by content, not by address.
    static std::vector<std::string_view> said;
    if (std::find(said.begin(), said.end(), std::string_view(line)) != said.end()) return;
    said.push_back(line);
    Log::Warning(line);
}

// Written as negated comparisons so that a NaN size counts as empty, as zero and negative sizes
// do.
bool Empty(const Rect& r) {
    return !(r.width > 0.0f) || !(r.height > 0.0f);
}

}  // namespace

// --- Event ---

Event& Event::Current() {
    return S().event;
}

// Layout and repaint are refused because each control has to see them; using one would stop the
// controls after it from drawing.
void Event::Use() {
    if (type_ == EventType::Repaint || type_ == EventType::Layout) {
        WarnOnce("GUI: a repaint or layout event cannot be used");
        return;
    }
    type_ = EventType::Used;
}

bool Event::IsMouse() const {
    return type_ == EventType::MouseDown || type_ == EventType::MouseUp || type_ == EventType::MouseMove ||
           type_ == EventType::MouseDrag || type_ == EventType::ScrollWheel;
}

// Converted at the time of the call, so the same event gives different positions inside and
// outside a group or after a matrix change.
Vector2 Event::MousePosition() const {
    return Gui::ScreenToLocal(screenPosition_);
}

// Wheel deltas are wheel units and are returned as they came. Other deltas are pixels and go
// through the inverse matrix; no group origin is subtracted because it cancels out in a difference
// of two points.
Vector2 Event::Delta() const {
    if (type_ == EventType::ScrollWheel) return screenDelta_;
    return GuiGeometry::ApplyVector(S().inverse, screenDelta_);
}

Event Event::Mouse(EventType type, Vector2 screenPosition, int button) {
    Event e(type);
    e.screenPosition_ = screenPosition;
    e.button_ = button;
    e.clickCount_ = type == EventType::MouseDown ? 1 : 0;
    return e;
}

Event Event::Scroll(Vector2 screenPosition, Vector2 wheelDelta) {
    Event e(EventType::ScrollWheel);
    e.screenPosition_ = screenPosition;
    e.screenDelta_ = wheelDelta;
    return e;
}

Event Event::Key(EventType type, engine::KeyCode key, char32_t character) {
    Event e(type);
    e.keyCode_ = key;
    e.character_ = character;
    return e;
}

// --- GuiStyle ---

int GuiStyle::EffectiveFontSize() const {
    return fontSize > 0 ? fontSize : Gui::Skin().fontSize;
}

Font* GuiStyle::EffectiveFont() const {
    return font ? font : Gui::Skin().font;
}

// Text is measured without wrapping. With text of 50 x 16, an image of 32 x 32 and 8 units of
// padding on each axis, the result is 90 x 40: widths add up, heights take the larger. A fixed
// size replaces the sum, padding included.
Vector2 GuiStyle::CalcSize(const GuiContent& content) const {
    Vector2 size;
    // Content with neither text nor image still goes through the text layout, while an image alone
    // skips it and gets no text height.
    if (!content.text.empty() || !content.image) {
        TextLayoutResult layout =
            TextLayout::Layout(content.text, *Gui::GlyphsFor(EffectiveFont()),
                               static_cast<float>(EffectiveFontSize()), Gui::GuiScale(), 0.0f);
        size = {layout.width, layout.Height()};
    }
    if (content.image) {
        size.x += static_cast<float>(content.image->Width());
        size.y = std::max(size.y, static_cast<float>(content.image->Height()));
    }
    size.x += static_cast<float>(padding.Horizontal());
    size.y += static_cast<float>(padding.Vertical());
    if (fixedWidth > 0.0f) size.x = fixedWidth;
    if (fixedHeight > 0.0f) size.y = fixedHeight;
    return size;
}

float GuiStyle::CalcHeight(const GuiContent& content, float width) const {
    if (fixedHeight > 0.0f) return fixedHeight;
    // A wrap width of 0 means no wrapping, so a width used up by padding is raised to a tiny
    // positive value to keep wrapping on.
    float wrap = wordWrap ? std::max(0.001f, width - static_cast<float>(padding.Horizontal())) : 0.0f;
    TextLayoutResult layout =
        TextLayout::Layout(content.text, *Gui::GlyphsFor(EffectiveFont()),
                           static_cast<float>(EffectiveFontSize()), Gui::GuiScale(), wrap);
    float h = layout.Height();
    if (content.image) h = std::max(h, static_cast<float>(content.image->Height()));
    return h + static_cast<float>(padding.Vertical());
}

// Measures at the pixel size that layout uses and divides back to GUI units: at scale 2, a line of
// 40 pixels gives 20.
float GuiStyle::LineHeight() const {
    GlyphSource* glyphs = Gui::GlyphsFor(EffectiveFont());
    float scale = Gui::GuiScale();
    return glyphs->LineHeight(
               TextLayout::PixelSize(*glyphs, static_cast<float>(EffectiveFontSize()), scale)) /
           scale;
}

// The clear text colour and lack of a background make this style draw nothing for empty content.
// Built once and shared.
const GuiStyle& GuiStyle::None() {
    static const GuiStyle none = [] {
        GuiStyle s;
        s.name = "none";
        s.normal.textColor = engine::Color::Clear();
        return s;
    }();
    return none;
}

// --- Gui state ---

engine::Color Gui::Color() {
    return S().color;
}
void Gui::SetColor(engine::Color color) {
    S().color = color;
}
engine::Color Gui::BackgroundColor() {
    return S().background;
}
void Gui::SetBackgroundColor(engine::Color color) {
    S().background = color;
}
engine::Color Gui::ContentColor() {
    return S().content;
}
void Gui::SetContentColor(engine::Color color) {
    S().content = color;
}
bool Gui::Enabled() {
    return S().enabled;
}
void Gui::SetEnabled(bool enabled) {
    S().enabled = enabled;
}
int Gui::Depth() {
    return S().depth;
}
void Gui::SetDepth(int depth) {
    S().depth = depth;
}

const Matrix4x4& Gui::Matrix() {
    return S().matrix;
}

void Gui::SetMatrix(const Matrix4x4& matrix) {
    State& s = S();
    Matrix4x4 inverse = matrix.Inverse();
    // The zero matrix is how a failed inversion shows. The previous matrix and inverse both stay
    // in force, so the pair always matches.
    if (inverse == Matrix4x4::Zero()) {
        WarnOnce("GUI: ignoring a singular matrix");
        return;
    }
    s.matrix = matrix;
    s.inverse = inverse;
}

// The new rotation is multiplied on the right, so it acts in GUI space before the existing matrix.
// The pivot is given in group coordinates and needs the group origin added first.
void Gui::RotateAroundPivot(float degrees, Vector2 pivot) {
    SetMatrix(S().matrix * GuiGeometry::RotationAbout(degrees, Unclip(pivot)));
}

void Gui::ScaleAroundPivot(Vector2 scale, Vector2 pivot) {
    SetMatrix(S().matrix * GuiGeometry::ScaleAbout(scale, Unclip(pivot)));
}

GuiSkin& Gui::Skin() {
    State& s = S();
    return s.skin ? *s.skin : GuiSkin::Default();
}

void Gui::SetSkin(GuiSkin* skin) {
    S().skin = skin;
}

// Undoes LocalToScreen in reverse order: first the matrix, then the group origin.
Vector2 Gui::ScreenToLocal(Vector2 screen) {
    return GuiGeometry::Apply(S().inverse, screen) - Top().origin;
}

Vector2 Gui::LocalToScreen(Vector2 local) {
    return GuiGeometry::Apply(S().matrix, local + Top().origin);
}

Vector2 Gui::Unclip(Vector2 local) {
    return local + Top().origin;
}

Rect Gui::Unclip(const Rect& local) {
    Vector2 o = Top().origin;
    return Rect(local.x + o.x, local.y + o.y, local.width, local.height);
}

Rect Gui::ClipRect() {
    return Top().clip;
}

// Uses two spaces on purpose: the clip is compared with the pointer in pixels, the rectangle with
// the pointer in local units. A control scrolled out of view therefore cannot be hit.
bool Gui::MouseOver(const Rect& rect) {
    const Event& e = S().event;
    return ClipRect().Contains(e.ScreenMousePosition()) && rect.Contains(e.MousePosition());
}

// Falls back to 1 so that callers may divide by the result.
float Gui::GuiScale() {
    float s = GuiGeometry::UniformScale(S().matrix);
    return s > 0.0f ? s : 1.0f;
}

Vector2 Gui::ScreenSize() {
    return S().screenSize;
}

void Gui::SetScreenSize(Vector2 pixels) {
    S().screenSize = pixels;
}

GuiRenderer* Gui::Renderer() {
    return S().renderer;
}

void Gui::SetRenderer(GuiRenderer* renderer) {
    S().renderer = renderer;
}

// Never returns null, and the measuring code dereferences the result without a check. A resolver
// that returns null passes the question on to the font.
GlyphSource* Gui::GlyphsFor(Font* font) {
    State& s = S();
    if (s.glyphOverride) return s.glyphOverride;
    if (s.resolver) {
        if (GlyphSource* g = s.resolver(font)) return g;
    }
    if (GlyphSource* g = font ? FontGlyphSource::For(font) : FontGlyphSource::Default()) return g;
    // No font at all (not installed): text is still measured, with fixed advances.
    static FixedGlyphSource fallback;
    return &fallback;
}

void Gui::SetGlyphSourceOverride(GlyphSource* glyphs) {
    S().glyphOverride = glyphs;
}

void Gui::SetGlyphResolver(GlyphResolver resolver) {
    S().resolver = std::move(resolver);
}

// --- Passes and ids ---

void Gui::BeginPass(const Event& event) {
    State& s = S();
    s.event = event;
    s.passType = event.Type();
    s.inPass = true;
    s.hotNext = 0;
    ResetDrawState();
}

void Gui::BeginComponent(uint64_t key, int depth) {
    State& s = S();
    s.componentKey = key;
    s.depth = depth;
    // Restarting the count is what gives a control the same id in each pass, provided the
    // component makes the same id-taking calls in the same order.
    s.sequence = 0;
    ResetDrawState();
}

void Gui::EndComponent() {
    State& s = S();
    if (s.groups.size() > 1 || !s.scrolls.empty())
        WarnOnce("GUI: a group or scroll view was left open at the end of OnGui");
    ResetDrawState();
}

void Gui::EndPass() {
    State& s = S();
    // Tests the type saved at the start, because a button that took the release has already turned
    // the event into a used one.
    bool releasedThisPass = s.passType == EventType::MouseUp;
    s.hot = s.hotNext;
    // A release ends every press, also one whose control was not drawn this time.
    if (releasedThisPass) s.active = 0;
    s.inPass = false;
    // Outside a pass controls neither draw nor react.
    s.event = Event(EventType::Ignore);
}

bool Gui::InPass() {
    return S().inPass;
}

// Also drops the glyph override and the resolver and puts the screen size back to 1280 x 720, so
// these have to be set again afterwards.
void Gui::Reset() {
    State& s = S();
    s = State();
}

// The component key fills the upper bits and the call number the lower 24. Key 0 with its first
// control gives (1 << 24) | 1 = 16777217; adding 1 to the key keeps that component's ids apart
// from 0, which means no control.
int64_t Gui::GetControlId() {
    State& s = S();
    return static_cast<int64_t>(((s.componentKey + 1) << 24) |
                                static_cast<uint64_t>(++s.sequence & 0xFFFFFF));
}

int64_t Gui::HotControl() {
    return S().hot;
}

int64_t Gui::ActiveControl() {
    return S().active;
}

void Gui::SetActiveControl(int64_t id) {
    S().active = id;
}

// --- Drawing ---

void Gui::EmitQuad(const Rect& guiRect, Texture* texture, const Rect& uv, engine::Color color,
                   bool alphaBlend, GuiQuadKind kind) {
    State& s = S();
    // A missing renderer, a null texture or an empty rectangle ends the draw quietly, so callers
    // need not test for them.
    if (!s.renderer || !texture || Empty(guiRect)) return;
    const Rect& clip = Top().clip;
    // Skips quads wholly outside the clip. The comparison is in pixels, but the quad keeps its
    // GUI-space rectangle and carries the matrix along.
    if (!GuiGeometry::TransformRect(s.matrix, guiRect).Overlaps(clip)) return;
    GuiQuad q;
    q.rect = guiRect;
    q.texture = texture;
    q.uv = uv;
    q.color = Dimmed(color);
    q.matrix = s.matrix;
    q.clip = clip;
    q.alphaBlend = alphaBlend;
    q.depth = s.depth;
    q.kind = kind;
    s.renderer->DrawQuad(q);
}

void Gui::DrawTexture(const Rect& rect, Texture* texture, ScaleMode mode, bool alphaBlend,
                      float imageAspect) {
    DrawTexture(rect, texture, mode, alphaBlend, imageAspect, S().color);
}

void Gui::DrawTexture(const Rect& rect, Texture* texture, ScaleMode mode, bool alphaBlend, float imageAspect,
                      engine::Color tint) {
    if (!IsRepaint() || !texture) return;
    // A positive aspect from the caller wins; otherwise a 200 x 100 texture gives 2. The height
    // test avoids a division by zero.
    if (imageAspect <= 0.0f && texture->Height() > 0)
        imageAspect = static_cast<float>(texture->Width()) / static_cast<float>(texture->Height());
    TexturePlacement p = GuiGeometry::PlaceTexture(rect, imageAspect, mode);
    EmitQuad(Unclip(p.rect), texture, p.uv, tint, alphaBlend, GuiQuadKind::Texture);
}

void Gui::DrawTextureWithTexCoords(const Rect& rect, Texture* texture, const Rect& uv, bool alphaBlend) {
    if (!IsRepaint() || !texture) return;
    TexturePlacement p = GuiGeometry::PlaceTexture(rect, 0.0f, ScaleMode::StretchToFill, uv);
    EmitQuad(Unclip(p.rect), texture, p.uv, S().color, alphaBlend, GuiQuadKind::Texture);
}

void Gui::DrawStyle(const Rect& rect, const GuiContent& content, const GuiStyle& style, bool hover,
                    bool active) {
    State& s = S();
    if (!IsRepaint()) return;
    // Active takes precedence over hover. A state without its own background borrows the normal
    // one, but the text colour still comes from the chosen state.
    const GuiStyleState& state = active ? style.active : hover ? style.hover : style.normal;
    Texture* background = state.background ? state.background : style.normal.background;
    Rect r = rect;
    // A fixed size replaces the given one and keeps the top-left corner, so content is placed in
    // the fixed size too.
    if (style.fixedWidth > 0.0f) r.width = style.fixedWidth;
    if (style.fixedHeight > 0.0f) r.height = style.fixedHeight;
    if (background)
        EmitQuad(Unclip(r), background, Rect(0.0f, 0.0f, 1.0f, 1.0f), s.color * s.background, true,
                 GuiQuadKind::Background);
    // Stops here to save the text layout when nothing can be drawn.
    if (!s.renderer) return;

    // Padding shrinks the content area; the offset then moves it without changing its size.
    Rect inner = style.padding.Remove(r);
    inner.x += style.contentOffset.x;
    inner.y += style.contentOffset.y;
    if (content.image && content.text.empty()) {
        Texture* image = content.image;
        float aspect = image->Height() > 0
                           ? static_cast<float>(image->Width()) / static_cast<float>(image->Height())
                           : 1.0f;
        TexturePlacement p = GuiGeometry::PlaceTexture(inner, aspect, ScaleMode::ScaleToFit);
        EmitQuad(Unclip(p.rect), image, p.uv, s.color * s.content, true, GuiQuadKind::Texture);
        return;
    }
    if (content.text.empty()) return;

    GuiText t;
    t.font = style.EffectiveFont();
    t.glyphs = GlyphsFor(t.font);
    t.fontSize = style.EffectiveFontSize();
    float wrap = style.wordWrap ? std::max(0.001f, inner.width) : 0.0f;
    t.layout = TextLayout::Layout(content.text, *t.glyphs, static_cast<float>(t.fontSize), GuiScale(), wrap);
    t.text = content.text;
    t.rect = Unclip(inner);
    t.color = Dimmed(s.color * s.content * state.textColor);
    t.alignment = style.alignment;
    t.wordWrap = style.wordWrap;
    t.clipping = style.clipping;
    t.matrix = s.matrix;
    t.depth = s.depth;
    // The group's clip always applies. With the Clip setting it is narrowed to the text's own
    // rectangle; otherwise text may spill over that rectangle's edges.
    t.clip = Top().clip;
    if (style.clipping == TextClipping::Clip)
        t.clip = GuiGeometry::Intersect(t.clip, GuiGeometry::TransformRect(s.matrix, t.rect));
    // The alignment value counts three columns per row, so 5 gives column 2 and row 1: right,
    // middle. Reordering the enum would break this.
    int column = static_cast<int>(style.alignment) % 3;
    int row = static_cast<int>(style.alignment) / 3;
    float height = t.layout.Height();
    // For a rectangle at y 10 with height 40 and text 20 high, the first line starts at 10, 20 or
    // 30 for top, middle and bottom. Text taller than the rectangle gives a start above it for the
    // last two.
    float y = row == 0   ? t.rect.y
              : row == 1 ? t.rect.y + (t.rect.height - height) * 0.5f
                         : t.rect.YMax() - height;
    for (const TextLine& line : t.layout.lines) {
        float x = column == 0   ? t.rect.x
                  : column == 1 ? t.rect.x + (t.rect.width - line.width) * 0.5f
                                : t.rect.XMax() - line.width;
        t.lineOrigins.push_back({x, y});
        y += t.layout.lineHeight;
    }
    if (Empty(t.clip)) return;
    // Grows a box around the lines' real extent, because overflowing text can be visible while its
    // rectangle is not. Reading the first origin relies on the layout having at least one line.
    Rect textBounds(t.rect.x, t.lineOrigins.front().y, 0.0f, height);
    for (size_t i = 0; i < t.lineOrigins.size(); ++i) {
        float x0 = std::min(textBounds.x, t.lineOrigins[i].x);
        float x1 = std::max(textBounds.XMax(), t.lineOrigins[i].x + t.layout.lines[i].width);
        textBounds.x = x0;
        textBounds.width = x1 - x0;
    }
    textBounds.width = std::max(textBounds.width, 0.001f);
    if (!GuiGeometry::TransformRect(s.matrix, textBounds).Overlaps(t.clip)) return;
    s.renderer->DrawText(t);
}

// --- Controls ---

void Gui::Label(const Rect& rect, const GuiContent& content) {
    Label(rect, content, Skin().label);
}

void Gui::Label(const Rect& rect, const GuiContent& content, const GuiStyle& style) {
    // Labels and boxes take no control id, so adding or removing one does not shift the ids of the
    // controls after it.
    if (!IsRepaint()) return;
    DrawStyle(rect, content, style, false, false);
}

void Gui::Box(const Rect& rect, const GuiContent& content) {
    Box(rect, content, Skin().box);
}

void Gui::Box(const Rect& rect, const GuiContent& content, const GuiStyle& style) {
    if (!IsRepaint()) return;
    DrawStyle(rect, content, style, false, false);
}

bool Gui::Button(const Rect& rect, const GuiContent& content) {
    return DoButton(rect, content, Skin().button, false);
}

bool Gui::Button(const Rect& rect, const GuiContent& content, const GuiStyle& style) {
    return DoButton(rect, content, style, false);
}

bool Gui::RepeatButton(const Rect& rect, const GuiContent& content) {
    return DoButton(rect, content, Skin().button, true);
}

bool Gui::RepeatButton(const Rect& rect, const GuiContent& content, const GuiStyle& style) {
    return DoButton(rect, content, style, true);
}

bool Gui::InvisibleButton(const Rect& rect) {
    return DoButton(rect, GuiContent::None(), GuiStyle::None(), false);
}

bool Gui::DoButton(const Rect& rect, const GuiContent& content, const GuiStyle& style, bool repeat) {
    State& s = S();
    // Taken before anything else and on every event type, as a skipped call would shift the ids of
    // all later controls in the component.
    int64_t id = GetControlId();
    Event& e = s.event;
    bool inside = MouseOver(rect);
    // Does not depend on the event type, so hot is also tracked on repaint and after another
    // control has used the event.
    if (inside && s.enabled) s.hotNext = id;
    switch (e.Type()) {
        case EventType::MouseDown:
            if (inside && s.enabled && e.Button() == 0) {
                s.active = id;
                e.Use();
            }
            return false;
        case EventType::MouseDrag:
            // The holder swallows drags even when the pointer has left its rectangle, so nothing
            // drawn later reacts to them.
            if (s.active == id) e.Use();
            return false;
        case EventType::MouseUp:
            // The press ends wherever the pointer is, but only a release inside counts as a click.
            // Sliding off the button before letting go cancels it.
            if (s.active == id) {
                s.active = 0;
                e.Use();
                return !repeat && inside && s.enabled;
            }
            return false;
        case EventType::Repaint: {
            bool pressed = s.active == id;
            // While one control holds the pointer, others show no hover.
            bool hover = inside && s.enabled && (s.active == 0 || pressed);
            DrawStyle(rect, content, style, hover, pressed && inside);
            // A repeat button reports only on repaint, so the input events between two repaints do
            // not add extra hits.
            return repeat && pressed && inside && s.enabled;
        }
        default:
            return false;
    }
}

Texture* Gui::WhiteTexture() {
    return Texture2D::White();
}

// --- Groups and scroll views ---

void Gui::BeginGroup(const Rect& rect) {
    State& s = S();
    const Group& top = Top();
    Group g;
    // Origins add up: a group at (10, 20) inside one at (100, 50) starts at (110, 70). The clip is
    // intersected with the parent's, so a nested group can only narrow what is visible.
    g.origin = top.origin + rect.Position();
    Rect guiRect(g.origin.x, g.origin.y, rect.width, rect.height);
    g.clip = GuiGeometry::Intersect(top.clip, GuiGeometry::TransformRect(s.matrix, guiRect));
    s.groups.push_back(g);
}

void Gui::EndGroup() {
    State& s = S();
    // The base group must stay, so an unmatched call is dropped.
    if (s.groups.size() <= 1) {
        WarnOnce("GUI: EndGroup without BeginGroup");
        return;
    }
    // The scroll entry is removed along with its group to keep the two stacks in step.
    if (!s.scrolls.empty() && s.scrolls.back().groupDepth == s.groups.size()) {
        WarnOnce("GUI: EndGroup closes a scroll view");
        s.scrolls.pop_back();
    }
    s.groups.pop_back();
}

// Axis 0 is horizontal, 1 vertical. With a track of 200, 100 visible and content of 400, the thumb
// is 50 long, travel is 150 and the largest value 300; a value of 150 puts the thumb 75 along the
// track. The new value is written through the reference.
void Gui::DoScrollbar(int axis, int64_t id, const Rect& track, float visible, float content, float& value) {
    State& s = S();
    float maxValue = std::max(0.0f, content - visible);
    float trackStart = axis == 0 ? track.x : track.y;
    float trackLength = axis == 0 ? track.width : track.height;
    float thumbLength = content > 0.0f ? trackLength * visible / content : trackLength;
    // The thumb is kept at least one bar width long so it can be grabbed, but never longer than
    // the track.
    thumbLength = std::min(trackLength, std::max(thumbLength, Skin().scrollbarSize));
    float travel = trackLength - thumbLength;
    float thumbStart = trackStart + (maxValue > 0.0f ? travel * value / maxValue : 0.0f);
    Rect thumb = axis == 0 ? Rect(thumbStart, track.y, thumbLength, track.height)
                           : Rect(track.x, thumbStart, track.width, thumbLength);
    Event& e = s.event;
    auto along = [&](Vector2 p) { return axis == 0 ? p.x : p.y; };
    // The inverse of the thumb placement: 75 of 150 travel gives 0.5 * 300 = 150. Without travel
    // the value is 0, which also avoids dividing by zero.
    auto fromThumb = [&](float start) {
        return travel > 0.0f ? std::clamp((start - trackStart) / travel, 0.0f, 1.0f) * maxValue : 0.0f;
    };
    switch (e.Type()) {
        case EventType::MouseDown:
            if (!s.enabled || e.Button() != 0 || !MouseOver(track) || maxValue <= 0.0f) break;
            if (thumb.Contains(e.MousePosition())) {
                s.active = id;
                // Remembering the grab point keeps the thumb from jumping its start to the pointer
                // on the first drag.
                s.dragAnchor = along(e.MousePosition()) - thumbStart;
            } else {
                // A press on the track pages by one view.
                value = std::clamp(value + (along(e.MousePosition()) < thumbStart ? -visible : visible), 0.0f,
                                   maxValue);
            }
            e.Use();
            break;
        case EventType::MouseDrag:
            if (s.active != id) break;
            value = fromThumb(along(e.MousePosition()) - s.dragAnchor);
            e.Use();
            break;
        case EventType::MouseUp:
            if (s.active != id) break;
            s.active = 0;
            e.Use();
            break;
        case EventType::Repaint: {
            const GuiSkin& skin = Skin();
            DrawStyle(track, GuiContent::None(),
                      axis == 0 ? skin.horizontalScrollbar : skin.verticalScrollbar, false, false);
            bool hover = MouseOver(thumb) && s.enabled;
            DrawStyle(thumb, GuiContent::None(),
                      axis == 0 ? skin.horizontalScrollbarThumb : skin.verticalScrollbarThumb, hover,
                      s.active == id);
            break;
        }
        default:
            break;
    }
}

Vector2 Gui::BeginScrollView(const Rect& position, Vector2 scroll, const Rect& viewRect,
                             bool alwaysShowHorizontal, bool alwaysShowVertical) {
    State& s = S();
    // All three ids are taken even if no bar is shown; otherwise a bar that appears as content
    // grows would change the ids of the controls inside the view.
    int64_t verticalId = GetControlId();
    int64_t horizontalId = GetControlId();
    int64_t dragId = GetControlId();
    float bar = Skin().scrollbarSize;
    // Each bar takes room from the other axis. In a 100 x 100 view with a bar of 15, content of
    // 120 x 90 needs the horizontal bar, which leaves 85 of height, so the vertical bar is needed
    // as well.
    bool needV = alwaysShowVertical || viewRect.height > position.height;
    bool needH = alwaysShowHorizontal || viewRect.width > position.width - (needV ? bar : 0.0f);
    if (needH && !needV) needV = viewRect.height > position.height - bar;
    Rect visible(position.x, position.y, std::max(0.0f, position.width - (needV ? bar : 0.0f)),
                 std::max(0.0f, position.height - (needH ? bar : 0.0f)));
    Vector2 maxScroll(std::max(0.0f, viewRect.width - visible.width),
                      std::max(0.0f, viewRect.height - visible.height));
    auto clampScroll = [&] {
        // NaN reads as 0.
        scroll.x = scroll.x > 0.0f ? std::min(scroll.x, maxScroll.x) : 0.0f;
        scroll.y = scroll.y > 0.0f ? std::min(scroll.y, maxScroll.y) : 0.0f;
    };
    clampScroll();

    Event& e = s.event;
    // The pointer may be over the bars too, since the whole position is tested. A view with
    // nothing to scroll leaves the wheel event for others.
    if (e.Type() == EventType::ScrollWheel && s.enabled && MouseOver(position) &&
        (maxScroll.x > 0.0f || maxScroll.y > 0.0f)) {
        const float unitsPerLine = 20.0f;
        Vector2 d = e.Delta();
        if (maxScroll.y <= 0.0f && d.x == 0.0f) d = Vector2(d.y, 0.0f);  // only horizontal: the wheel pans it
        scroll += d * unitsPerLine;
        clampScroll();
        e.Use();
    }
    // A finger that landed on the content (and on no control inside it) drags the content.
    if (s.active == dragId) {
        if (e.Type() == EventType::MouseDrag) {
            // Subtracted so that the content follows the finger: moving up by 30 gives a delta of
            // -30 and raises the scroll by 30.
            scroll -= e.Delta();
            clampScroll();
            e.Use();
        } else if (e.Type() == EventType::MouseUp) {
            s.active = 0;
            e.Use();
        }
    }
    if (needV)
        DoScrollbar(1, verticalId, Rect(visible.XMax(), position.y, bar, visible.height), visible.height,
                    viewRect.height, scroll.y);
    if (needH)
        DoScrollbar(0, horizontalId, Rect(position.x, visible.YMax(), visible.width, bar), visible.width,
                    viewRect.width, scroll.x);

    // Fetched after the scrollbars, which are placed and hit-tested in the parent's coordinates
    // and so must run before the new group is pushed.
    const Group& top = Top();
    Group g;
    Rect guiVisible(top.origin.x + visible.x, top.origin.y + visible.y, visible.width, visible.height);
    g.clip = GuiGeometry::Intersect(top.clip, GuiGeometry::TransformRect(s.matrix, guiVisible));
    // Uses the scroll as already changed by this event. With the view at x 10, content starting at
    // 0 and a scroll of 40, the origin is -30, so content at 40 appears at the view's left edge.
    g.origin = Vector2(guiVisible.x - viewRect.x - scroll.x, guiVisible.y - viewRect.y - scroll.y);
    s.groups.push_back(g);
    // Pushed after the group, so the stored depth counts the view's own group.
    s.scrolls.push_back({s.groups.size(), dragId, visible, maxScroll.x > 0.0f || maxScroll.y > 0.0f});
    return scroll;
}

void Gui::EndScrollView() {
    State& s = S();
    // Also refuses when a plain group opened inside the view is still open, since popping would
    // then remove the wrong group.
    if (s.scrolls.empty() || s.scrolls.back().groupDepth != s.groups.size()) {
        WarnOnce("GUI: EndScrollView without BeginScrollView");
        return;
    }
    ScrollFrame frame = s.scrolls.back();
    // Both stacks are popped before the hit test below, because frame.visible is in the parent's
    // coordinates.
    s.scrolls.pop_back();
    s.groups.pop_back();
    Event& e = s.event;
    // Runs after the view's content, so the event is still a press only if no control inside took
    // it. Drags in later passes are then picked up by BeginScrollView through the active id.
    if (e.Type() == EventType::MouseDown && e.IsTouch() && e.Button() == 0 && s.enabled && frame.scrollable &&
        MouseOver(frame.visible)) {
        s.active = frame.dragId;
        e.Use();
    }
}

}  // namespace engine
