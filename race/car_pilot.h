#pragma once

#include <vector>

#include "race/car_input.h"

namespace KagiroRacing {

class RaceCar;

// Whatever drives a car without a player: it gives the car's controls for the step and may take the
// car along a scripted route (a pit visit) inside it. The car owns its pilot.
class CarPilot {
public:
    virtual ~CarPilot() = default;
    // Called whenever the car is reset to the grid.
    virtual void Reset(RaceCar& car) = 0;
    // Steer, throttle, brake and reverse for the coming step.
    virtual CarInput Drive(RaceCar& car, const std::vector<RaceCar*>& cars, float dt) = 0;
    // Moves the car along its scripted route for this step; false when no route holds it.
    virtual bool StepRoute(RaceCar& car, float dt, double time, bool deferProgress) = 0;
    // Whether a scripted route is planned (the stuck recovery then waits).
    virtual bool RoutePlanned() const = 0;
};

}  // namespace KagiroRacing
