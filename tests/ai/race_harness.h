#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_pilot.h"
#include "ai/elite_driving.h"
#include "engine/random/random.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "track/track_catalog.h"
#include "race/tyre_kind.h"
#include "race/weather_system.h"
#include "world/breakable_barriers.h"

namespace KagiroRacing::Testing {

// A headless offline race of eight cars in the race step order of the session: per car in grid
// order its inputs and Tick with lap counting deferred, then the car-to-car contacts, then lap
// counting for every car. Car 0 is the demo car (automatic, no AI tier); cars 1..7 are AI cars.
class RaceHarness {
public:
    static constexpr float Dt = 1.0f / 60.0f;

    RaceHarness(const Circuit& circuit, int laps, uint64_t seed, int carCount = 8)
        : circuit(circuit), race(circuit), laps(laps) {
        engine::Random random(seed);
        for (int n = 0; n < carCount; ++n) {
            owned.push_back(std::make_unique<RaceCar>(race, n, -1));
            AIPilot::Attach(*owned.back());
        }
        for (auto& car : owned) cars.push_back(car.get());
        // Grid slots: a shuffle of 0..n-1 drawn first from the race's generator.
        std::vector<int> slots(carCount);
        for (int i = 0; i < carCount; ++i) slots[i] = i;
        for (int n = carCount; n > 1;) {
            int k = random.Next(n);
            n--;
            std::swap(slots[n], slots[k]);
        }
        for (RaceCar* car : cars) {
            car->Reset(laps, TyreKind::Medium, slots[car->id]);
            car->automatic = true;
        }
        race.world.barriers.Destructible = true;
        race.world.barriers.Reset();
        EliteDriving::Assign(cars, 1, random, 0.0f);
        previousTouching.assign(carCount, {});
    }

    // One race step.
    void Step() {
        preciseTime += Dt;
        raceTime = static_cast<float>(preciseTime);
        EliteDriving::UpdatePace(cars, Dt);
        for (RaceCar* car : cars) {
            RaceSession::StepCar(*car, car->AI(cars, Dt), Dt, raceTime, preciseTime);
        }
        RaceCar::Collide(cars, raceTime);
        for (RaceCar* car : cars) car->UpdateProgress(preciseTime);
        CountContacts();
        if (!finishing && cars[0]->Done()) finishing = true;
        if (finishing) finishWait += Dt;
    }

    bool AllDone() const {
        return std::all_of(cars.begin(), cars.end(), [](const RaceCar* c) { return c->Done(); });
    }

    // Runs until every car is done, the finish wait after the demo car's finish runs out, or the
    // time limit passes. Returns the race time.
    float Run(float timeLimit, float finishLimit = 20.0f) {
        while (raceTime < timeLimit && !AllDone() && !(finishing && finishWait >= finishLimit)) Step();
        return raceTime;
    }

    const Circuit& circuit;
    RaceContext race;
    int laps;
    std::vector<std::unique_ptr<RaceCar>> owned;
    std::vector<RaceCar*> cars;
    float raceTime = 0.0f;
    double preciseTime = 0.0;
    bool finishing = false;
    float finishWait = 0.0f;
    int contacts = 0;

private:
    // A contact is a pair of cars that touch in a step and did not in the step before.
    void CountContacts() {
        for (RaceCar* car : cars) {
            for (int other : car->touching) {
                if (other > car->id && !previousTouching[car->id].count(other)) contacts++;
            }
            previousTouching[car->id] = car->touching;
        }
    }

    std::vector<std::set<int>> previousTouching;
};

}  // namespace KagiroRacing::Testing
