#pragma once

#include "engine/core/component.h"

namespace KagiroRacing {

class RacingGame;

// The circuit best-times client. Stays off the web service until its own part lands.
class TrackRecordsClient : public engine::Component {
public:
    RacingGame* game = nullptr;
};

}  // namespace KagiroRacing
