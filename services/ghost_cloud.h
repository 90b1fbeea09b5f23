#pragma once

#include "engine/core/component.h"

namespace KagiroRacing {

class RacingGame;

// The cloud sync of five-lap ghosts. Stays off the web service until its own part lands.
class GhostCloud : public engine::Component {
public:
    RacingGame* game = nullptr;
};

}  // namespace KagiroRacing
