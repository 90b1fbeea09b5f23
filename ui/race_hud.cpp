/*
 * Runs the interface's frame: it sets up a scaled canvas, chooses the screen from the session's
 * state, and supplies the drawing helpers and text formats the pages use. Update polls the
 * keyboard and smooths the displayed speed index, while OnGui draws and handles clicks together,
 * since a button reports its click from the call that draws it. OnGui must build the styles and
 * set W, H and the matrix before a page is drawn. The helpers share one label content and a few
 * styles, so they set what they need on each call.
 */
#include "ui/race_hud.h"

#include <algorithm>
#include <cmath>

#include "engine/core/time.h"
#include "engine/gui/event.h"
#include "engine/gui/gui.h"
#include "engine/gui/gui_geometry.h"
#include "engine/io/format.h"
#include "engine/render/texture2d.h"
#include "presentation/presentation_math.h"
#include "race/race_car.h"
#include "race/race_session.h"
#include "ui/mobile_drive.h"

namespace KagiroRacing {

using engine::Gui;

RaceHUD::RaceHUD() { hudOrder.reserve(8); }

RaceHUD::~RaceHUD() { DestroyMobileTextures(); }

// The smaller ratio keeps at least 1600 by 900 units visible. An area of 2400 x 1080 pixels gives
// min(1.5, 1.2) = 1.2, hence a canvas of 2000 by 900.
float RaceHUD::UIScale() {
    const engine::Rect area = MobileDrive::Area();
    return std::min(area.width / 1600.0f, area.height / 900.0f);
}

void RaceHUD::Start() {}

void RaceHUD::Update() {
    PollMobileKeyboard();
    GlideSpeedIndex();
}

void RaceHUD::GlideSpeedIndex() {
    if (game == nullptr) return;
    RaceSession& session = game->Session();
    // Unscaled time keeps the glide independent of the game's time scale, and the clamp stops a
    // step from overshooting its target.
    const float blend =
        std::clamp(PresentationMath::Blend(engine::Time::UnscaledDeltaTime(), 0.12f), 0.0f, 1.0f);
    // Capped at two because shownIndex and shownSet have two slots; the check below covers a
    // session with fewer cars than players.
    for (int i = 0; i < std::min(session.RacePlayers(), 2); ++i) {
        if (i >= static_cast<int>(session.cars.size())) break;
        const RaceCar& car = *session.cars[i];
        // A new tyre installation shows its index at once, since gliding would mix in the old
        // set's value. Otherwise the value moves by a fraction: from 1.0 towards 0.8 with a blend
        // of 0.25 gives 0.95.
        if (shownSet[i] != car.tyres.Installation) {
            shownSet[i] = car.tyres.Installation;
            shownIndex[i] = car.DisplayIndex();
        } else {
            shownIndex[i] += (car.DisplayIndex() - shownIndex[i]) * blend;
        }
    }
}

void RaceHUD::OnGui() {
    const engine::EventType type = engine::Event::Current().Type();
    if (type == engine::EventType::Layout || type == engine::EventType::MouseMove) return;
    if (game == nullptr) return;
    RaceSession& session = game->Session();
    if (session.cars.empty()) return;
    Init();
    scale = UIScale();
    // Written as a negation so that NaN is rejected along with zero and negative scales, before
    // the divisions below.
    if (!(scale > 0.0f)) return;
    const engine::Rect area = MobileDrive::Area();
    W = area.width / scale;
    H = area.height / scale;
    // The area is measured from the bottom of the screen and the GUI from the top, so y is
    // flipped. On a screen 1080 high, an area at y = 60 with height 1000 starts 20 pixels from the
    // top.
    Gui::SetMatrix(engine::GuiGeometry::TranslateScale(
        {area.x, Gui::ScreenSize().y - (area.y + area.height)}, scale));
    // Tested before the state switch, so a spectator sees the lobby whatever state the race is in.
    if (session.Online() != nullptr && session.Online()->Spectating()) {
        OnlineSpectatorLobby();
        return;
    }
    switch (session.state) {
        case RaceState::Menu:
            Portal();
            break;
        case RaceState::Finishing: {
            bool retiredHuman = false;
            for (const auto& car : session.cars)
                if (session.IsHuman(*car) && car->retired) retiredHuman = true;
            // If any human car has retired, the race view stays until FinishWait() reaches 4;
            // otherwise the results appear as soon as finishing begins.
            if (retiredHuman && session.FinishWait() < 4.0f)
                RaceScreens();
            else if (session.championship.Active)
                CupResults();
            else
                Finish();
            break;
        }
        case RaceState::Finished:
            if (session.championship.Active)
                CupResults();
            else
                Finish();
            break;
        // Paused also lands here, because the pause menu is drawn over the race view by
        // RaceScreens.
        default:
            RaceScreens();
            break;
    }
}

// Draws from back to front: player panels, weather, divider, then the menus, so later layers cover
// earlier ones. The ranking is refreshed once, before the panels.
void RaceHUD::RaceScreens() {
    RaceSession& session = game->Session();
    session.FillRanked(hudOrder);
    // At least one panel, which also avoids dividing by zero. Two players on a canvas 1600 wide
    // get 800 each, starting at 0 and 800.
    const int players = std::max(1, session.RacePlayers());
    const float w = W / static_cast<float>(players);
    for (int p = 0; p < players; ++p) {
        Gui::BeginGroup({static_cast<float>(p) * w, 0.0f, w, H});
        PlayerHUD(p, w);
        Gui::EndGroup();
    }
    WeatherOverlay();
    if (players == 2) Rect(W / 2.0f - 2.0f, 0.0f, 4.0f, H, Divider);
    if (session.state == RaceState::Paused) Pause();
    if (session.Online() != nullptr && session.Online()->Active() && session.Online()->OverlayShown())
        OnlineRaceMenu();
}

void RaceHUD::Init() {
    // The text style doubles as the marker that all three exist. They are copies of the skin's
    // styles, so later size and colour changes do not alter the skin.
    if (text) return;
    engine::Font* font = game->InterfaceFont();
    text = std::make_unique<engine::GuiStyle>(Gui::Skin().label);
    text->font = font;
    text->richText = false;
    text->alignment = engine::TextAnchor::MiddleLeft;
    button = std::make_unique<engine::GuiStyle>(Gui::Skin().button);
    button->font = font;
    button->fontSize = 22;
    button->richText = false;
    button->alignment = engine::TextAnchor::MiddleCenter;
    field = std::make_unique<engine::GuiStyle>(Gui::Skin().textField);
    field->font = font;
    field->fontSize = 25;
    field->padding = engine::RectOffset(12, 12, 5, 5);
}

void RaceHUD::Rect(float x, float y, float w, float h, engine::Color colour) {
    Gui::SetColor(colour);
    Gui::DrawTexture({x, y, w, h}, Gui::WhiteTexture());
    // The tint goes back to white, not to its previous value, so a caller using its own tint must
    // set it again afterwards.
    Gui::SetColor(engine::Color::White());
}

void RaceHUD::T(const std::string& value, float x, float y, float w, float h, int size, engine::Color colour,
                engine::TextAnchor anchor) {
    // Labels take no input, so measuring and drawing are skipped outside the repaint event.
    if (engine::Event::Current().Type() != engine::EventType::Repaint) return;
    labelContent.text = value;
    text->fontSize = size;
    text->normal.textColor = colour;
    text->alignment = anchor;
    const float natural = text->CalcSize(labelContent).x;
    // Text that is too wide shrinks in proportion: size 30 measuring 300 in a width of 200 becomes
    // 20. The floor of 12 means very long text can still exceed its box.
    if (natural > w && natural > 0.0f)
        text->fontSize = std::max(12, static_cast<int>(std::floor(static_cast<float>(size) * w / natural)));
    Gui::Label({x, y, w, h}, labelContent, *text);
}

bool RaceHUD::Button(const std::string& value, float x, float y, float w, float h, bool primary, int size) {
    const engine::Color colour = primary ? orange : PlainButton;
    Rect(x, y, w, h, colour);
    button->fontSize = size;
    button->normal.background = Gui::WhiteTexture();
    button->normal.textColor = primary ? engine::Color::Black() : white;
    button->hover.textColor = engine::Color::White();
    // The white button texture is tinted to match the rectangle beneath, then the background
    // colour is reset so it does not affect later controls.
    Gui::SetBackgroundColor(colour);
    labelContent.text = value;
    const bool clicked = Gui::Button({x, y, w, h}, labelContent, *button);
    Gui::SetBackgroundColor(engine::Color::White());
    return clicked;
}

// The inner fill covers all but a 2-unit border, so a card's picture and text must be drawn after
// this call. The whole card is clickable.
bool RaceHUD::PreviewCard(float x, float y, float w, float h, bool selected) {
    Rect(x, y, w, h, selected ? orange : cardBorder);
    Rect(x + 2.0f, y + 2.0f, w - 4.0f, h - 4.0f, cardInk);
    if (selected) Rect(x + 2.0f, y + 2.0f, w - 4.0f, 4.0f, orange);
    return Gui::InvisibleButton({x, y, w, h});
}

std::string RaceHUD::TimeText(double seconds) {
    if (seconds < 0.0 || !std::isfinite(seconds)) return "--:--.---";
    // Rounding to milliseconds comes before splitting, so 59.9996 becomes 01:00.000 and not
    // 00:60.000. Likewise 83.456 gives 1 minute, 83 - 60 = 23 seconds and 456.
    const long long ms = std::llround(seconds * 1000.0);
    const long long minutes = ms / 60000;
    return engine::Format::Pad(minutes, 2) + ":" + engine::Format::Pad(ms / 1000 - 60 * minutes, 2) + "." +
           engine::Format::Pad(ms % 1000, 3);
}

// Works on characters alone, without parsing or time zone conversion: T08:30Z becomes a space and
// 08:30, still in UTC.
std::string RaceHUD::DateText(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == 'T')
            out += ' ';
        else if (c != 'Z')
            out += c;
    }
    return out;
}

// Built on first use and then reused; the HUD keeps ownership of the returned texture.
engine::Texture2D* RaceHUD::StartLens() {
    if (startLens) return startLens.get();
    startLens = std::make_unique<engine::Texture2D>(40, 40, engine::TextureFormat::RGBA32, false);
    startLens->SetName("Start lens");
    for (int j = 0; j < 40; ++j)
        for (int i = 0; i < 40; ++i) {
            const float dx = static_cast<float>(i) + 0.5f - 20.0f;
            const float dy = static_cast<float>(j) + 0.5f - 20.0f;
            // Opacity falls from 1 at 18.5 pixels from the centre to 0 at 19.5, giving the disc a
            // soft edge one pixel wide. The half-pixel offsets above measure from pixel centres,
            // which keeps it symmetrical.
            const float alpha = std::clamp(19.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            startLens->SetPixel(i, j, {1.0f, 1.0f, 1.0f, alpha});
        }
    startLens->Apply(false);
    return startLens.get();
}

}  // namespace KagiroRacing
