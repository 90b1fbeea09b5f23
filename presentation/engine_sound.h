#pragma once

#include "engine/core/component.h"

namespace KagiroRacing {

class RacingGame;

// The engine audio of one local player slot. Silent until the synthesiser lands.
class EngineSound : public engine::Component {
public:
    RacingGame* game = nullptr;
    int playerIndex = 0;
};

}  // namespace KagiroRacing
