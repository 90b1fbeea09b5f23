#include "crew/pit_crew.h"

#include "ai/ai_pilot.h"
#include "race/race_car.h"

namespace KagiroRacing {

void PitCrew::PrepareTraffic(const std::vector<RaceCar*>& cars) {
    for (RaceCar* car : cars)
        if (car != nullptr) AIOf(*car).aiPit.CrewTraffic = this;
}

}  // namespace KagiroRacing
