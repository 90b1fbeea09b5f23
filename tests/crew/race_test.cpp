/*
 * Runs whole races with the pit crew attached and counts what must not happen: bodies overlapping,
 * people inside cars, strikes and cars above the crew's speed limit. CrewFieldInputs hooks the
 * crew into the field step and measures each routed car from its input to its finished step.
 * RunWithCrew drives the loop, draws the crew once per step and gathers the counts in
 * CrewRaceFigures, which the parameterised test then judges for each circuit.
 */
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
        // Roster members have an index of zero or more and are left out here; RunWithCrew covers
        // overlaps through BodyOverlaps.
        if (m->index >= 0 || !m->shown) continue;
        for (const RaceCar* car : cars) {
            const Vector3 offset = m->feet - car->position;
            // A cheap first cut at 4 m. The footprint's corner lies sqrt(1.5 * 1.5 + 3.1 * 3.1) =
            // 3.44 m from the centre, so nobody inside it is dropped.
            if (std::fabs(offset.y) > 2.0f || offset.x * offset.x + offset.z * offset.z > 16.0f) continue;
            const Vector3 local = Quaternion::Inverse(car->BodyRotation()) * offset;
            // Passing the same point twice turns the segment test into a point test.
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

// The field's pilots with the crew: its traffic before the inputs, its contacts after the car-to-car
// contacts; every step of a car on its pit route is checked against the crew's speed limit.
class CrewFieldInputs : public AIFieldInputs {
public:
    CrewFieldInputs(PitCrew& crew, CrewRaceFigures& figures) : crew(crew), f(figures) {}

    void PrepareTraffic(const std::vector<RaceCar*>& cars) override { crew.PrepareTraffic(cars); }
    void SimulateContacts(float dt) override { crew.SimulateContacts(dt); }
    CarInput Read(InputSource source, RaceCar& car, const std::vector<RaceCar*>& cars, float dt) override {
        // These fields hold one car at a time, so a car's CarStepped must come before the next
        // car's Read. They are taken ahead of the base call to describe the car before its step.
        routed = AIOf(car).aiPit.Controlled();
        cap = crew.SafeAICrewSpeed(car);
        before = car.position;
        forward = car.Forward();
        return AIFieldInputs::Read(source, car, cars, dt);
    }
    void CarStepped(RaceCar& car) override {
        // The car must be on its route both before and after the step, or the cap did not apply
        // throughout. A cap of 1e6 or more counts as no limit.
        if (!routed || !AIOf(car).aiPit.Controlled() || cap >= 1e6f) return;
        f.limitedSteps++;
        if (Vector3::Dot(car.position - before, forward) > cap * RaceHarness::Dt + 1e-4f) f.capBreaks++;
    }

private:
    PitCrew& crew;
    CrewRaceFigures& f;
    bool routed = false;
    float cap = 0.0f;
    Vector3 before;
    Vector3 forward;
};

// A five-lap race of eight cars by the field step with the crew, its after-frame pass once per step.
CrewRaceFigures RunWithCrew(const Circuit& circuit, uint64_t seed) {
    RaceHarness race(circuit, 5, seed);
    FakeCrewSession session;
    session.track = &circuit;
    session.cars = race.cars;
    FakeVoice voice;
    // Declared after the session and the voice, so it is destroyed before the objects it points
    // to.
    PitCrew crew;
    crew.game = &session;
    crew.voice = &voice;
    CrewRaceFigures f;
    CrewFieldInputs inputs(crew, f);
    // Twice the time of five of the slowest laps allowed for, plus a minute, so a stuck race ends
    // and fails on its lap count instead of hanging.
    const float limit =
        5.0f * AIConfig::MaxFor(RaceRules::Defaults().ai, circuit.Definition().Id, AITier::Professional) *
            2.0f +
        60.0f;
    while (race.clock.raceTime < limit && !race.AllDone() && !(race.finishing && race.finishWait >= 20.0f)) {
        race.Step(inputs);
        crew.RenderCrew(RaceHarness::Dt);
        if (crew.BodyOverlaps() != 0) f.overlapSteps++;
        f.othersInside += OthersInsideCars(crew, race.cars);
        // One member at a car is enough: the break makes this a count of steps, not of people.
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
    // These three must be positive, or the zero counts below would pass without a stop or a capped
    // step having taken place.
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
