#pragma once

#include "engine/render/particle_system.h"

namespace KagiroRacing {

// A particle system that never steps on its own: it plays, but only its owner's Simulate calls move it,
// so a paused race freezes it.
class HandSteppedParticles : public engine::ParticleSystem {
public:
    void Update() override {}
};

}  // namespace KagiroRacing
