#pragma once

#include <string>
#include <vector>

#include "race/race_state.h"

namespace KagiroRacing {

class Circuit;
class RaceCar;
struct RaceRules;

// What the web-service clients read of the session.
class ServiceSession {
public:
    virtual ~ServiceSession() = default;
    virtual RaceState State() const = 0;
    // The circuit of the race set-up.
    virtual std::string TrackId() const = 0;
    // Car 0, null without a grid.
    virtual RaceCar* Player() const = 0;

    // The loaded circuit, null before the first load.
    virtual const Circuit* LoadedTrack() const { return nullptr; }
    // The cars of the grid, car 0 first.
    virtual std::vector<RaceCar*> CarList() const { return {}; }
    virtual int PlayerCount() const { return 1; }
    virtual int RaceLaps() const { return 0; }
    virtual float RaceTime() const { return 0.0f; }
    virtual bool VerificationMode() const { return false; }
    virtual bool OnlineActive() const { return false; }
    // The rule tables of the loaded circuit's race, which a tuning document writes; null before a load.
    virtual RaceRules* Rules() const { return nullptr; }
};

}  // namespace KagiroRacing
