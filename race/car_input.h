#pragma once

namespace KagiroRacing {

class RaceCar;

// One control sample of a driver for one race step.
struct CarInput {
    float throttle = 0.0f;
    float brake = 0.0f;
    float steering = 0.0f;  // -1 full left .. +1 full right
    bool reverseHeld = false;

    // Writes the sample to the car: pedals at once, steering slewed; a crew penalty takes the throttle.
    void Apply(RaceCar& car, float dt) const;
};

}  // namespace KagiroRacing
