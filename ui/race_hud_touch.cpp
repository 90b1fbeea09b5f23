/*
 * Draws the on-screen driving controls during a race and runs the page where the player chooses
 * control modes and drags the controls into place. Race and page both draw through
 * DrawMobileControl, so the preview looks like the real thing. Modes and positions are shared
 * through MobileDrive, while controlDrag holds the action being dragged, or -1 for none. A press
 * sets it, drag events move that control, and a release, a mode button or leaving by the back
 * button clears it.
 */
#include <cmath>

#include "engine/gui/event.h"
#include "engine/gui/gui.h"
#include "engine/gui/gui_geometry.h"
#include "engine/render/texture2d.h"
#include "race/race_session.h"
#include "ui/mobile_drive.h"
#include "ui/race_hud.h"

namespace KagiroRacing {

using engine::Gui;
using engine::TextAnchor;
using engine::Vector2;

namespace {

constexpr engine::Color EditingTint{1.0f, 0.92f, 0.78f, 1.0f};
constexpr engine::Color ERSBar{0.015f, 0.085f, 0.11f, 0.98f};
constexpr engine::Color PreviewPanel{0.035f, 0.055f, 0.075f, 0.92f};
// Under the control labels, which float over the race view.
constexpr engine::Color LabelShadow{0.0f, 0.0f, 0.0f, 0.8f};

// Rounds halves to even, as the percentage labels do.
int PercentOf(float value) { return static_cast<int>(std::nearbyint(value * 100.0f)); }

}  // namespace

// A failed lookup is stored as null too, so a missing picture is searched for once and not on
// every draw.
engine::Texture* RaceHUD::MetalTexture(const std::string& name) {
    const auto found = metalControls.find(name);
    if (found != metalControls.end()) return found->second;
    engine::Texture* texture = engine::Texture2D::Find("MobileControls/" + name);
    metalControls.emplace(name, texture);
    return texture;
}

// A missing picture is skipped quietly; the control's labels and other parts still appear.
void RaceHUD::Metal(const std::string& name, const engine::Rect& rect) {
    engine::Texture* texture = MetalTexture(name);
    if (texture == nullptr) return;
    Gui::DrawTexture(rect, texture, engine::ScaleMode::StretchToFill, true);
}

// The rotation stays in the GUI matrix for everything drawn afterwards, so the caller has to save
// the matrix first and put it back.
void RaceHUD::RotateControl(float degrees, float pivotX, float pivotY) {
    Gui::RotateAroundPivot(degrees, {pivotX, pivotY});
}

// The dark copy goes first, 1.5 units right and down, so that the white text lies on top of it.
void RaceHUD::ShadedT(const std::string& value, float x, float y, float w, float h, int size, TextAnchor anchor) {
    T(value, x + 1.5f, y + 1.5f, w, h, size, LabelShadow, anchor);
    T(value, x, y, w, h, size, white, anchor);
}

// Only forgets the looked-up pointers; the next draw finds each picture again by name.
void RaceHUD::DestroyMobileTextures() { metalControls.clear(); }

// Action 3 is the throttle, 2 the brake, 1 steer right and 0 steer left or the joystick. The order
// of the branches matters: the two slider modes must be tested before the plain pedals, which
// would otherwise catch action 3. The colour is back to white on return, so the editing tint does
// not leak into later drawing.
void RaceHUD::DrawMobileControl(int action, const engine::Rect& r, bool editing, int player) {
    const TouchInput input = MobileDrive::Current(player);
    const engine::Color tint = editing ? EditingTint : engine::Color::White();
    Gui::SetColor(tint);
    const Vector2 c = r.Center();
    if (action == 3 && MobileDrive::Throttle == ThrottleControl::Adjustable) {
        Metal("slider-rail", r);
        // The cap is 64 wide and its left edge travels over the width less 64, so it stays on the
        // rail. With a width of 264 and throttle 0.5 it starts 100 right of r.x.
        Metal("control-cap", {r.x + (r.width - 64.0f) * input.throttle, c.y - 32.0f, 64.0f, 64.0f});
        ShadedT("油门 " + std::to_string(PercentOf(input.throttle)) + "%   向右加深 →", r.x - 5, r.y - 33,
                r.width + 10, 32, 19);
    } else if (action == 3 && MobileDrive::Throttle == ThrottleControl::Combined) {
        // The rail picture lies flat, so it is drawn with width and height swapped around the same
        // centre and then turned upright. For a 100 x 300 control the rectangle is 300 x 100
        // before the turn. The matrix must be restored before the ticks and the knob, or they
        // would be turned as well.
        const engine::Matrix4x4 saved = Gui::Matrix();
        RotateControl(90.0f, c.x, c.y);
        Metal("slider-rail", {c.x - r.height / 2.0f, c.y - r.width / 2.0f, r.height, r.width});
        Gui::SetMatrix(saved);
        Rect(r.x + 5, c.y - 1, 14, 2, engine::Color::White());
        Rect(r.x + r.width - 19, c.y - 1, 14, 2, engine::Color::White());
        Gui::SetColor(tint);  // the ticks reset the colour; the knob keeps the editing tint
        // One signed value drives the knob: throttle lifts it, brake lowers it, as y grows
        // downwards. With a height of 264 and d = 0.6 the cap's centre sits 60 above the middle.
        const float d = input.throttle - input.brake;
        Metal("control-cap", {c.x - 32.0f, c.y - (r.height - 64.0f) * d / 2.0f - 32.0f, 64.0f, 64.0f});
        ShadedT("↑ 油门", r.x - 28, r.y - 32, r.width + 56, 28, 19);
        ShadedT("↓ 刹车", r.x - 28, r.y + r.height + 1, r.width + 56, 28, 19);
        // Neutral needs an exact zero. A tiny push such as d = 0.004 already shows the throttle
        // word, with 0%.
        const std::string status = d == 0.0f ? std::string("中位 · 松手回中")
                                             : std::string(d > 0.0f ? "油门 " : "刹车 ") +
                                                   std::to_string(PercentOf(std::fabs(d))) + "%";
        ShadedT(status, r.x - 208, r.y + r.height - 25, 200, 34, 18, TextAnchor::MiddleRight);
    } else if (action == 3 || action == 2) {
        Metal(action == 3 ? "gas-pedal" : "brake-pedal", r);
        ShadedT(action == 3 ? "油门" : "刹车 / 倒车", r.x - 15, r.y - 27, r.width + 30, 26, 18);
    } else if (action == 1) {
        // The right arrow is the left one mirrored: the rectangle starts at the right edge and has
        // a negative width.
        Metal("direction-left", {r.XMax(), r.y, -r.width, r.height});
    } else if (MobileDrive::Steering == SteeringControl::Joystick) {
        Metal("square-stick-base", r);
        const float knob = 0.26f * r.width;
        // Only x follows the steering; the cap stays on the middle line vertically.
        const float kx = c.x + MobileDrive::JoystickTravel(r) * input.steering;
        Metal("square-stick-cap", {kx - knob / 2.0f, c.y - knob / 2.0f, knob, knob});
        ShadedT("方形摇杆 · 仅左右滑动", r.x - 25, r.y - 36, r.width + 50, 32, 19);
    } else {
        Metal("direction-left", r);
    }
    Gui::SetColor(engine::Color::White());
}

void RaceHUD::MobileControls(int player, float width) {
    if (!MobileDrive::Enabled()) return;
    for (int action = 0; action < 4; ++action)
        if (MobileDrive::Visible(action))
            DrawMobileControl(action, MobileDrive::ControlRect(action, width, H), false, player);
    MobileERS(player, width);
    // The session is shared by the players, so one menu button, drawn with player 0's controls, is
    // enough. The online state changes its caption, not its action.
    if (player == 0) {
        RaceSession& session = game->Session();
        if (Button(session.OnlineActive() ? "房间菜单" : "暂停", 17, 278, 185, 45, false, 20)) session.Pause();
    }
}

void RaceHUD::MobileERS(int player, float width) {
    const engine::Rect r = ERSPresentation::TouchRect(&game->Session(), player, width, H);
    // An empty rectangle means there is no ERS control to show for this player now.
    if (r.width <= 0.0f || r.height <= 0.0f) return;
    if (engine::Texture* base = MetalTexture("joystick-base"))
        Gui::DrawTexture(r, base, engine::ScaleMode::ScaleToFit, true);
    T("ERS", r.x + 8, r.y + 0.21f * r.height, r.width - 16, 38, 31, electric, TextAnchor::MiddleCenter);
    T("点击释放", r.x + 8, r.y + 0.54f * r.height, r.width - 16, 32, 20, white, TextAnchor::MiddleCenter);
    Rect(r.x - 20, r.y - 44, r.width + 40, 34, ERSBar);
    T("ERS 能量就绪", r.x - 15, r.y - 42, r.width + 30, 30, 21, electric, TextAnchor::MiddleCenter);
}

// Runs once per GUI event: buttons act first, then the preview is drawn, then the pointer event is
// applied. A control moved by a drag therefore shows its new place on the next pass.
void RaceHUD::ControlsPage() {
    if (!game->LoggedIn()) {
        game->OpenEntry();
        return;
    }
    T("安卓按键布局", 55, 132, 900, 48, 32, white);
    T("选择驾驶方式；拖动下方控件调整位置。方形摇杆仅左右滑动，松手回正；一体滑块上推油门、下拉刹车，松手回中。", 55,
      181, 1440, 38, 22, muted);
    if (Button("恢复默认", 55, 220, 240, 48, false, 22)) MobileDrive::ResetLayout();
    // Saving is blocked while an account request is running. The earlier enabled state is put back
    // afterwards, not simply true, so a page disabled from outside stays disabled.
    const bool enabled = Gui::Enabled();
    Gui::SetEnabled(enabled && !game->AccountBusy());
    if (Button("保存到账号", 315, 220, 340, 48, true, 24)) {
        // Both saves use the 1600 x H area of the preview, the one in which the positions were
        // dragged.
        const std::string text = MobileDrive::EncodeLayout(1600.0f, H);
        MobileDrive::SaveLocal(1600.0f, H);
        game->SaveControls(text);
    }
    Gui::SetEnabled(enabled);
    T(game->AccountMessage(), 690, 220, 530, 48, 20, orange, TextAnchor::MiddleCenter);
    if (Button("返回比赛设置", 1250, 220, 295, 48, false, 22)) {
        controlDrag = -1;
        game->OpenSettings();
    }

    T("转向方式", 55, 285, 145, 44, 23, white);
    // Read before the buttons, so the highlights show the modes as they were when the pass began.
    // The SetModes calls read the live values instead, so that changing one mode keeps the other.
    const SteeringControl steering = MobileDrive::Steering;
    const ThrottleControl throttle = MobileDrive::Throttle;
    if (Button("左右键", 195, 285, 293, 44, steering == SteeringControl::Buttons, 22)) {
        // Ends any drag, so that it cannot go on in the layout of the new mode.
        controlDrag = -1;
        MobileDrive::SetModes(SteeringControl::Buttons, MobileDrive::Throttle);
    }
    if (Button("方形摇杆", 500, 285, 293, 44, steering == SteeringControl::Joystick, 22)) {
        controlDrag = -1;
        MobileDrive::SetModes(SteeringControl::Joystick, MobileDrive::Throttle);
    }
    T("踏板方式", 835, 285, 130, 44, 23, white);
    static const char* const pedalNames[3] = {"固定", "可调节", "油刹一体"};
    for (int k = 0; k < 3; ++k) {
        // The index is cast straight to the mode, so pedalNames must keep the order of
        // ThrottleControl.
        const ThrottleControl mode = static_cast<ThrottleControl>(k);
        if (Button(pedalNames[k], 970.0f + 195.0f * static_cast<float>(k), 285, 185, 44, throttle == mode, 22)) {
            controlDrag = -1;
            MobileDrive::SetModes(MobileDrive::Steering, mode);
        }
    }
    T(MobileDrive::Throttle == ThrottleControl::Combined
          ? "一体滑块：上推逐渐加大油门 · 下拉逐渐加大刹车 · 松手自动回中，油门和刹车归零"
          : "固定：按住全油门    可调节：从滑块起点向右滑动，越往右油门越深",
      55, 336, 1490, 30, 21, muted);
    Rect(35, 378, 1530, H - 396, PreviewPanel);
    T("布局预览 · 拖动控件调整位置", 65, 385, 700, 34, 20, muted);

    // The preview on a 1600 x H player area; a press picks the first control under it, a drag moves it.
    for (int action = 0; action < 4; ++action)
        if (MobileDrive::Visible(action))
            DrawMobileControl(action, MobileDrive::ControlRect(action, 1600.0f, H), action == controlDrag, 0);
    engine::Event& event = engine::Event::Current();
    const Vector2 pointer = event.MousePosition();
    if (event.Type() == engine::EventType::MouseDown) {
        for (int action = 0; action < 4; ++action) {
            if (!MobileDrive::Visible(action) || !MobileDrive::ControlRect(action, 1600.0f, H).Contains(pointer))
                continue;
            controlDrag = action;
            event.Use();
            break;
        }
    } else if (event.Type() == engine::EventType::MouseDrag && controlDrag >= 0) {
        // Frozen first, so the offset between the drawn and the stored centre is that of the layout moved.
        MobileDrive::EnsureCentres(1600.0f, H);
        // The pointer gives the drawn centre, but the stored one is what gets set. With the stored
        // centre 40 below the drawn one, a pointer at (500, 600) stores (500, 640). The control
        // centres itself on the pointer, wherever it was grabbed.
        const Vector2 offset = MobileDrive::ButtonRect(controlDrag, 1600.0f, H).Center() -
                               MobileDrive::ControlRect(controlDrag, 1600.0f, H).Center();
        MobileDrive::SetButtonCentre(controlDrag, pointer.x + offset.x, pointer.y + offset.y, 1600.0f, H);
        event.Use();
    } else if (event.Type() == engine::EventType::MouseUp) {
        controlDrag = -1;
    }
}

}  // namespace KagiroRacing
