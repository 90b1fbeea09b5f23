/*
 * Turns touches into steering, throttle and brake for up to two players side by side. Sample
 * converts each touch to interface units and passes it to SamplePointer, which gives the ERS
 * button first refusal and then calls ProcessPointer. That ties a finger to one control in a slot
 * until it lifts, and Recompute rebuilds the inputs from the held slots for Current to read. The
 * layout is either computed from the area size or held as fractions of it, and it shares its
 * rectangles with hit testing. All of this is static state, and changing modes drops every held
 * finger.
 */
#include "ui/mobile_drive.h"

#include <cmath>
#include <vector>

#include "engine/core/app.h"
#include "engine/gui/gui.h"
#include "engine/input/input.h"
#include "engine/io/format.h"
#include "engine/platform/screen.h"
#include "engine/store/key_value_store.h"
#include "race/race_car.h"
#include "race/race_session.h"
#include "ui/hud_game.h"
#include "ui/race_hud.h"

namespace KagiroRacing {

using engine::Rect;
using engine::Vector2;

namespace {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Lower and upper bounds that cross give the smaller value.
float ClampOrLower(float v, float low, float high) { return std::min(std::max(v, low), high); }

// The same range that LoadLayout accepts, so a centre stored through here can be read back.
Vector2 ClampFraction(Vector2 v) { return {std::clamp(v.x, 0.03f, 0.97f), std::clamp(v.y, 0.45f, 0.97f)}; }

bool HeldByRace(const RaceSession& session, int player) {
    // A player without a car counts as held, which also keeps the index below in range.
    if (player >= static_cast<int>(session.cars.size())) return true;
    const RaceCar& car = *session.cars[player];
    return car.Done() || car.pit.Locked();
}

// Empty fields are kept: "a,,b" gives three and an empty text gives one, so LoadLayout can reject
// a text by its field count.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

}  // namespace

bool MobileDrive::Enabled() { return engine::App::Platform() == engine::RuntimePlatform::Android || ReviewEnabled; }

Rect MobileDrive::Area() {
    const Vector2 screen = engine::Gui::ScreenSize();
    if (!Enabled()) return {0.0f, 0.0f, screen.x, screen.y};
    const Rect safe = engine::Screen::SafeArea();
    // An empty safe area would leave no room for controls, so the whole screen is used.
    if (safe.width <= 0.0f || safe.height <= 0.0f) return {0.0f, 0.0f, screen.x, screen.y};
    return safe;
}

bool MobileDrive::Visible(int action) {
    // Action 1 is steering right, which the joystick on action 0 takes over. Likewise the combined
    // throttle on action 3 takes over the brake, action 2.
    if (action == 1) return Steering == SteeringControl::Buttons;
    if (action == 2) return Throttle != ThrottleControl::Combined;
    return action == 0 || action == 3;
}

// At w = 1280 the cap of 142 applies and gives about 159; at w = 600 it is 130 x 1.12 = 145.6.
float MobileDrive::ControlSize(float w) { return std::min((w - 80.0f) / 4.0f, 142.0f) * 1.12f; }

Vector2 MobileDrive::DefaultCentre(int action, float w, float h) {
    const float s = ControlSize(w);
    const float m = w < 1000.0f ? 40.0f : 261.0f;
    const float left = std::max(0.82f * s, 98.0f);
    const float bottom = h - s / 2.0f - 28.0f;
    switch (action) {
        case 0:
            return {left, bottom};
        case 1:
            return {s + 52.0f + left, bottom};
        case 2:
            return {w - m - s / 2.0f, bottom};
        default:
            // The throttle sits 200 units above the brake (228 - 28), more than the largest button
            // size of about 159, so the two do not overlap.
            return {w - m - s / 2.0f, h - s / 2.0f - 228.0f};
    }
}

Rect MobileDrive::ButtonRect(int action, float w, float h) {
    const float s = ControlSize(w);
    const int a = std::clamp(action, 0, 3);
    Vector2 c = customLayout ? Vector2(centres[a].x * w, centres[a].y * h) : DefaultCentre(a, w, h);
    c.x = ClampOrLower(c.x, s / 2.0f + 18.0f, w - s / 2.0f - 18.0f);
    c.y = ClampOrLower(c.y, s / 2.0f + 18.0f, h - s / 2.0f - 18.0f);
    return {c.x - s / 2.0f, c.y - s / 2.0f, s, s};
}

Rect MobileDrive::ControlRect(int action, float w, float h) {
    Rect r = ButtonRect(action, w, h);
    if (action == 3 && Throttle == ThrottleControl::Adjustable) {
        const float width = std::min(0.37f * w, 340.0f);
        // Grows leftwards from the button's right edge.
        r = {r.XMax() - width, r.y, width, 104.0f};
    } else if (action == 3 && Throttle == ThrottleControl::Combined) {
        Vector2 c = r.Center();
        // One tall slider replaces brake and throttle, so by default it stands midway between
        // their places.
        if (!customLayout) c = (DefaultCentre(2, w, h) + DefaultCentre(3, w, h)) * 0.5f;
        r = {c.x - 56.0f, c.y - 160.0f, 112.0f, 320.0f};
    } else if (action == 0 && Steering == SteeringControl::Joystick) {
        const float side = std::min(0.26f * w, 230.0f) * 0.92f;
        const Vector2 c = customLayout ? r.Center() : Vector2(w < 1000.0f ? 150.0f : 220.0f, h - 150.0f);
        r = {c.x - side / 2.0f, c.y - side / 2.0f, side, side};
    }
    // The inner max keeps the bounds in order on a small area, since std::clamp is undefined when
    // the lower bound exceeds the upper.
    r.x = std::clamp(r.x, 18.0f, std::max(18.0f, w - r.width - 18.0f));
    r.y = std::clamp(r.y, 0.45f * h, std::max(0.45f * h, h - r.height - 18.0f));
    return r;
}

float MobileDrive::JoystickTravel(const Rect& pad) { return 0.24f * pad.width; }

Rect MobileDrive::ERSRect(float w, float h) {
    const float side = 0.86f * ButtonRect(3, w, h).width;
    const Rect throttle = ControlRect(3, w, h);
    // Sits 22 units left of the throttle control and level with its middle, so it follows any
    // change of layout or mode, but stays at least 12 units from the left edge.
    const float x = std::max(12.0f, throttle.x - 22.0f - side);
    return {x, throttle.y + throttle.height / 2.0f - side / 2.0f, side, side};
}

void MobileDrive::Sample(HUDGame& game) {
    if (!Enabled()) return;
    if (!initialized) Reset();
    // Starts neutral on each call; the touches below restore what is still held.
    inputs = {};
    RaceSession& session = game.Session();
    const bool racing = session.state == RaceState::Countdown || session.state == RaceState::Racing;
    const bool onlineHeld =
        session.Online() != nullptr && (session.Online()->OverlayShown() || session.Online()->Spectating());
    if (!engine::App::IsFocused() || !racing || onlineHeld) {
        // The slots go too, so a finger held across a pause or loss of focus must be pressed again
        // to count.
        Reset();
        return;
    }
    const float scale = RaceHUD::UIScale();
    // Written this way round so that NaN is rejected as well as zero and negative scales.
    if (!(scale > 0.0f)) return;
    const Rect area = Area();
    const int players = std::max(1, session.RacePlayers());
    // The players share the width: an area of 1920 at scale 1.5 gives two players 640 units each.
    const float w = area.width / scale / static_cast<float>(players);
    const float h = area.height / scale;
    for (const engine::Touch& touch : engine::Input::Touches()) {
        const float x = (touch.position.x - area.x) / scale;
        // Touch positions count upwards from the bottom, the layout downwards from the top, so y
        // is flipped within the area.
        const float y = (area.y + area.height - touch.position.y) / scale;
        SamplePointer(game, touch.fingerId, touch.phase, x, y, w, h);
    }
}

void MobileDrive::SamplePointer(HUDGame& game, int fingerId, engine::TouchPhase phase, float x, float y, float w,
                                float h) {
    RaceSession& session = game.Session();
    if (phase == engine::TouchPhase::Began && w > 0.0f) {
        const int p = static_cast<int>(std::floor(x / w));
        if (p >= 0 && p < session.RacePlayers() &&
            ERSPresentation::TouchRect(&session, p, w, h).Contains({x - static_cast<float>(p) * w, y})) {
            session.ActivateERS(p);
            // The press is used up here and takes no slot, so the same finger does not also work a
            // control beneath the button.
            return;
        }
    }
    ProcessPointer(fingerId, phase, x, y, w, h, session.RacePlayers());
    // Runs after the pointer is processed so that its result is overridden. Freeing the slots
    // means a pedal held while the car is locked does not act again on release of the lock; it
    // needs a new press.
    for (int p = 0; p < std::min(session.RacePlayers(), 2); ++p) {
        if (!HeldByRace(session, p)) continue;
        inputs[p] = {};
        FreeSlotsOf(p);
    }
}

void MobileDrive::ProcessPointer(int fingerId, engine::TouchPhase phase, float x, float y, float w, float h,
                                 int players) {
    if (!initialized) Reset();
    int k = -1;
    for (int i = 0; i < Slots; ++i)
        if (fingers[i] == fingerId) {
            k = i;
            break;
        }
    if (phase == engine::TouchPhase::Ended || phase == engine::TouchPhase::Canceled) {
        if (k >= 0) fingers[k] = -1;
    } else if (phase == engine::TouchPhase::Began) {
        // A finger that begins again without having ended lets go of what it held.
        const bool stale = k >= 0;
        if (stale) fingers[k] = -1;
        // floor matters left of the area: x = -10 gives -1 and is refused, where a plain cast
        // would give player 0.
        const int p = w > 0.0f ? static_cast<int>(std::floor(x / w)) : -1;
        if (p < 0 || p > 1 || p >= players) {
            // The slot just let go must stop driving even though this press hits nothing.
            if (stale) Recompute(w, h);
            return;
        }
        x -= static_cast<float>(p) * w;
        int action = -1;
        // Where controls overlap, the lowest action wins.
        for (int a = 0; a < 4 && action < 0; ++a)
            if (Visible(a) && ControlRect(a, w, h).Contains({x, y})) action = a;
        if (action >= 0) {
            // One finger per control and player. A second one gets no slot, so lifting it changes
            // nothing, and two fingers on the left button cannot add up to a steering of -2.
            for (int i = 0; i < Slots; ++i)
                if (fingers[i] >= 0 && owners[i] == p && actions[i] == action) {
                    if (stale) Recompute(w, h);
                    return;
                }
            // With no slot free the press is dropped.
            for (int i = 0; i < Slots; ++i) {
                if (fingers[i] >= 0) continue;
                fingers[i] = fingerId;
                owners[i] = p;
                actions[i] = action;
                pointerStarts[i] = pointerLast[i] = {x, y};
                break;
            }
        }
    } else if (k >= 0) {
        // The finger stays with the player it began with, so x may go below 0 or beyond w when it
        // slides into the other half.
        pointerLast[k] = {x - static_cast<float>(owners[k]) * w, y};
    }
    Recompute(w, h);
}

void MobileDrive::Recompute(float w, float h) {
    // Built from nothing each time, so a lifted finger leaves no trace and the order of events
    // does not matter.
    inputs = {};
    for (int i = 0; i < Slots; ++i) {
        if (fingers[i] < 0) continue;
        TouchInput& input = inputs[std::clamp(owners[i], 0, 1)];
        const int action = actions[i];
        const Rect r = ControlRect(action, w, h);
        const Vector2 start = pointerStarts[i];
        const Vector2 last = pointerLast[i];
        if (action == 3 && Throttle == ThrottleControl::Adjustable) {
            // Measured from where the finger went down: on a 340 wide control 276 units are full
            // throttle, 138 are half, and a drag to the left gives 0.
            input.throttle = Clamp01((last.x - start.x) / (r.width - 64.0f));
        } else if (action == 3 && Throttle == ThrottleControl::Combined) {
            // Up is throttle and down is brake. At height 320 the travel is 128 units each way, so
            // 64 up gives v = 0.5 and, after the 4% dead zone, (0.5 - 0.04) / 0.96 = 0.48.
            const float v = (start.y - last.y) / ((r.height - 64.0f) / 2.0f);
            const float b = Clamp01((std::fabs(v) - 0.04f) / 0.96f);
            input.throttle = v > 0.0f ? b : 0.0f;
            input.brake = v < 0.0f ? b : 0.0f;
            input.reverseHeld = input.brake > 0.0f;
        } else if (action == 0 && Steering == SteeringControl::Joystick) {
            // Measured from the middle of the pad, not from the first touch, so a press off centre
            // steers at once.
            input.steering = std::clamp((last.x - r.Center().x) / JoystickTravel(r), -1.0f, 1.0f);
        } else {
            ApplyAction(input, action);
        }
    }
}

void MobileDrive::ApplyAction(TouchInput& input, int action) {
    switch (action) {
        case 0:
            // Added rather than set, so left and right held together cancel out.
            input.steering -= 1.0f;
            break;
        case 1:
            input.steering += 1.0f;
            break;
        case 2:
            input.brake = 1.0f;
            input.reverseHeld = true;
            break;
        case 3:
            input.throttle = 1.0f;
            break;
        default:
            break;
    }
}

TouchInput MobileDrive::Current(int player) { return inputs[player > 0 ? 1 : 0]; }

// Frees the slots only; inputs already computed stay until the caller clears them or Recompute
// runs.
void MobileDrive::FreeSlotsOf(int player) {
    for (int i = 0; i < Slots; ++i)
        if (fingers[i] >= 0 && owners[i] == player) fingers[i] = -1;
}

void MobileDrive::Reset() {
    fingers.fill(-1);
    inputs = {};
    initialized = true;
}

void MobileDrive::SetModes(SteeringControl steering, ThrottleControl throttle) {
    // Steering value 1 is taken as the joystick, so Steering itself holds no other form of it.
    Steering = static_cast<int32_t>(steering) == 1 ? SteeringControl::Joystick : steering;
    Throttle = throttle;
    // Held fingers were matched to the old controls and their start points would be misread by the
    // new ones.
    Reset();
}

void MobileDrive::ResetLayout() {
    customLayout = false;
    SetModes(SteeringControl::Buttons, ThrottleControl::Fixed);
}

void MobileDrive::EnsureCentres(float w, float h) {
    if (customLayout || !(w > 0.0f) || !(h > 0.0f)) return;
    std::array<Vector2, 4> computed;
    for (int a = 0; a < 4; ++a) {
        Vector2 c = DefaultCentre(a, w, h);
        // These two have default places of their own, which ControlRect gives only while
        // customLayout is false; the flag is therefore set last.
        if ((a == 0 && Steering == SteeringControl::Joystick) || (a == 3 && Throttle == ThrottleControl::Combined))
            c = ControlRect(a, w, h).Center();
        computed[a] = ClampFraction({c.x / w, c.y / h});
    }
    centres = computed;
    customLayout = true;
}

void MobileDrive::SetButtonCentre(int action, float x, float y, float w, float h) {
    if (action < 0 || action > 3 || !(w > 0.0f) || !(h > 0.0f)) return;
    // Turns the defaults into fractions first, so that moving one control leaves the other three
    // where they were.
    EnsureCentres(w, h);
    centres[action] = ClampFraction({x / w, y / h});
}

std::string MobileDrive::EncodeLayout(float w, float h) {
    // Encoding a default layout makes it a custom one when the size is valid. The text has ten
    // fields: four x,y pairs, then the steering and throttle modes.
    EnsureCentres(w, h);
    std::string text;
    for (int a = 0; a < 4; ++a)
        text += engine::Format::Fixed(centres[a].x, 5) + "," + engine::Format::Fixed(centres[a].y, 5) + ",";
    return text + std::to_string(static_cast<int32_t>(Steering)) + "," +
           std::to_string(static_cast<int32_t>(Throttle));
}

void MobileDrive::LoadLayout(const std::string& owner, const std::string& encoded) {
    layoutOwner = owner;
    // Defaults come first, so every early return below leaves a usable default layout for the new
    // owner.
    customLayout = false;
    SetModes(SteeringControl::Buttons, ThrottleControl::Fixed);
    const std::string text =
        encoded.empty() ? engine::KeyValueStore::Shared().Get(SettingPrefix + layoutOwner) : encoded;
    const std::vector<std::string> fields = SplitCommas(text);
    // Eight fields are centres alone and keep both modes at 0; ten include the modes.
    if (fields.size() != 10 && fields.size() != 8) return;
    int steering = 0;
    int throttle = 0;
    if (fields.size() == 10) {
        const auto s = engine::Format::ParseInt(fields[8]);
        const auto t = engine::Format::ParseInt(fields[9]);
        if (!s || !t || *s < 0 || *s > 2 || *t < 0 || *t > 2) return;
        steering = *s;
        throttle = *t;
    }
    // Read aside and copied only when all four are valid, so a bad field cannot leave a
    // half-loaded layout.
    std::array<Vector2, 4> read;
    for (int a = 0; a < 4; ++a) {
        const auto x = engine::Format::ParseFloat(fields[2 * a]);
        const auto y = engine::Format::ParseFloat(fields[2 * a + 1]);
        if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return;
        if (*x < 0.03f || *x > 0.97f || *y < 0.45f || *y > 0.97f) return;
        read[a] = {*x, *y};
    }
    centres = read;
    customLayout = true;
    SetModes(static_cast<SteeringControl>(steering), static_cast<ThrottleControl>(throttle));
}

void MobileDrive::SaveLocal(float w, float h) {
    // Without an owner from LoadLayout there is no key to save under.
    if (layoutOwner.empty()) return;
    engine::KeyValueStore& store = engine::KeyValueStore::Shared();
    store.Set(SettingPrefix + layoutOwner, EncodeLayout(w, h));
    store.Save();
}

bool ERSPresentation::Ready(const RaceSession* session, int player) {
    // Both lists are checked as well as the player count, since each is indexed by player below.
    if (session == nullptr || player < 0 || player >= session->RacePlayers() ||
        player >= static_cast<int>(session->cars.size()) || player >= static_cast<int>(session->ers.size()))
        return false;
    if (session->state != RaceState::Racing || !session->ERSEnabled()) return false;
    const RaceCar* car = session->cars[player].get();
    if (car == nullptr || car->Done() || car->pit.Locked()) return false;
    const ERSController& controller = session->ers[player];
    if (!controller.Enabled || !controller.Available || controller.Active()) return false;
    if (const OnlineRace* online = session->Online()) {
        if (online->OverlayShown() || online->Spectating()) return false;
        // An online session that is not active does not block the release.
        if (online->Active() && !online->SupportsERS()) return false;
    }
    return true;
}

Rect ERSPresentation::TouchRect(const RaceSession* session, int player, float w, float h) {
    // Follows Ready at the moment of the call, so the button has an area only while a press would
    // count.
    return Ready(session, player) ? MobileDrive::ERSRect(w, h) : Rect();
}

}  // namespace KagiroRacing
