#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "race/car_input.h"

namespace KagiroRacing {

class RaceCar;
class RaceContext;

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
    // Once per step after the weather, before the pit crew's traffic: the pace and the authority's own
    // per-step work (the local players' ERS, a harness's hooks).
    virtual void Prepare(const std::vector<RaceCar*>& cars, float dt) {
        (void)cars;
        (void)dt;
    }
    // The pit crew: its traffic before the inputs, its contacts after the car-to-car contacts.
    virtual void PrepareTraffic(const std::vector<RaceCar*>& cars) { (void)cars; }
    virtual void SimulateContacts(float dt) { (void)dt; }
    // A car's step is about to begin, before its input is read.
    virtual void CarStepping(RaceCar& car) { (void)car; }
    // A car's physics are done, after the session's listener heard of it (a harness draws it).
    virtual void CarStepped(RaceCar& car) { (void)car; }
    // A car's completed laps grew in the step's lap pass (from `before`), at its place in the list;
    // true when the lap is the own player's, which the session's listener then hears of.
    virtual bool LapCounted(RaceCar& car, int place, int before) {
        (void)car;
        (void)place;
        (void)before;
        return false;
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
    // The field step: the race's laps, for the weather's share of the race (0: the weather is the
    // caller's, as in a harness's scene), and where the cars count their laps.
    int raceLaps = 0;
    CarLaps laps = CarLaps::Deferred;

    InputSource Source(size_t place) const { return place < sources.size() ? sources[place] : InputSource::Pilot; }

    // The offline plan of a field every car of which its pilot drives.
    static StepPlan Piloted(StepInputs& inputs, int raceLaps = 0) {
        StepPlan plan;
        plan.sources.fill(InputSource::Pilot);
        plan.inputs = &inputs;
        plan.raceLaps = raceLaps;
        return plan;
    }
};

// The clocks a step runs at: the race time and its precise twin (the lap crossings).
struct StepClock {
    float raceTime = 0.0f;
    double preciseTime = 0.0;

    // One step on: the precise clock moves, the race time follows it.
    void Advance(float dt) {
        preciseTime += dt;
        raceTime = static_cast<float>(preciseTime);
    }
};

// One car's own part of a step: its controls, then its physics, its lap counting deferred to the
// step's lap pass unless told otherwise (a harness steps one car alone; a negative precise time is
// the race time).
void StepCar(RaceCar& car, const CarInput& input, float dt, float raceTime, double preciseTime,
             CarLaps laps = CarLaps::Deferred);

// The field step, the part of every race step that moves the cars, with no session: the weather by
// the leading running car's share of the race (when the plan names the race's laps), the inputs'
// preparation and the pit crew's traffic; then each car in list order, its input from the plan's
// source and its own step (whoever follows a car sees it right after its physics); the car-to-car
// contacts and the crew's; and the lap pass, unless the cars counted their laps at once.
void StepField(const std::vector<RaceCar*>& cars, RaceContext& context, const StepPlan& plan, float dt,
               const StepClock& clock);

// A field its pilots drive alone (the pace calibration, the benchmarks, the AI tests).
class PilotInputs : public StepInputs {
public:
    CarInput Read(InputSource source, RaceCar& car, const std::vector<RaceCar*>& cars, float dt) override;
};

}  // namespace KagiroRacing
