/*
 * Turns the race state and remaining countdown into lamp cues: the count rises during the
 * countdown, and the go comes once, when racing follows a countdown that armed it.
 */
#include "race/start_sequence.h"

#include <algorithm>
#include <cmath>

namespace KagiroRacing {

int StartSequence::Step(RaceState state, float remaining, bool loading) {
    if (state == RaceState::Paused) return -1;
    if (!loading && state == RaceState::Racing) {
        if (!Armed || Released) return -1;
        LitCount = 0;
        Released = true;
        return 0;
    }
    if (!loading && state == RaceState::Countdown) {
        if (Released) return -1;
        Armed = true;
        // With 3.2 s left, floor(1.8) + 1 lights 2 lamps; above 5 s the clamp holds 1.
        const float lamps = std::floor(5.0f - std::max(0.0f, remaining)) + 1.0f;
        const int lit = static_cast<int>(std::clamp(std::isnan(lamps) ? 1.0f : lamps, 1.0f, 5.0f));
        if (LitCount >= lit) return -1;
        LitCount = lit;
        return lit;
    }
    Reset();
    return -1;
}

void StartSequence::Reset() {
    LitCount = 0;
    Armed = false;
    Released = false;
}

}  // namespace KagiroRacing
