#pragma once

#include "race/race_rules.h"
#include "race/weather_system.h"
#include "world/circuit_world.h"

namespace KagiroRacing {

class Circuit;

// Everything one race shares and its cars read: the circuit (with its catalog entry and pit lane), the
// circuit's collision world, the race's rule tables and its weather. One per race; races never share
// state.
class RaceContext {
public:
    explicit RaceContext(const Circuit& track, const RaceRules& raceRules = RaceRules::Defaults())
        : circuit(track), world(track), rules(raceRules) {
        weather.rules = &rules;
    }
    RaceContext(const RaceContext&) = delete;
    RaceContext& operator=(const RaceContext&) = delete;

    const Circuit& circuit;
    CircuitWorld world;
    // Written before a race starts (the tuning document); read-only while it runs.
    RaceRules rules;
    WeatherSystem weather;
};

}  // namespace KagiroRacing
