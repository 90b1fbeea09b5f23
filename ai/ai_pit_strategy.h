#pragma once

#include <vector>

namespace KagiroRacing {

class RaceCar;
class PitCrew;

// Scripted AI pit visits of one car. Until the pit-visit rules land it never plans or drives a
// visit, so the car keeps racing.
class AIPitStrategy {
public:
    bool planned = false;
    PitCrew* CrewTraffic = nullptr;

    bool Controlled() const { return false; }
    void Reset();
    // May drive the car along the pit lane itself; true when it did (and the car step ends).
    bool Step(RaceCar& car, float dt, double time, bool deferProgress);
    // May set the car's inputs for a pit visit; true when it did.
    bool Drive(RaceCar& car, int leaving, int targetLaps, const std::vector<RaceCar*>& cars);
};

}  // namespace KagiroRacing
