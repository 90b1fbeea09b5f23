#pragma once

#include "engine/core/component.h"

namespace KagiroRacing {

class RacingGame;

// The five-lap personal ghost recorder. Records nothing until its own part lands.
class PersonalGhost : public engine::Component {
public:
    RacingGame* game = nullptr;
    // A race starts: a new recording begins.
    void Begin() {}
    // One race step's pose sample at the race time.
    void Sample(double time) { (void)time; }
};

}  // namespace KagiroRacing
