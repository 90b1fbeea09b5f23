#pragma once

#include <functional>

#include "engine/input/key_code.h"

namespace KagiroRacing {

class RaceCar;

// One control sample of a human driver for one race step.
struct DriverInput {
    float throttle = 0.0f;
    float brake = 0.0f;
    float steering = 0.0f;  // -1 full left .. +1 full right
    bool reverseHeld = false;

    using KeyHeld = std::function<bool(engine::KeyCode)>;

    // The keyboard sample of a player merged with the touch controls (the keyboard is player 0's).
    static DriverInput Read(int player);
    // The keyboard sample alone, through any key-held query.
    static DriverInput Read(int player, const KeyHeld& held);
    // Writes the sample to the car: pedals at once, steering slewed; a crew penalty takes the throttle.
    void Apply(RaceCar& car, float dt) const;
};

}  // namespace KagiroRacing
