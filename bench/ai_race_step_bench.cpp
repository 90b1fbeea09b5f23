// The AI race: a whole five-lap race of the game's plain session, and one race step of N AI cars
// (the game races 8; more show how the step grows with the field).

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_field.h"
#include "ai/ai_pilot.h"
#include "ai/elite_driving.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/random/random.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "race/race_step.h"
#include "race/race_state.h"
#include "race/tyre_kind.h"
#include "track/circuit.h"
#include "world/breakable_barriers.h"

namespace {

using namespace KagiroRacing;

// A headless race of N AI cars by the race's field step. Up to eight cars stand on the game's
// grid; further cars line up in pairs behind it, 16 m a row.
struct Race {
    std::unique_ptr<Circuit> circuit;
    std::unique_ptr<RaceContext> race;
    std::vector<std::unique_ptr<RaceCar>> owned;
    std::vector<RaceCar*> cars;
    AIFieldInputs pilots;
    StepClock clock;

    Race(const char* id, int count) : circuit(Circuit::Load(id)) {
        if (!circuit) return;
        race = std::make_unique<RaceContext>(*circuit);
        engine::Random random(2026);
        for (int n = 0; n < count; ++n) owned.push_back(std::make_unique<RaceCar>(*race, n, n % 8));
        for (auto& car : owned) {
            AIPilot::Attach(*car);
            car->Reset(5, TyreKind::Medium, car->id);
            if (car->id >= 8) PlaceBehindGrid(*car);
            car->automatic = true;
            cars.push_back(car.get());
        }
        race->world.barriers.Destructible = true;
        race->world.barriers.Reset();
        EliteDriving::Assign(cars, 1, random, 0.0f);
    }

    void PlaceBehindGrid(RaceCar& car) const {
        const int row = car.id / 2;
        const float d = -46.0f - 16.0f * static_cast<float>(row - 2);
        const float lateral = car.id % 2 == 0 ? 2.25f : -2.25f;
        car.position = circuit->Point(d, lateral);
        const engine::Vector3 look = circuit->Direction(d);
        car.yaw = std::atan2(look.x, look.z) * 57.29578f;
        const TrackProjection p = circuit->Project(car.position, -1, 60);
        car.index = p.index;
        car.distance = p.distance;
        car.lateral = p.lateral;
        car.progress.Reset(d, 5);
        car.timeline.Reset(d);
    }

    // One step of the race's field step.
    void Step() {
        const float dt = RaceSession::StepSeconds;
        clock.Advance(dt);
        StepField(cars, *race, StepPlan::Piloted(pilots, 5), dt, clock);
    }
};

// One race step of N AI cars on kagiro, always in the same phase of the race: every window of timed
// steps runs on a fresh race from 40 s to 60 s after the start (the pack has left the grid and spread
// a little), so the figure does not depend on how long the benchmark runs.
void AIRaceStep(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    constexpr int Warmup = 60 * 40;
    constexpr int Window = 60 * 20;
    std::unique_ptr<Race> race;
    int left = 0;
    for (auto _ : state) {
        if (left == 0) {
            state.PauseTiming();
            race = std::make_unique<Race>("kagiro", count);
            if (!race->circuit) {
                state.SkipWithError("no centre line for kagiro");
                break;
            }
            for (int i = 0; i < Warmup; ++i) race->Step();
            left = Window;
            state.ResumeTiming();
        }
        race->Step();
        --left;
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["cars"] = count;
}
BENCHMARK(AIRaceStep)->ArgName("cars")->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

// A whole race as the game runs it: the plain session with the AI field, eight cars (the demo car
// driven by its AI pilot), five laps of monza from the grid until the session has finished, stepped
// as fast as the CPU allows. Timed by the wall clock: `simulated_per_wall` is simulated seconds per wall
// second and `per_step` the wall time of one step (on a shared host both follow what the others leave free).
void WholeRace(benchmark::State& state) {
    const auto data = std::filesystem::temp_directory_path() / "kagiro-bench";
    engine::App::Init(std::vector<std::string>{"kagiro", "-headless", "-data-dir", data.string()});
    engine::Log::SetQuiet(true);
    double simulated = 0.0;
    double steps = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        AIField drivers;
        RaceSession session(drivers);
        RaceSetup setup = session.setup;
        setup.trackId = "monza";
        setup.laps = 5;
        setup.mode = RaceMode::Competitive;
        session.UseSetup(setup);
        session.SetDemo(true);
        session.SetRaceSeed(7);
        session.BeginPreparedRace();
        if (session.state != RaceState::Countdown) {
            state.SkipWithError("the race on monza did not start");
            break;
        }
        session.SetCountdown(0.0f);
        session.AdvanceClock(0.0f);
        state.ResumeTiming();
        int n = 0;
        while (session.state != RaceState::Finished && n < 60 * 60 * 30) {
            session.Step(RaceSession::StepSeconds);
            ++n;
        }
        state.PauseTiming();
        if (session.state != RaceState::Finished) state.SkipWithError("the race on monza did not finish");
        simulated += session.preciseTime;
        steps += n;
        state.ResumeTiming();
    }
    state.counters["simulated_per_wall"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
    state.counters["per_step"] =
        benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["race_s"] = benchmark::Counter(simulated, benchmark::Counter::kAvgIterations);
    engine::Log::SetQuiet(false);
}
BENCHMARK(WholeRace)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
