#pragma once

#include <cstdint>

namespace KagiroRacing {

// The kind of race the set-up asks for.
enum class RaceMode : int32_t {
    TimeTrial = 0,
    Competitive = 1,
    LocalDuel = 2,  // never kept: normalisation turns it into Competitive
    Online = 3
};

}  // namespace KagiroRacing
