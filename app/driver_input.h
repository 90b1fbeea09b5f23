#pragma once

#include <functional>

#include "engine/input/key_code.h"
#include "race/car_input.h"

namespace KagiroRacing {

class RaceCar;

// One control sample of a human driver for one race step.
struct DriverInput : CarInput {
    using KeyHeld = std::function<bool(engine::KeyCode)>;

    // The keyboard sample of a player merged with the touch controls (the keyboard is player 0's).
    static DriverInput Read(int player);
    // The keyboard sample alone, through any key-held query.
    static DriverInput Read(int player, const KeyHeld& held);
};

}  // namespace KagiroRacing
