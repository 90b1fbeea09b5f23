#include <algorithm>
#include <cmath>

#include "race/race_car.h"

namespace KagiroRacing {

void RaceCar::AI(const std::vector<RaceCar*>& cars, float dt) {
    if (Done() || pit.Locked() || CrewControlsLocked() || !pilot) {
        brake = steer = throttle = 0.0f;
        reverseHeld = false;
        return;
    }
    pilot->Drive(*this, cars, dt);
}

}  // namespace KagiroRacing
