// One race step of eight AI-driven cars (seven AI cars and the demo car) in the middle of a race.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ai/ai_pilot.h"
#include "ai/elite_driving.h"
#include "engine/random/random.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/tyre_kind.h"
#include "race/weather_system.h"
#include "world/breakable_barriers.h"

namespace {

using namespace KagiroRacing;

struct Race {
    std::unique_ptr<Circuit> circuit;
    std::unique_ptr<RaceContext> race;
    std::vector<std::unique_ptr<RaceCar>> owned;
    std::vector<RaceCar*> cars;
    double time = 0.0;

    explicit Race(const char* id) : circuit(Circuit::Load(id)) {
        if (!circuit) return;
        race = std::make_unique<RaceContext>(*circuit);
        engine::Random random(2026);
        for (int n = 0; n < 8; ++n) owned.push_back(std::make_unique<RaceCar>(*race, n, -1));
        for (auto& car : owned) {
            AIPilot::Attach(*car);
            car->Reset(5, TyreKind::Medium, car->id);
            car->automatic = true;
            cars.push_back(car.get());
        }
        race->world.barriers.Reset();
        EliteDriving::Assign(cars, 1, random, 0.0f);
    }

    void Step() {
        const float dt = 1.0f / 60.0f;
        time += dt;
        const float t = static_cast<float>(time);
        race->world.barriers.Step(dt);
        EliteDriving::UpdatePace(cars, dt);
        for (RaceCar* car : cars) {
            car->AI(cars, dt);
            car->Tick(dt, t, time, true);
        }
        RaceCar::Collide(cars, t);
        for (RaceCar* car : cars) car->UpdateProgress(time);
    }
};

void AIRaceStep(benchmark::State& state) {
    Race race("kagiro");
    if (!race.circuit) {
        state.SkipWithError("no centre line for kagiro");
        return;
    }
    // Into the race: the pack has left the grid and spread a little.
    for (int i = 0; i < 60 * 40; ++i) race.Step();
    for (auto _ : state) race.Step();
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(AIRaceStep)->Unit(benchmark::kMicrosecond);

}  // namespace
