#pragma once

#include "engine/core/component.h"
#include "race/race_state.h"

namespace KagiroRacing {

// What the front-end stand-in needs of the game.
class FrontEndGame {
public:
    virtual ~FrontEndGame() = default;
    // Start-up could not load its circuit.
    virtual bool StartFailed() const = 0;
    virtual RaceState State() const = 0;
    virtual void BeginRace() = 0;
};

// Stands in for the race set-up page's start button until the interface lands: with a window, the
// first race starts as soon as the race set-up page shows, so the player can drive at once.
class FrontEndStandIn : public engine::Component {
public:
    FrontEndGame* game = nullptr;
    void Update() override;

private:
    bool started = false;
};

}  // namespace KagiroRacing
