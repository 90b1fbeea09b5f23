#pragma once

#include <string>

#include "race/race_state.h"

namespace KagiroRacing {

class RaceCar;

// What the web-service clients read of the session.
class ServiceSession {
public:
    virtual ~ServiceSession() = default;
    virtual RaceState State() const = 0;
    // The circuit of the race set-up.
    virtual std::string TrackId() const = 0;
    // Car 0, null without a grid.
    virtual RaceCar* Player() const = 0;
};

}  // namespace KagiroRacing
