#pragma once

#include <limits>
#include <vector>

#include "ai/pit_traffic.h"
#include "crew/crew_session.h"
#include "engine/core/component.h"
#include "engine/math/vector3.h"

namespace KagiroRacing {

class RaceCar;

// The pit-lane people. Until the crew lands nobody stands in the pit lane: no traffic limits, no
// contacts.
class PitCrew : public engine::Component, public PitTraffic {
public:
    const CrewSession* game = nullptr;

    // Once per race step before the inputs: hands this crew to every car's AI pit routing.
    void PrepareTraffic(const std::vector<RaceCar*>& cars);
    // Once per race step after the car-to-car contacts.
    void SimulateContacts(float dt) { (void)dt; }
    float SafeAICrewSpeed(const RaceCar& car) const override {
        (void)car;
        return std::numeric_limits<float>::infinity();
    }
    engine::Vector3 ClearAIMove(const RaceCar& car, engine::Vector3 move) const override {
        (void)car;
        return move;
    }
};

}  // namespace KagiroRacing
