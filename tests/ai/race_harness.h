#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_field.h"
#include "ai/ai_pilot.h"
#include "ai/elite_driving.h"
#include "engine/random/random.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_step.h"
#include "track/track_catalog.h"
#include "race/tyre_kind.h"
#include "race/weather_system.h"
#include "world/breakable_barriers.h"

namespace KagiroRacing::Testing {

// A headless offline race of eight cars run by the race's field step (its pilots drive, the pace
// rules update the pace), without a session. Car 0 is the demo car (automatic, no AI tier); cars
// 1..7 are AI cars.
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

    // One race step, by the field's pilots or by other inputs (the crew's test adds the crew).
    void Step() { Step(pilots); }
    void Step(StepInputs& inputs) {
        clock.Advance(Dt);
        StepField(cars, race, StepPlan::Piloted(inputs, laps), Dt, clock);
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
        while (clock.raceTime < timeLimit && !AllDone() && !(finishing && finishWait >= finishLimit)) Step();
        return clock.raceTime;
    }

    const Circuit& circuit;
    RaceContext race;
    int laps;
    std::vector<std::unique_ptr<RaceCar>> owned;
    std::vector<RaceCar*> cars;
    AIFieldInputs pilots;
    StepClock clock;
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
