#pragma once

#include <limits>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/vector3.h"

namespace KagiroRacing {

class RacingGame;
class RaceCar;

// The pit-lane people. Until the crew lands nobody stands in the pit lane: no traffic limits, no
// contacts.
class PitCrew : public engine::Component {
public:
    RacingGame* game = nullptr;

    // Once per race step before the inputs: hands this crew to every car's AI pit routing.
    void PrepareTraffic(const std::vector<RaceCar*>& cars);
    // Once per race step after the car-to-car contacts.
    void SimulateContacts(float dt) { (void)dt; }
    // The speed cap of an AI car in the pit lane; +infinity with nobody in its way.
    float SafeAICrewSpeed(const RaceCar& car) const {
        (void)car;
        return std::numeric_limits<float>::infinity();
    }
    // The move with crew contacts removed; unchanged with nobody in the way.
    engine::Vector3 ClearAIMove(const RaceCar& car, engine::Vector3 move) const {
        (void)car;
        return move;
    }
};

}  // namespace KagiroRacing
