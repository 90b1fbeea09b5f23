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

// Who steps the race: the offline race; the host of an online room, which steps every car from
// its relayed input and keeps the race clock itself; or a harness's scene, which keeps the clocks,
// the weather and the race rules itself: its step is the cars' own part (each counting its laps at
// once) and their contacts, at the session's race time.
enum class StepAuthority : uint8_t { Offline, Host, Harness };

// When a car's own step counts its laps: deferred to the race step's lap pass, or at once (a car
// stepped by a harness outside a race step).
enum class CarLaps : uint8_t { Deferred, AtOnce };

// What a step reads its inputs from and hands the pit crew's part to.
class StepInputs {
public:
    virtual ~StepInputs() = default;
    // A car's controls from its source for this step.
    virtual CarInput Read(InputSource source, RaceCar& car, const std::vector<RaceCar*>& cars, float dt) = 0;
    // The pit crew: its traffic before the inputs, its contacts after the car-to-car contacts.
    virtual void PrepareTraffic(const std::vector<RaceCar*>& cars) { (void)cars; }
    virtual void SimulateContacts(float dt) { (void)dt; }
    // A car's physics are done, after the session's listener heard of it (a harness draws it).
    virtual void CarStepped(RaceCar& car) { (void)car; }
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
