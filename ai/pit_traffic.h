#pragma once

#include "engine/math/vector3.h"

namespace KagiroRacing {

class RaceCar;

// People in the pit lane as the AI's pit routing sees them: a speed cap and a move cleared of them.
class PitTraffic {
public:
    virtual ~PitTraffic() = default;
    // The speed cap of an AI car in the pit lane; +infinity with nobody in its way.
    virtual float SafeAICrewSpeed(const RaceCar& car) const = 0;
    // The move with crew contacts removed; unchanged with nobody in the way.
    virtual engine::Vector3 ClearAIMove(const RaceCar& car, engine::Vector3 move) const = 0;
};

}  // namespace KagiroRacing
