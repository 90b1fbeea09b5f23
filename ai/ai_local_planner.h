#pragma once

namespace KagiroRacing {

// Reaction-delayed lane and obstacle planner of an AI car.
class AILocalPlanner {
public:
    void Reset(int id);
};

}  // namespace KagiroRacing
