#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "engine/input/touch.h"
#include "engine/math/rect.h"
#include "engine/math/vector2.h"

namespace KagiroRacing {

class HUDGame;
class RaceSession;

enum class SteeringControl : int32_t { Buttons = 0, Joystick = 2 };
enum class ThrottleControl : int32_t { Fixed = 0, Adjustable = 1, Combined = 2 };

// One local player's touch sample, in the driver input's terms.
struct TouchInput {
    float throttle = 0.0f;
    float brake = 0.0f;
    float steering = 0.0f;
    bool reverseHeld = false;
};

// The on-screen driving controls: the touches of each frame become one input per local player, merged
// with the keyboard by the driver input. Owns the controls' layout (defaults, or centres moved in the
// layout editor as fractions of the player area), the two control modes and the layout's stored text.
// Geometry is in canvas units of one player area, y down from its top.
// Actions: 0 steer left (the joystick pad with Joystick), 1 steer right, 2 brake, 3 throttle.
class MobileDrive {
public:
    static constexpr int Slots = 10;
    static constexpr const char* SettingPrefix = "KagiroControls.";

    static inline bool ReviewEnabled = false;
    static inline std::array<TouchInput, 2> inputs{};
    static inline std::array<int, Slots> fingers{};
    static inline std::array<int, Slots> owners{};
    static inline std::array<int, Slots> actions{};
    static inline std::array<engine::Vector2, 4> centres{};
    static inline bool initialized = false;
    static inline bool customLayout = false;
    static inline std::string layoutOwner;
    static inline SteeringControl Steering = SteeringControl::Buttons;
    static inline ThrottleControl Throttle = ThrottleControl::Fixed;
    static inline std::array<engine::Vector2, Slots> pointerStarts{};
    static inline std::array<engine::Vector2, Slots> pointerLast{};

    // The platform is Android, or a review harness switched the controls on.
    static bool Enabled();
    // The usable screen area in pixels (bottom-left origin): the safe area while enabled, else the
    // whole screen.
    static engine::Rect Area();
    static bool Visible(int action);

    // Geometry of a player area w x h.
    static float ControlSize(float w);
    static engine::Vector2 DefaultCentre(int action, float w, float h);
    static engine::Rect ButtonRect(int action, float w, float h);
    // The drawn and hit-tested rectangle.
    static engine::Rect ControlRect(int action, float w, float h);
    static float JoystickTravel(const engine::Rect& pad);
    static engine::Rect ERSRect(float w, float h);

    // Input.
    static void Sample(HUDGame& game);
    static void SamplePointer(HUDGame& game, int fingerId, engine::TouchPhase phase, float x, float y, float w,
                              float h);
    static void ProcessPointer(int fingerId, engine::TouchPhase phase, float x, float y, float w, float h,
                               int players);
    static void Recompute(float w, float h);
    static void ApplyAction(TouchInput& input, int action);
    static TouchInput Current(int player);
    // A keyboard sample (any record with throttle, brake, steering and reverseHeld) merged with the
    // player's touches: pedals by maximum, steering summed and clamped, reverse by either.
    template <class Input>
    static Input Merge(int player, Input keyboard);

    // Layout.
    static void Reset();
    static void SetModes(SteeringControl steering, ThrottleControl throttle);
    static void ResetLayout();
    static void EnsureCentres(float w, float h);
    static void SetButtonCentre(int action, float x, float y, float w, float h);
    // "x0,y0,x1,y1,x2,y2,x3,y3,steering,throttle", centres as fractions with five decimals.
    static std::string EncodeLayout(float w, float h);
    // Defaults first; then the text, or the owner's stored setting when the text is empty. A text that
    // does not read whole leaves the defaults.
    static void LoadLayout(const std::string& owner, const std::string& encoded);
    // Stores the layout under its owner; nothing for a guest.
    static void SaveLocal(float w, float h);

private:
    static void FreeSlotsOf(int player);
};

// Whether a player's ERS release is offered now, and where its touch button lies.
class ERSPresentation {
public:
    static bool Ready(const RaceSession* session, int player);
    // The ERS button while offered, else the empty rectangle.
    static engine::Rect TouchRect(const RaceSession* session, int player, float w, float h);
};

template <class Input>
Input MobileDrive::Merge(int player, Input keyboard) {
    if (!Enabled() || player < 0 || player > 1) return keyboard;
    const TouchInput& touch = inputs[player];
    keyboard.throttle = std::max(keyboard.throttle, touch.throttle);
    keyboard.brake = std::max(keyboard.brake, touch.brake);
    keyboard.steering = std::clamp(keyboard.steering + touch.steering, -1.0f, 1.0f);
    keyboard.reverseHeld = keyboard.reverseHeld || touch.reverseHeld;
    return keyboard;
}

}  // namespace KagiroRacing
