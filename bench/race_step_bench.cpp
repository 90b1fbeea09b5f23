#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ai/ai_pilot.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "race/race_step.h"

namespace KagiroRacing {
namespace {

// Eight cars with the simple driver on the kagiro circuit.
struct SimpleRace {
    explicit SimpleRace(const Circuit& track) : race(track) {
        for (int i = 0; i < 8; ++i) {
            owned.push_back(std::make_unique<RaceCar>(race, i, i));
            AIPilot::Attach(*owned.back());
            owned.back()->automatic = true;
            owned.back()->Reset(50, TyreKind::Medium, i);
            cars.push_back(owned.back().get());
        }
    }
    // One step of the race's field step.
    void Step() {
        const float dt = RaceSession::StepSeconds;
        clock.Advance(dt);
        StepField(cars, race, StepPlan::Piloted(pilots, 50), dt, clock);
    }
    RaceContext race;
    std::vector<std::unique_ptr<RaceCar>> owned;
    std::vector<RaceCar*> cars;
    PilotInputs pilots;
    StepClock clock;
};

// The field step of one race step for eight cars with the simple driver in the first 20 s from the
// grid: the weather, per car the simple driver and the physics step, then the car-to-car contacts and
// lap progress. The race starts over from the grid every 1,200 steps, so every
// iteration measures the same phase (start and first 20 s), however long the benchmark runs.
void BM_RaceStepFromGrid(benchmark::State& state) {
    std::unique_ptr<Circuit> track = Circuit::Load("kagiro");
    if (!track) {
        state.SkipWithError("kagiro centre line missing");
        return;
    }
    constexpr int Window = 60 * 20;
    std::unique_ptr<SimpleRace> race;
    int left = 0;
    for (auto _ : state) {
        if (left == 0) {
            state.PauseTiming();
            race = std::make_unique<SimpleRace>(*track);
            left = Window;
            state.ResumeTiming();
        }
        race->Step();
        --left;
    }
}
BENCHMARK(BM_RaceStepFromGrid)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace KagiroRacing
