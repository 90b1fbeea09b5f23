#pragma once

#include "engine/math/vector3.h"

namespace KagiroRacing {

// What the world needs of a car to resolve its contacts: where it is, how it moves, the extents of its
// collision box and its place on the circuit. The world answers with the result; the car applies it.
struct ContactBody {
    engine::Vector3 position;
    engine::Vector3 velocity;
    engine::Vector3 forward;  // horizontal unit vector of the heading
    float yaw = 0.0f;         // degrees
    engine::Vector3 size;     // full box size: across, up, along
    float shift = 0.0f;       // box centre ahead of the position, metres
    float mass = 0.0f;
    float distance = 0.0f;  // along the centre line
    float lateral = 0.0f;   // right positive
    int index = 0;          // centre-line sample of the last projection
    bool inPitLane = false;
};

}  // namespace KagiroRacing
