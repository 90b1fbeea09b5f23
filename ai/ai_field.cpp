/*
 * Passes the session's driver hooks on to AIPilot and EliteDriving; AIFieldInputs updates pace in
 * Prepare, where AIField does it in UpdatePace, and neither keeps any state of its own.
 */
#include "ai/ai_field.h"

#include "ai/ai_pilot.h"
#include "ai/elite_driving.h"

namespace KagiroRacing {

void AIField::AttachPilot(RaceCar& car) {
    AIPilot::Attach(car);
}

void AIField::AssignPace(const std::vector<RaceCar*>& cars, int humans, engine::Random& random,
                         float personalAverage) {
    EliteDriving::Assign(cars, humans, random, personalAverage);
}

void AIField::UpdatePace(const std::vector<RaceCar*>& cars, float dt) {
    EliteDriving::UpdatePace(cars, dt);
}

void AIFieldInputs::Prepare(const std::vector<RaceCar*>& cars, float dt) {
    EliteDriving::UpdatePace(cars, dt);
}

}  // namespace KagiroRacing
