#pragma once

namespace KagiroRacing {

// Per-race lap-time schedule of an AI car. Filled in by the AI pace tables.
class AIDriverPace {
public:
    virtual ~AIDriverPace() = default;
};

}  // namespace KagiroRacing
