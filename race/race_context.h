#pragma once

#include "race/weather_system.h"
#include "world/circuit_world.h"

namespace KagiroRacing {

class Circuit;

// Everything one race shares and its cars read: the circuit (with its catalog entry and pit lane), the
// circuit's collision world and the race's weather. One per race; races never share state.
class RaceContext {
public:
    explicit RaceContext(const Circuit& track) : circuit(track), world(track) {}
    RaceContext(const RaceContext&) = delete;
    RaceContext& operator=(const RaceContext&) = delete;

    const Circuit& circuit;
    CircuitWorld world;
    WeatherSystem weather;
};

}  // namespace KagiroRacing
