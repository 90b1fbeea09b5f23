/*
 * Captures a car's controls as a sample and writes samples back, either at once or with the
 * steering limited in rate.
 */
#include "race/car_input.h"

#include <cmath>

#include "race/race_car.h"

namespace KagiroRacing {

CarInput CarInput::Of(const RaceCar& car) {
    return Direct(car.throttle, car.brake, car.steer, car.reverseHeld);
}

void CarInput::Apply(RaceCar& car, float dt) const {
    if (direct) {
        car.steer = steering;
        car.throttle = throttle;
        car.brake = brake;
        car.reverseHeld = reverseHeld;
        return;
    }
    // The lock leaves brake and steering at their last values.
    if (car.CrewControlsLocked()) {
        car.throttle = 0.0f;
        car.reverseHeld = false;
        return;
    }
    car.brake = brake;
    car.throttle = throttle;
    car.reverseHeld = reverseHeld;
    // Centring is faster: at dt 0.02 the wheel moves up to 0.12 per step towards zero, otherwise
    // 0.066. The final step lands exactly on the target.
    const float rate = steering == 0.0f ? 6.0f : 3.3f;
    const float step = rate * dt;
    const float gap = steering - car.steer;
    if (std::fabs(gap) <= step)
        car.steer = steering;
    else
        car.steer += gap > 0.0f ? step : -step;
}

}  // namespace KagiroRacing
