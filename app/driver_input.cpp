#include "app/driver_input.h"

#include "engine/input/input.h"
#include "race/race_car.h"
#include "ui/mobile_drive.h"

namespace KagiroRacing {

using engine::KeyCode;

DriverInput DriverInput::Read(int player) {
    // A key pressed during this frame counts for the whole frame, even when it was already let go: a tap
    // shorter than a slow frame still drives.
    return MobileDrive::Merge(player, Read(player, [](KeyCode key) {
                                  return engine::Input::GetKey(key) || engine::Input::GetKeyDown(key);
                              }));
}

DriverInput DriverInput::Read(int player, const KeyHeld& held) {
    DriverInput sample;
    if (player != 0 || !held) return sample;
    sample.throttle = held(KeyCode::UpArrow) ? 1.0f : 0.0f;
    const bool down = held(KeyCode::DownArrow);
    sample.brake = down ? 1.0f : 0.0f;
    sample.reverseHeld = down;
    sample.steering = (held(KeyCode::RightArrow) ? 1.0f : 0.0f) - (held(KeyCode::LeftArrow) ? 1.0f : 0.0f);
    return sample;
}

}  // namespace KagiroRacing
