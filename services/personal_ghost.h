#pragma once

#include "engine/core/component.h"
#include "services/service_session.h"

namespace KagiroRacing {

// The five-lap personal ghost recorder. Records nothing until its own part lands.
class PersonalGhost : public engine::Component {
public:
    const ServiceSession* game = nullptr;
    // A race starts: a new recording begins.
    void Begin() {}
    // One race step's pose sample at the race time.
    void Sample(double time) { (void)time; }
};

}  // namespace KagiroRacing
