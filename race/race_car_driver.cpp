/*
 * Asks the pilot for a car's controls, or releases them when the car may not drive.
 */
#include <algorithm>
#include <cmath>

#include "race/race_car.h"

namespace KagiroRacing {

CarInput RaceCar::AI(const std::vector<RaceCar*>& cars, float dt) {
    if (Done() || pit.Locked() || CrewControlsLocked() || !pilot) return CarInput::Released();
    return pilot->Drive(*this, cars, dt);
}

}  // namespace KagiroRacing
