#pragma once

#include "engine/math/vector3.h"
#include "world/solid_box.h"

namespace KagiroRacing {

class RaceCar;

// Geometry and penalty of a car striking a person in the pit lane.
class CrewContactRules {
public:
    static constexpr float Radius = 0.34f;

    static SolidBox Person(engine::Vector3 feet);
    // Whether the car struck the person during its last step; normal from the car to the person.
    static bool Hit(const RaceCar& car, engine::Vector3 feet, engine::Vector3& normal);
    // The feet moved out of the car's box widened by extra.
    static engine::Vector3 Separate(const RaceCar& car, engine::Vector3 feet, float extra);
    // Penalty seconds (3..8) for an impact speed.
    static float Penalty(float metersPerSecond);
};

}  // namespace KagiroRacing
