#pragma once

#include <vector>

#include "race/race_session.h"
#include "race/race_step.h"

namespace KagiroRacing {

// The AI side of a session's field: every new car gets its AI pilot, the pace rules assign and
// update the AI pace. Human inputs and the pit crew are left to a subclass.
class AIField : public SessionDrivers {
public:
    void AttachPilot(RaceCar& car) override;
    void AssignPace(const std::vector<RaceCar*>& cars, int humans, engine::Random& random,
                    float personalAverage) override;
    void UpdatePace(const std::vector<RaceCar*>& cars, float dt) override;
};

// A field of AI cars stepped without a session (the benchmarks, the AI and crew tests): its pilots
// drive and the pace rules update the pace once a step.
class AIFieldInputs : public PilotInputs {
public:
    void Prepare(const std::vector<RaceCar*>& cars, float dt) override;
};

}  // namespace KagiroRacing
