#pragma once

#include "engine/math/vector3.h"

namespace KagiroRacing {

// The nearest point of the centre line to a position (Circuit::Project).
struct TrackProjection {
    int index = 0;                 // sample at the start of the nearest segment
    float distance = 0.0f;         // metres along the lap of the nearest point (0..n x Step)
    float lateral = 0.0f;          // signed metres, right positive
    float squaredDistance = 0.0f;  // squared 3D distance to the nearest point
    engine::Vector3 center;        // the nearest point on the centre line
};

}  // namespace KagiroRacing
