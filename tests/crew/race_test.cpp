#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "ai/ai_config.h"
#include "race/race_rules.h"
#include "tests/ai/race_harness.h"
#include "tests/crew/crew_fixture.h"

namespace KagiroRacing::Testing {
namespace {

using engine::Quaternion;
using engine::Vector3;

// People strictly inside a car's drawn footprint (the read-out's test), for the people that are not
// in the roster: marshals and medics.
int OthersInsideCars(const PitCrew& crew, const std::vector<RaceCar*>& cars) {
    int n = 0;
    for (const PitCrew::Member* m : crew.People()) {
        if (m->index >= 0 || !m->shown) continue;
        for (const RaceCar* car : cars) {
            const Vector3 offset = m->feet - car->position;
            if (std::fabs(offset.y) > 2.0f || offset.x * offset.x + offset.z * offset.z > 16.0f) continue;
            const Vector3 local = Quaternion::Inverse(car->BodyRotation()) * offset;
            if (PitCrewRoute::Blocked(local, local, 1.5f, 3.1f)) n++;
        }
    }
    return n;
}

struct CrewRaceFigures {
    int pitVisits = 0;
    int servicedFrames = 0;
    int overlapSteps = 0;
    int othersInside = 0;
    int capBreaks = 0;
    int limitedSteps = 0;
    int strikes = 0;
    int winnerLaps = 0;
};

// A five-lap race of eight cars in the session's step order with the crew: its traffic before the
// inputs, its contacts after the car-to-car contacts, its after-frame pass once per step.
CrewRaceFigures RunWithCrew(const Circuit& circuit, uint64_t seed) {
    RaceHarness race(circuit, 5, seed);
    FakeCrewSession session;
    session.track = &circuit;
    session.cars = race.cars;
    FakeVoice voice;
    PitCrew crew;
    crew.game = &session;
    crew.voice = &voice;
    CrewRaceFigures f;
    const float limit =
        5.0f * AIConfig::MaxFor(RaceRules::Defaults().ai, circuit.Definition().Id, AITier::Professional) *
            2.0f +
        60.0f;
    const float dt = RaceHarness::Dt;
    while (race.raceTime < limit && !race.AllDone() && !(race.finishing && race.finishWait >= 20.0f)) {
        race.preciseTime += dt;
        race.raceTime = static_cast<float>(race.preciseTime);
        EliteDriving::UpdatePace(race.cars, dt);
        crew.PrepareTraffic(race.cars);
        for (RaceCar* car : race.cars) {
            const AIPitStrategy& pit = AIOf(*car).aiPit;
            const bool routed = pit.Controlled();
            const float cap = crew.SafeAICrewSpeed(*car);
            const Vector3 before = car->position;
            const Vector3 forward = car->Forward();
            RaceSession::StepCar(*car, car->AI(race.cars, dt), dt, race.raceTime, race.preciseTime);
            if (routed && pit.Controlled() && cap < 1e6f) {
                f.limitedSteps++;
                if (Vector3::Dot(car->position - before, forward) > cap * dt + 1e-4f) f.capBreaks++;
            }
        }
        RaceCar::Collide(race.cars, race.raceTime);
        crew.SimulateContacts(dt);
        for (RaceCar* car : race.cars) car->UpdateProgress(race.preciseTime);
        if (!race.finishing && race.cars[0]->Done()) race.finishing = true;
        if (race.finishing) race.finishWait += dt;
        crew.RenderCrew(dt);
        if (crew.BodyOverlaps() != 0) f.overlapSteps++;
        f.othersInside += OthersInsideCars(crew, race.cars);
        for (const auto& m : crew.members)
            if (m->along > 0.0f) {
                f.servicedFrames++;
                break;
            }
    }
    for (RaceCar* car : race.cars) {
        f.pitVisits += AIOf(*car).aiPit.visits;
        f.winnerLaps = std::max(f.winnerLaps, car->progress.laps);
    }
    f.strikes = crew.StrikeCount();
    return f;
}

class CrewRaceOnCircuit : public ::testing::TestWithParam<const char*> {};

TEST_P(CrewRaceOnCircuit, FiveLapsWithPitVisitsAndNobodyInsideACar) {
    auto circuit = Circuit::Load(GetParam());
    if (!circuit) GTEST_SKIP() << "no centre-line asset for " << GetParam();
    const auto start = std::chrono::steady_clock::now();
    const CrewRaceFigures f = RunWithCrew(*circuit, 7);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "CREW RACE %s: pit visits %d, frames with the crew at a car %d, capped route steps %d, strikes %d, "
        "%.2f s\n",
        GetParam(), f.pitVisits, f.servicedFrames, f.limitedSteps, f.strikes, seconds);
    EXPECT_EQ(f.winnerLaps, 5);
    EXPECT_GT(f.pitVisits, 0);
    EXPECT_GT(f.servicedFrames, 0);
    EXPECT_GT(f.limitedSteps, 0);
    EXPECT_EQ(f.overlapSteps, 0);
    EXPECT_EQ(f.othersInside, 0);
    EXPECT_EQ(f.capBreaks, 0);
    EXPECT_EQ(f.strikes, 0);
}

INSTANTIATE_TEST_SUITE_P(SixCircuits, CrewRaceOnCircuit,
                         ::testing::Values("kagiro", "silverstone", "monaco", "monza", "spa", "interlagos"));

}  // namespace
}  // namespace KagiroRacing::Testing
