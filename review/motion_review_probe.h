#pragma once

#include <cstdint>

namespace KagiroRacing {

// The motion review harness. Not built yet: never requested, never running.
class MotionReviewProbe {
public:
    static MotionReviewProbe* Active() { return nullptr; }
    static bool Requested() { return false; }
    int64_t SimulationTicks = 0;
};

}  // namespace KagiroRacing
