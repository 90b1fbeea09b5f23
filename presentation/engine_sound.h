#pragma once

#include "engine/core/component.h"
#include "presentation/sound_session.h"

namespace KagiroRacing {

// The engine audio of one local player slot. Silent until the synthesiser lands.
class EngineSound : public engine::Component {
public:
    const SoundSession* game = nullptr;
    int playerIndex = 0;
};

}  // namespace KagiroRacing
