#pragma once

#include "world/breakable_barriers.h"
#include "world/world_solids.h"

namespace KagiroRacing {

class Circuit;

// The collision world of one loaded circuit: its static solids and its deformable guardrails.
// Lives as long as the circuit it was made for.
struct CircuitWorld {
    explicit CircuitWorld(const Circuit& circuit) : barriers(circuit) {}
    CircuitWorld(const CircuitWorld&) = delete;
    CircuitWorld& operator=(const CircuitWorld&) = delete;

    WorldSolids solids;
    BreakableBarriers barriers;
};

}  // namespace KagiroRacing
