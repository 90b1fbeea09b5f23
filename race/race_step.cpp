// The race step, for the offline race and the online host alike.
#include <algorithm>
#include <cmath>

#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "track/circuit.h"

namespace KagiroRacing {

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

void RaceSession::StepCar(RaceCar& car, const CarInput& input, float dt, float raceTime, double preciseTime,
                          CarLaps laps) {
    input.Apply(car, dt);
    car.Tick(dt, raceTime, preciseTime, laps == CarLaps::Deferred);
}

CarInput RaceSession::OfflineInputs::Read(InputSource source, RaceCar& car, const std::vector<RaceCar*>& cars,
                                          float dt) {
    switch (source) {
        case InputSource::Script:
            return session.harness != nullptr ? session.harness->DriveCar(session, car, dt) : CarInput::Of(car);
        case InputSource::Pilot:
            return car.AI(cars, StepSeconds);
        default:
            return session.drivers.Drive(source, car, dt);
    }
}

void RaceSession::OfflineInputs::PrepareTraffic(const std::vector<RaceCar*>& cars) {
    session.drivers.PrepareTraffic(cars);
}

void RaceSession::OfflineInputs::SimulateContacts(float dt) {
    session.drivers.SimulateContacts(dt);
}

void RaceSession::Step(const StepPlan& plan, float dt) {
    const bool host = plan.authority == StepAuthority::Host;
    const bool scene = plan.authority == StepAuthority::Harness;
    // The host's client and a harness's scene keep the race's state themselves.
    if (!host && !scene && raceState != RaceState::Racing && raceState != RaceState::Finishing) return;
    if (!context || !track || plan.inputs == nullptr) return;
    StepInputs& inputs = *plan.inputs;
    const std::vector<RaceCar*> list = CarList();
    if (scene) {
        StepScene(plan, list, dt);
        return;
    }

    // Clocks: the host keeps its own simulation clock.
    if (host) {
        preciseClock = plan.hostClock;
    } else {
        if (std::fabs(preciseClock - static_cast<double>(raceClock)) > 0.1) preciseClock = raceClock;
        preciseClock += dt;
    }
    raceClock = static_cast<float>(preciseClock);

    // Weather by the leading running car's share of the race.
    float progress = 0.0f;
    const float raceLength = track->Length() * static_cast<float>(std::max(raceLaps, 1));
    for (RaceCar* car : list) {
        if (car->retired) continue;
        progress = std::max(progress, car->progress.RaceDistance(car->distance) / raceLength);
    }
    context->weather.Step(raceClock, progress, dt);

    if (!host) {
        // ERS of the local players.
        for (int slot = 0; slot < std::min(racePlayers, 2) && slot < static_cast<int>(list.size()); ++slot) {
            ers[slot].Step(raceClock);
            list[slot]->ersMultiplier = ers[slot].Multiplier;
        }
        // Pace and the harness's hooks.
        if (harness != nullptr) harness->StepBegun(*this);
        drivers.UpdatePace(list, dt);
        if (harness != nullptr) harness->BeforeDrivers(*this);
    }
    inputs.PrepareTraffic(list);

    // Inputs and physics in grid order; whoever follows a car sees it right after its physics.
    for (size_t place = 0; place < list.size(); ++place) {
        RaceCar* car = list[place];
        if (listener != nullptr) listener->CarStepping(*car);
        InputSource source = plan.Source(place);
        CarInput input;
        if (host) {
            car->onlineERS.Step(raceClock);
            car->ersMultiplier = car->onlineERS.Multiplier;
            input = inputs.Read(source, *car, list, dt);
            // A car that is done or held in its box gets the neutral input.
            if (car->Done() || car->pit.Locked()) input = CarInput{};
        } else {
            if (car->id >= 0 && car->id < 8) beforeLaps[car->id] = car->progress.laps;
            // A car that is done or held in its box goes to its pilot, unless a harness drives it.
            if (source != InputSource::Script && (car->Done() || car->pit.Locked())) source = InputSource::Pilot;
            input = inputs.Read(source, *car, list, dt);
        }
        StepCar(*car, input, dt, raceClock, preciseClock);
        if (listener != nullptr) listener->CarStepped(*car, dt);
    }

    // Contacts.
    RaceCar::Collide(list, raceClock);
    inputs.SimulateContacts(dt);

    if (host) {
        // Lap counting, the own lap notice and split times, car by car; then the ranks of the room.
        for (size_t place = 0; place < list.size(); ++place) {
            RaceCar* car = list[place];
            const int before = car->progress.laps;
            car->UpdateProgress(preciseClock);
            if (car->progress.laps > before) inputs.LapCounted(*car, static_cast<int>(place), before);
            if (!car->retired)
                car->timeline.Record(car->ClassificationDistance(),
                                     car->finishSeconds >= 0.0 ? car->finishSeconds : preciseClock);
        }
        const std::vector<RaceCar*> ranked = Ranked();
        for (size_t i = 0; i < ranked.size(); ++i) {
            ranked[i]->networkRank = static_cast<int>(i) + 1;
            if (ranked[i]->progress.finished) ranked[i]->finalRank = static_cast<int>(i) + 1;
        }
        return;
    }

    // Lap counting and lap notices.
    for (RaceCar* car : list) car->UpdateProgress(preciseClock);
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

void RaceSession::StepScene(const StepPlan& plan, const std::vector<RaceCar*>& list, float dt) {
    StepInputs& inputs = *plan.inputs;
    // The scene's clock is the race time the harness set; the cars count their laps at once.
    const double time = raceClock;
    for (size_t place = 0; place < list.size(); ++place) {
        RaceCar* car = list[place];
        if (listener != nullptr) listener->CarStepping(*car);
        const CarInput input = inputs.Read(plan.Source(place), *car, list, dt);
        StepCar(*car, input, dt, raceClock, time, CarLaps::AtOnce);
        if (listener != nullptr) listener->CarStepped(*car, dt);
        inputs.CarStepped(*car);
    }
    RaceCar::Collide(list, raceClock);
    inputs.SimulateContacts(dt);
}

}  // namespace KagiroRacing
