// Walking-route planning of the pit crew: one race step in which every crew member and the rescue plan
// their walks at once (the goal: under 1 ms), and the largest single plan.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ai/ai_pilot.h"
#include "crew/pit_crew.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "track/circuit.h"
#include "track/pit_lane.h"

namespace {

using namespace KagiroRacing;
using engine::Vector3;

class BenchSession : public CrewSession {
public:
    std::vector<RaceCar*> cars;
    const Circuit* track = nullptr;
    RaceState State() const override { return RaceState::Racing; }
    std::vector<RaceCar*> CarList() const override { return cars; }
    const Circuit* LoadedCircuit() const override { return track; }
};

// A crew on kagiro with a car in every box; every member on its way home from the lane, one of team 0
// lying in the lane for the medics.
struct Scene {
    Scene() : circuit(Circuit::Load("kagiro")), race(*circuit) {
        session.track = circuit.get();
        const PitLane& pit = circuit->Pit();
        for (int t = 0; t < 8; ++t) {
            owned.push_back(std::make_unique<RaceCar>(race, t, t));
            RaceCar& car = *owned.back();
            AIPilot::Attach(car);
            car.position = car.previousPosition = circuit->Point(pit.BoxDistance(t), pit.BoxLateral());
            const Vector3 d = circuit->Direction(pit.BoxDistance(t));
            car.yaw = std::atan2(d.x, d.z) * 57.29578f;
            car.speed = 0.0f;
            session.cars.push_back(&car);
        }
        crew.game = &session;
        crew.EnsureReady();
        for (auto& m : crew.members) {
            const TrackProjection p = circuit->Project(m->standby);
            start.push_back(circuit->Point(p.distance + 2.0f, p.lateral - 4.0f) + Vector3(0.0f, 0.09f, 0.0f));
        }
    }
    void Reset(bool cold) {
        if (cold) crew.ForgetProjections();
        for (size_t i = 0; i < crew.members.size(); ++i) {
            PitCrew::Member& m = *crew.members[i];
            m.feet = start[i];
            m.incident = i == 3 ? PitCrew::Incident::Waiting : PitCrew::Incident::Returning;
            m.walkPlanned = false;
            m.walkRetry = 0.0f;
            m.resting = false;
            m.age = 0.0f;
        }
        for (auto& [team, rescue] : crew.medicalTeams) {
            for (PitCrew::Member* carrier : {rescue->front.get(), rescue->rear.get()}) {
                carrier->feet = carrier->standby;
                carrier->walkPlanned = false;
                carrier->walkRetry = 0.0f;
                carrier->resting = false;
            }
            rescue->pickupReady = false;
        }
    }
    std::unique_ptr<Circuit> circuit;
    RaceContext race;
    std::vector<std::unique_ptr<RaceCar>> owned;
    BenchSession session;
    PitCrew crew;
    std::vector<Vector3> start;
};

// Arg 1: nothing projected before the step (the planner's projection cache empty); 0: the cache as the
// step before left it.
void BM_EveryWalkerPlansInOneStep(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        state.PauseTiming();
        scene.Reset(state.range(0) == 1);
        state.ResumeTiming();
        scene.crew.SimulateContacts(1.0f / 60.0f);
    }
    int planned = 0;
    for (const PitCrew::Member* m : scene.crew.People()) planned += m->walkPlanned ? 1 : 0;
    state.counters["planned"] = planned;
}
BENCHMARK(BM_EveryWalkerPlansInOneStep)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The largest plan: every person and car of the pit lane within reach of one walk.
void BM_LargestPlan(benchmark::State& state) {
    Scene scene;
    const PitLane& pit = scene.circuit->Pit();
    // Everybody stands in a 40 m stretch of the lane, the cars beside them.
    for (size_t i = 0; i < scene.crew.members.size(); ++i) {
        PitCrew::Member& m = *scene.crew.members[i];
        m.feet = scene.circuit->Point(pit.BoxDistance(0) + 2.0f * static_cast<float>(i % 16),
                                      pit.OuterLimit() - 1.0f - 1.5f * static_cast<float>(i / 16)) +
                 Vector3(0.0f, 0.09f, 0.0f);
    }
    for (size_t t = 0; t < scene.owned.size(); ++t)
        scene.owned[t]->position =
            scene.circuit->Point(pit.BoxDistance(0) + 7.0f * static_cast<float>(t), pit.LaneCenter());
    PitCrew::Member& walker = *scene.crew.members[47];
    const Vector3 from = walker.feet;
    const Vector3 to = scene.circuit->Point(pit.BoxDistance(0) + 36.0f, pit.LaneCenter() - 4.0f);
    for (auto _ : state) {
        scene.crew.ForgetProjections();
        walker.feet = from;
        walker.walkPlanned = false;
        walker.walkRetry = 0.0f;
        walker.resting = false;
        benchmark::DoNotOptimize(scene.crew.MoveSafe(walker, to, 2.0f, 1.0f / 60.0f, nullptr, 0.0f));
    }
    state.counters["nodes"] = 2 + 4 * (47 + 8);
}
BENCHMARK(BM_LargestPlan)->Unit(benchmark::kMicrosecond);

}  // namespace
