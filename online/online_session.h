#pragma once

#include <vector>

#include "race/race_state.h"

namespace KagiroRacing {

class RaceCar;

// What the online client reads of the session.
class OnlineSession {
public:
    virtual ~OnlineSession() = default;
    virtual RaceState State() const = 0;
    // The cars in grid order.
    virtual std::vector<RaceCar*> CarList() const = 0;
};

}  // namespace KagiroRacing
