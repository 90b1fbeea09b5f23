#pragma once

#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"

namespace KagiroRacing {

// One bay (about 8 m) of one guardrail row.
class RailBay {
public:
    float distance = 0.0f;  // track distance of the bay centre
    float edge = 0.0f;      // undented distance of the face from the centre line
    float offset = 0.0f;    // dent, -3..3, positive away from the road
    int side = 1;           // -1 left, +1 right
    bool outer = false;     // pit-wall row
    bool exists = true;
    engine::Vector3 center;
    engine::Vector3 normal;
    engine::Quaternion orientation;

    // Bays dent; they never break.
    bool broken() const { return false; }
    void Reset() { offset = 0.0f; }
};

}  // namespace KagiroRacing
