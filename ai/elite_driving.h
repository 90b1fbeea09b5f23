#pragma once

#include <vector>

namespace KagiroRacing {

class RaceCar;

// The AI driving model of cars with an AI tier.
class EliteDriving {
public:
    static void Drive(RaceCar& car, const std::vector<RaceCar*>& cars, float dt);
    // May lower the target speed to follow a slower car and move the lane to pass it.
    static void Traffic(RaceCar& car, const std::vector<RaceCar*>& cars, float& target, float& lane);
};

}  // namespace KagiroRacing
