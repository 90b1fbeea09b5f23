#pragma once

#include <cstdint>

namespace KagiroRacing {

// The session's race state.
enum class RaceState : int32_t {
    Menu = 0,
    Countdown = 1,
    Racing = 2,
    Paused = 3,
    Finishing = 4,
    Finished = 5
};

}  // namespace KagiroRacing
