#pragma once

namespace KagiroRacing {

// Turns the ERS multiplier into speed: extra acceleration and a higher cap while on the throttle.
class VehiclePhysics;

class ERSDrive {
public:
    static float Apply(const VehiclePhysics& vehicle, float speed, float throttle, float brake, float dt, bool grass, float baseIndex,
                       float multiplier);
};

}  // namespace KagiroRacing
