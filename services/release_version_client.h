#pragma once

#include "engine/core/component.h"

namespace KagiroRacing {

class RacingGame;

// The new-version notice client. Stays off the web service until its own part lands.
class ReleaseVersionClient : public engine::Component {
public:
    RacingGame* game = nullptr;
};

}  // namespace KagiroRacing
