#pragma once

#include "race/race_state.h"

namespace KagiroRacing {

// The start-lamp logic: lit lamps and cues from the race state and the remaining countdown.
class StartSequence {
public:
    int LitCount = 0;
    bool Armed = false;
    bool Released = false;

    // -1 no cue; 1..5 a red cue with the new lamp count; 0 the go.
    int Step(RaceState state, float remaining, bool loading);
    void Reset();
};

}  // namespace KagiroRacing
