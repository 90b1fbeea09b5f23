#pragma once

#include "engine/core/component.h"
#include "presentation/sound_session.h"

namespace KagiroRacing {

// Collision and fire audio. Until the crash sounds land nothing plays and the self-check never passes.
class CrashSound : public engine::Component {
public:
    const SoundSession* game = nullptr;
    bool RuntimeVerified = false;
    int PlayingFires = 0;

    // Loads the impact clips and makes the per-car channels.
    void Initialize() { initialized = true; }
    // Brings the playing state up to date.
    void Refresh() {}
    bool Initialized() const { return initialized; }

private:
    bool initialized = false;
};

}  // namespace KagiroRacing
