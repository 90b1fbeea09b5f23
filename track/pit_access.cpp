#include "track/pit_access.h"

#include <cmath>

#include "track/circuit.h"
#include "track/pit_lane.h"

namespace KagiroRacing {

bool PitAccess::Opening(const Circuit& circuit, float s, float margin) {
    const PitLane& pit = circuit.Pit();
    if (!pit.InRange(s)) return false;
    for (int team = 0; team < 8; ++team) {
        float gate = pit.BoxDistance(team) + GateOffset;
        if (std::fabs(circuit.Delta(gate, s)) < GateHalfWidth - margin) return true;
    }
    return false;
}

}  // namespace KagiroRacing
