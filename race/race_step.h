#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "race/car_input.h"

namespace KagiroRacing {

class RaceCar;

// Where a car's controls come from in a race step.
enum class InputSource : uint8_t {
    Keys,     // the keyboard merged with the touch controls
    Pilot,    // the car's AI pilot
    Relayed,  // the latest input packet of an online racer
    Replay,   // a recorded input played back (the motion review)
    Script,   // a harness's own driving
};

// Who steps the race: the offline race, or the host of an online room, which steps every car from
// its relayed input and keeps the race clock itself.
enum class StepAuthority : uint8_t { Offline, Host };

// What a step reads its inputs from and hands the pit crew's part to.
class StepInputs {
public:
    virtual ~StepInputs() = default;
    // A car's controls from its source for this step.
    virtual CarInput Read(InputSource source, RaceCar& car, const std::vector<RaceCar*>& cars, float dt) = 0;
    // The pit crew: its traffic before the inputs, its contacts after the car-to-car contacts.
    virtual void PrepareTraffic(const std::vector<RaceCar*>& cars) { (void)cars; }
    virtual void SimulateContacts(float dt) { (void)dt; }
    // The host: a car's completed laps grew in this step (from `before`), at its place in the list.
    virtual void LapCounted(RaceCar& car, int place, int before) {
        (void)car;
        (void)place;
        (void)before;
    }
};

// One race step's plan: the authority, each car's input source by its place in the car list, and
// who answers for them.
struct StepPlan {
    static constexpr int MaxCars = 8;

    StepAuthority authority = StepAuthority::Offline;
    std::array<InputSource, MaxCars> sources{};
    StepInputs* inputs = nullptr;
    // The host's simulation clock at the end of the step.
    double hostClock = 0.0;

    InputSource Source(size_t place) const { return place < sources.size() ? sources[place] : InputSource::Pilot; }
};

}  // namespace KagiroRacing
