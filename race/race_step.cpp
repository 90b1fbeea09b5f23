// The race step: the field step every authority runs, and the session's passes around it for the
// offline race, the online host and a harness's scene.
#include "race/race_step.h"

#include <algorithm>
#include <cmath>

#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "track/circuit.h"

namespace KagiroRacing {

void StepCar(RaceCar& car, const CarInput& input, float dt, float raceTime, double preciseTime, CarLaps laps) {
    input.Apply(car, dt);
    car.Tick(dt, raceTime, preciseTime, laps == CarLaps::Deferred);
}

void StepField(const std::vector<RaceCar*>& cars, RaceContext& context, const StepPlan& plan, float dt,
               const StepClock& clock) {
    if (plan.inputs == nullptr) return;
    StepInputs& inputs = *plan.inputs;

    // Weather by the leading running car's share of the race.
    if (plan.raceLaps > 0) {
        float progress = 0.0f;
        const float raceLength = context.circuit.Length() * static_cast<float>(plan.raceLaps);
        for (const RaceCar* car : cars) {
            if (car->retired) continue;
            progress = std::max(progress, car->progress.RaceDistance(car->distance) / raceLength);
        }
        context.weather.Step(clock.raceTime, progress, dt);
    }
    inputs.Prepare(cars, dt);
    inputs.PrepareTraffic(cars);

    // Inputs and physics in list order.
    for (size_t place = 0; place < cars.size(); ++place) {
        RaceCar& car = *cars[place];
        inputs.CarStepping(car);
        const CarInput input = inputs.Read(plan.Source(place), car, cars, dt);
        StepCar(car, input, dt, clock.raceTime, clock.preciseTime, plan.laps);
        inputs.CarStepped(car);
    }

    // Contacts.
    RaceCar::Collide(cars, clock.raceTime);
    inputs.SimulateContacts(dt);

    // Lap counting.
    if (plan.laps != CarLaps::Deferred) return;
    for (size_t place = 0; place < cars.size(); ++place) {
        RaceCar& car = *cars[place];
        const int before = car.progress.laps;
        car.UpdateProgress(clock.preciseTime);
        if (car.progress.laps > before) inputs.LapCounted(car, static_cast<int>(place), before);
    }
}

CarInput PilotInputs::Read(InputSource source, RaceCar& car, const std::vector<RaceCar*>& cars, float dt) {
    (void)source;
    return car.AI(cars, dt);
}

// The session's passes.

void RaceSession::Step(float dt) {
    Step(OfflinePlan(), dt);
}

StepPlan RaceSession::OfflinePlan() {
    StepPlan plan;
    plan.inputs = &offlineInputs;
    for (size_t place = 0; place < cars.size() && place < plan.sources.size(); ++place) {
        const RaceCar& car = *cars[place];
        if (harness != nullptr && harness->DrivesCar(*this, car))
            plan.sources[place] = InputSource::Script;
        else if (car.automatic)
            plan.sources[place] = InputSource::Pilot;
        else
            plan.sources[place] = drivers.HumanSource(car);
    }
    return plan;
}

void RaceSession::Step(const StepPlan& plan, float dt) {
    if (!context || !track || plan.inputs == nullptr) return;
    switch (plan.authority) {
        case StepAuthority::Offline:
            StepOffline(plan, dt);
            break;
        case StepAuthority::Host:
            StepHost(plan, dt);
            break;
        case StepAuthority::Harness:
            StepScene(plan, dt);
            break;
    }
}

// The offline race's inputs: the local players' ERS, the pace and the harness's hooks before the
// traffic; each car from its source (a car that is done or held in its box by its pilot, unless the
// harness drives it); the pit crew through the drivers; the listener around each car's physics.

void RaceSession::OfflineInputs::Prepare(const std::vector<RaceCar*>& cars, float dt) {
    for (int slot = 0; slot < std::min(session.racePlayers, 2) && slot < static_cast<int>(cars.size()); ++slot) {
        session.ers[slot].Step(session.raceClock);
        cars[slot]->ersMultiplier = session.ers[slot].Multiplier;
    }
    if (session.harness != nullptr) session.harness->StepBegun(session);
    session.drivers.UpdatePace(cars, dt);
    if (session.harness != nullptr) session.harness->BeforeDrivers(session);
}

void RaceSession::OfflineInputs::CarStepping(RaceCar& car) {
    if (session.listener != nullptr) session.listener->CarStepping(car);
    if (car.id >= 0 && car.id < static_cast<int>(session.beforeLaps.size()))
        session.beforeLaps[car.id] = car.progress.laps;
}

CarInput RaceSession::OfflineInputs::Read(InputSource source, RaceCar& car, const std::vector<RaceCar*>& cars,
                                          float dt) {
    if (source != InputSource::Script && (car.Done() || car.pit.Locked())) source = InputSource::Pilot;
    switch (source) {
        case InputSource::Script:
            return session.harness != nullptr ? session.harness->DriveCar(session, car, dt) : CarInput::Of(car);
        case InputSource::Pilot:
            return car.AI(cars, StepSeconds);
        default:
            return session.drivers.Drive(source, car, dt);
    }
}

void RaceSession::OfflineInputs::CarStepped(RaceCar& car) {
    if (session.listener != nullptr) session.listener->CarStepped(car, dt);
}

void RaceSession::OfflineInputs::PrepareTraffic(const std::vector<RaceCar*>& cars) {
    session.drivers.PrepareTraffic(cars);
}

void RaceSession::OfflineInputs::SimulateContacts(float dt) {
    session.drivers.SimulateContacts(dt);
}

// The plan's own inputs (the host's relayed packets, a harness's script) with the session's part:
// the listener around each car's physics; for the host each car's online ERS before its input and
// the neutral input for a car that is done or held in its box.

void RaceSession::PlanInputs::Prepare(const std::vector<RaceCar*>& cars, float dt) {
    plan.Prepare(cars, dt);
}

void RaceSession::PlanInputs::PrepareTraffic(const std::vector<RaceCar*>& cars) {
    plan.PrepareTraffic(cars);
}

void RaceSession::PlanInputs::SimulateContacts(float dt) {
    plan.SimulateContacts(dt);
}

void RaceSession::PlanInputs::CarStepping(RaceCar& car) {
    if (session.listener != nullptr) session.listener->CarStepping(car);
    if (host) {
        car.onlineERS.Step(session.raceClock);
        car.ersMultiplier = car.onlineERS.Multiplier;
    }
    plan.CarStepping(car);
}

CarInput RaceSession::PlanInputs::Read(InputSource source, RaceCar& car, const std::vector<RaceCar*>& cars,
                                       float dt) {
    const CarInput input = plan.Read(source, car, cars, dt);
    if (host && (car.Done() || car.pit.Locked())) return CarInput{};
    return input;
}

void RaceSession::PlanInputs::CarStepped(RaceCar& car) {
    if (session.listener != nullptr) session.listener->CarStepped(car, dt);
    plan.CarStepped(car);
}

bool RaceSession::PlanInputs::LapCounted(RaceCar& car, int place, int before) {
    const bool own = plan.LapCounted(car, place, before);
    if (own && session.listener != nullptr) session.listener->LapCompleted(car);
    return own;
}

void RaceSession::StepOffline(const StepPlan& given, float dt) {
    if (raceState != RaceState::Racing && raceState != RaceState::Finishing) return;
    const std::vector<RaceCar*> list = CarList();

    // Clocks: the precise clock follows a race time set from outside.
    if (std::fabs(preciseClock - static_cast<double>(raceClock)) > 0.1) preciseClock = raceClock;
    preciseClock += dt;
    raceClock = static_cast<float>(preciseClock);

    StepPlan plan = given;
    plan.inputs = &offlineInputs;
    plan.raceLaps = std::max(raceLaps, 1);
    plan.laps = CarLaps::Deferred;
    offlineInputs.dt = dt;
    StepField(list, *context, plan, dt, StepClock{raceClock, preciseClock});
    LapNotices();

    // Split times.
    for (RaceCar* car : list) {
        if (car->retired) continue;
        car->timeline.Record(car->ClassificationDistance(),
                             car->finishSeconds >= 0.0 ? car->finishSeconds : preciseClock);
    }
    if (harness != nullptr) harness->StepMoved(*this, dt);

    // Final ranks.
    FillRanked(simulationOrder);
    for (size_t p = 0; p < simulationOrder.size(); ++p) {
        RaceCar* car = simulationOrder[p];
        if (!car->progress.finished || car->finalRank != 0) continue;
        car->finalRank = static_cast<int>(p) + 1;
        if (car->id == 0 && listener != nullptr) listener->PlayerFinished(car->finalRank);
    }

    // Every local human car is done.
    if (raceState == RaceState::Racing) {
        bool allHumansDone = true;
        for (RaceCar* car : list)
            if (car->id < racePlayers && !car->Done()) allHumansDone = false;
        if (allHumansDone) BeginFinishWait();
    }

    // The finish wait.
    if (raceState == RaceState::Finishing) FinishRules(dt);

    // The ghost and the other step listeners.
    if (listener != nullptr) listener->Stepped(preciseClock);
}

void RaceSession::StepHost(const StepPlan& given, float dt) {
    const std::vector<RaceCar*> list = CarList();
    // The host's client keeps the race's state and its own simulation clock.
    preciseClock = given.hostClock;
    raceClock = static_cast<float>(preciseClock);

    PlanInputs inputs(*this, *given.inputs, true, dt);
    StepPlan plan = given;
    plan.inputs = &inputs;
    plan.raceLaps = std::max(raceLaps, 1);
    plan.laps = CarLaps::Deferred;
    StepField(list, *context, plan, dt, StepClock{raceClock, preciseClock});

    // Split times, then the ranks of the room.
    for (RaceCar* car : list) {
        if (car->retired) continue;
        car->timeline.Record(car->ClassificationDistance(),
                             car->finishSeconds >= 0.0 ? car->finishSeconds : preciseClock);
    }
    const std::vector<RaceCar*> ranked = Ranked();
    for (size_t i = 0; i < ranked.size(); ++i) {
        ranked[i]->networkRank = static_cast<int>(i) + 1;
        if (ranked[i]->progress.finished) ranked[i]->finalRank = static_cast<int>(i) + 1;
    }
}

void RaceSession::StepScene(const StepPlan& given, float dt) {
    // The scene's clock is the race time the harness set and its weather the harness's; the cars
    // count their laps at once.
    PlanInputs inputs(*this, *given.inputs, false, dt);
    StepPlan plan = given;
    plan.inputs = &inputs;
    plan.raceLaps = 0;
    plan.laps = CarLaps::AtOnce;
    StepField(CarList(), *context, plan, dt, StepClock{raceClock, raceClock});
}

}  // namespace KagiroRacing
