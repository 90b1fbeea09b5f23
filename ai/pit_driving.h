#pragma once

#include <vector>

#include "engine/math/vector3.h"
#include "race/car_input.h"

namespace KagiroRacing {

class PitLane;

class Circuit;
class RaceCar;

// The path through the pit lane to a team's box and out again, and a simple controller along it.
// Positions along the lane are signed metres from the start line.
class PitDriving {
public:
    // Silverstone's path takes a bend of its own between these positions.
    static constexpr float BendStart = -270.0f;
    static constexpr float BendEnd = -200.0f;

    // Lateral offset of the path at s for a car going to (leaving false) or coming from its box.
    static float Lane(const PitLane& pit, float s, int team, bool leaving);
    // Where the path's pieces meet (its bends and lateral ramps start or end) for a team's box.
    static std::vector<float> Joins(const PitLane& pit, int team);
    // The path point at s and a lateral offset.
    static engine::Vector3 Point(const Circuit& circuit, float s, float lateral);
    // The steering and pedals that follow the path; traffic may be null.
    [[nodiscard]] static CarInput Drive(const RaceCar& car, bool leaving, const std::vector<RaceCar*>* traffic);
};

}  // namespace KagiroRacing
