#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ai/ai_pilot.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "race/race_context.h"

namespace KagiroRacing {
namespace {

// The car part of one fixed race step for eight cars on the kagiro circuit: per car the steering
// capture, the simple driver and the physics step, then the car-to-car contacts and lap progress.
void BM_RaceStep(benchmark::State& state) {
    std::unique_ptr<Circuit> track = Circuit::Load("kagiro");
    if (!track) {
        state.SkipWithError("kagiro centre line missing");
        return;
    }
    RaceContext race(*track);
    std::vector<std::unique_ptr<RaceCar>> owned;
    std::vector<RaceCar*> cars;
    for (int i = 0; i < 8; ++i) {
        owned.push_back(std::make_unique<RaceCar>(race, i, i));
        AIPilot::Attach(*owned.back());
        owned.back()->automatic = true;
        owned.back()->Reset(50, TyreKind::Medium, i);
        cars.push_back(owned.back().get());
    }
    const float dt = 1.0f / 60.0f;
    double exact = 0.0;
    for (auto _ : state) {
        exact += dt;
        float time = static_cast<float>(exact);
        for (RaceCar* car : cars) {
            car->AI(cars, dt);
            car->Tick(dt, time, exact, true);
        }
        RaceCar::Collide(cars, time);
        for (RaceCar* car : cars) car->UpdateProgress(exact);
    }
    state.counters["laps"] = cars[0]->progress.laps;
}
BENCHMARK(BM_RaceStep)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace KagiroRacing
