#pragma once

#include <vector>

#include "race/race_state.h"

namespace KagiroRacing {

class EngineTelemetry;
class RaceCar;

// What the game's sounds read of the session (and the crash sound's self-check sets).
class SoundSession {
public:
    virtual ~SoundSession() = default;
    virtual bool Muted() const = 0;
    virtual void SetMuted(bool muted) = 0;
    // The race is paused: looping sounds hold.
    virtual bool Paused() const = 0;
    virtual RaceState State() const = 0;
    // Holds the race or lets it go on (the crash sound's self-check).
    virtual void SetPaused(bool paused) = 0;
    // The grid in grid order.
    virtual std::vector<RaceCar*> CarList() const = 0;
    // Local players: the set-up's in the menu, the race's otherwise.
    virtual int PlayerCount() const = 0;
    // Local players of the race.
    virtual int RacePlayers() const = 0;
    virtual float RaceTime() const = 0;
    // 1 is the cockpit view.
    virtual int ViewMode(int player) const = 0;
    virtual bool IsHuman(const RaceCar& car) const = 0;
    virtual bool VerificationMode() const = 0;
    // The engine model of a car; null for a car that has none.
    virtual const EngineTelemetry* Engine(const RaceCar& car) const = 0;
};

}  // namespace KagiroRacing
