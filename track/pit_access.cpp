/*
 * Works out where a walker may cross the pit wall, which stands at the lateral Barrier() of the
 * circuit's PitLane. Positions are projected to distance and lateral first, and the overloads
 * taking a TrackProjection do the work, so a caller that has projections need not project again.
 * Waypoint picks the next point to aim for and Clear judges a single step. No state is kept
 * between calls.
 */
#include "track/pit_access.h"

#include <cmath>

#include "track/circuit.h"
#include "track/pit_lane.h"

namespace KagiroRacing {

using engine::Vector3;

float PitAccess::Gate(const Circuit& circuit, int team) {
    return circuit.Pit().BoxDistance(team) + GateOffset;
}

bool PitAccess::Opening(const Circuit& circuit, float s, float margin) {
    const PitLane& pit = circuit.Pit();
    if (!pit.InRange(s)) return false;
    for (int team = 0; team < 8; ++team) {
        float gate = pit.BoxDistance(team) + GateOffset;
        // The margin narrows both ends: at 0.45 m the 4.2 m half width leaves 3.75 m, and a margin
        // of 4.2 m or more closes every gate.
        if (std::fabs(circuit.Delta(gate, s)) < GateHalfWidth - margin) return true;
    }
    return false;
}

Vector3 PitAccess::Point(const Circuit& circuit, int team, float offset) {
    return circuit.Point(Gate(circuit, team), circuit.Pit().Barrier() + offset) + Vector3(0.0f, 0.09f, 0.0f);
}

Vector3 PitAccess::Waypoint(const Circuit& circuit, Vector3 from, Vector3 target, float radius) {
    return Waypoint(circuit, circuit.Project(from), circuit.Project(target), target, radius);
}

Vector3 PitAccess::Waypoint(const Circuit& circuit, const TrackProjection& from,
                            const TrackProjection& target, Vector3 targetPoint, float radius) {
    const float barrier = circuit.Pit().Barrier();
    const bool fromBeyond = from.lateral > barrier;
    // A lateral exactly on the barrier counts as the lane side.
    if (fromBeyond == (target.lateral > barrier)) return targetPoint;
    int best = 0;
    float bestSum = 0.0f;
    for (int team = 0; team < 8; ++team) {
        const float gate = Gate(circuit, team);
        const float sum =
            std::fabs(circuit.Delta(from.distance, gate)) + std::fabs(circuit.Delta(target.distance, gate));
        // The shortest way along the track through a gate wins; on a tie the lower team stays.
        if (team == 0 || sum < bestSum) {
            best = team;
            bestSum = sum;
        }
    }
    // At radius 0.3 m the points lie 0.9 m from the wall, beyond the 0.42 m that Clear keeps free.
    const float c = radius + 0.6f;
    const bool near = std::fabs(circuit.Delta(from.distance, Gate(circuit, best))) <= 0.22f;
    // Far from the gate: in front of it on the walker's own side; at it: through to the other side.
    const bool beyond = near ? !fromBeyond : fromBeyond;
    return Point(circuit, best, beyond ? c : -c);
}

bool PitAccess::Clear(const Circuit& circuit, Vector3 from, Vector3 to, float radius) {
    return Clear(circuit, circuit.Project(from), circuit.Project(to), radius);
}

bool PitAccess::Clear(const Circuit& circuit, const TrackProjection& from, const TrackProjection& to,
                      float radius) {
    const PitLane& pit = circuit.Pit();
    if (!pit.InRange(to.distance)) return true;
    const float df = from.lateral - pit.Barrier();
    const float dt = to.lateral - pit.Barrier();
    const bool opening = Opening(circuit, to.distance, radius + 0.15f);
    if (df * dt < 0.0f) return opening;
    if (std::fabs(dt) >= radius + 0.12f) return true;
    if (opening) return true;
    // Too close on the same side: only a step away from the wall passes, so a walker at 0.2 m can
    // back off to 0.3 m instead of being stuck.
    return df * dt > 0.0f && std::fabs(dt) > std::fabs(df) + 1e-4f;
}

}  // namespace KagiroRacing
