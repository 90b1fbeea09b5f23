#pragma once

#include "engine/core/component.h"

namespace KagiroRacing {

class RacingGame;

// Stands in for the race set-up page's start button until the interface lands: with a window, the
// first race starts as soon as the race set-up page shows, so the player can drive at once.
class FrontEndStandIn : public engine::Component {
public:
    RacingGame* game = nullptr;
    void Update() override;

private:
    bool started = false;
};

}  // namespace KagiroRacing
