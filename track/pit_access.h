#pragma once

#include "engine/math/vector3.h"
#include "track/track_projection.h"

namespace KagiroRacing {

class Circuit;

// The eight pit-wall gates, 13.4 m past each team's box and 2 x 4.2 m wide along the track.
class PitAccess {
public:
    static constexpr float GateOffset = 13.4f;
    static constexpr float GateHalfWidth = 4.2f;
    static constexpr float HalfOpening = GateHalfWidth;

    // The gate distance of a racing team.
    static float Gate(const Circuit& circuit, int team);
    // Whether track distance s of the circuit lies in a gate opening narrowed by margin on each side.
    static bool Opening(const Circuit& circuit, float s, float margin);
    // The point at lateral Barrier + offset at a team's gate, 0.09 m up; negative offsets on the lane side.
    static engine::Vector3 Point(const Circuit& circuit, int team, float offset);
    // Where to walk next from from towards target: the target itself on the same side of the wall, else
    // the points in front of and behind the best gate.
    static engine::Vector3 Waypoint(const Circuit& circuit, engine::Vector3 from, engine::Vector3 target,
                                    float radius);
    static engine::Vector3 Waypoint(const Circuit& circuit, const TrackProjection& from,
                                    const TrackProjection& target, engine::Vector3 targetPoint, float radius);
    // Whether one straight step from from to to is allowed by the wall.
    static bool Clear(const Circuit& circuit, engine::Vector3 from, engine::Vector3 to, float radius);
    static bool Clear(const Circuit& circuit, const TrackProjection& from, const TrackProjection& to,
                      float radius);
};

}  // namespace KagiroRacing
