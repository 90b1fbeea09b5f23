/*
 * Tells whether a pit-lane distance falls inside one of eight team gates, where a larger margin
 * narrows each opening on both sides.
 */
#include "crew/pit_access.h"

#include <cmath>

#include "race/circuit.h"
#include "race/pit_lane.h"

namespace KagiroRacing {

bool PitAccess::Opening(float s, float margin) {
    if (!PitLane::InRange(s)) return false;
    for (int team = 0; team < 8; ++team) {
        float gate = PitLane::BoxDistance(team) + GateOffset;
        if (std::fabs(Circuit::Delta(gate, s)) < GateHalfWidth - margin) return true;
    }
    return false;
}

}  // namespace KagiroRacing
