#include <gtest/gtest.h>

#include "race/race_rules.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ai/ai_pilot.h"
#include "ai/ai_config.h"
#include "track/circuit.h"
#include "track/track_catalog.h"
#include "tests/ai/race_harness.h"

namespace KagiroRacing::Testing {
namespace {

struct RaceFigures {
    int finishedAtEnd = 0;
    // Cars more than a lap behind the winner when it finished.
    int lapped = 0;
    int winnerLaps = 0;
    int retired = 0;
    int contacts = 0;
    int pitVisits = 0;
    int giveUps = 0;
    float gap = 0.0f;
    float fastest = 1e9f;
    float slowest = 0.0f;
};

// Runs a five-lap race and prints the figures the AI is judged by.
RaceFigures RunRace(Circuit& circuit, uint64_t seed) {
    RaceHarness race(circuit, 5, seed);
    const float limit = 5.0f * AIConfig::MaxFor(RaceRules::Defaults().ai, circuit.Definition().Id, AITier::Professional) * 2.0f + 60.0f;
    RaceFigures f;
    // Every car runs to its own finish; when the first one finishes, the others must be on their last lap.
    bool winnerIn = false;
    while (race.clock.raceTime < limit && !race.AllDone()) {
        race.Step();
        if (winnerIn) continue;
        for (RaceCar* car : race.cars) winnerIn = winnerIn || car->progress.finished;
        if (!winnerIn) continue;
        for (RaceCar* car : race.cars)
            if (!car->progress.finished && !car->retired && car->progress.laps < 4) f.lapped++;
    }
    const float sessionEnd = race.clock.raceTime;
    for (RaceCar* car : race.cars) f.finishedAtEnd += car->progress.finished ? 1 : 0;
    f.winnerLaps = 0;
    for (RaceCar* car : race.cars) f.winnerLaps = std::max(f.winnerLaps, car->progress.laps);
    for (RaceCar* car : race.cars) f.retired += car->retired ? 1 : 0;
    f.contacts = race.contacts;
    float first = 1e9f, last = 0.0f;
    for (RaceCar* car : race.cars) {
        f.pitVisits += AIOf(*car).aiPit.visits;
        f.giveUps += AIOf(*car).aiPit.GiveUps;
        // A car still on track when the race ends is given its finish at its average speed so far.
        float finish = car->finishTime;
        if (!car->progress.finished) {
            const float covered = std::max(car->ClassificationDistance(), 1.0f);
            finish = sessionEnd + (5.0f * circuit.Length() - covered) / (covered / sessionEnd);
        }
        first = std::min(first, finish);
        last = std::max(last, finish);
        if (car->aiTier == AITier::None) continue;
        // Laps from the second on that no pit visit touched.
        const auto& pitLaps = AIOf(*car).aiPit.VisitLapIndices;
        for (int j = 1; j < car->progress.laps; ++j) {
            if (std::find(pitLaps.begin(), pitLaps.end(), j) != pitLaps.end()) continue;
            float t = static_cast<float>(car->progress.lapDurations[j]);
            f.fastest = std::min(f.fastest, t);
            f.slowest = std::max(f.slowest, t);
        }
    }
    f.gap = last - first;
    std::printf(
        "RACE %s: winner laps %d, finished at the end %d/8, lapped %d, AI laps %.2f..%.2f s (window %.2f..%.2f), "
        "contacts %d, retired %d, pit visits %d (given up %d), first-to-last %.2f s (estimated for cars "
        "still running), race time %.1f s\n",
        circuit.Definition().Id.c_str(), f.winnerLaps, f.finishedAtEnd, f.lapped, f.fastest, f.slowest,
        AIConfig::MinFor(RaceRules::Defaults().ai, circuit.Definition().Id, AITier::SuperProfessional),
        AIConfig::MaxFor(RaceRules::Defaults().ai, circuit.Definition().Id, AITier::Professional), f.contacts, f.retired, f.pitVisits,
        f.giveUps, f.gap, sessionEnd);
    return f;
}

class AIRaceOnCircuit : public ::testing::TestWithParam<const char*> {};

// A seeded five-lap race of the demo car and seven AI cars: every car finishes, none a lap or more
// behind the winner.
TEST_P(AIRaceOnCircuit, FiveLapsEndWithEveryCarWithinALapOfTheWinner) {
    auto circuit = Circuit::Load(GetParam());
    if (!circuit) GTEST_SKIP() << "no centre-line asset for " << GetParam();
    RaceFigures f = RunRace(*circuit, 7);
    EXPECT_EQ(f.winnerLaps, 5);
    EXPECT_EQ(f.retired, 0);
    EXPECT_EQ(f.giveUps, 0);
    EXPECT_EQ(f.lapped, 0);
    EXPECT_EQ(f.finishedAtEnd, 8);
}

INSTANTIATE_TEST_SUITE_P(SixCircuits, AIRaceOnCircuit,
                         ::testing::Values("kagiro", "silverstone", "monaco", "monza", "spa", "interlagos"));

}  // namespace
}  // namespace KagiroRacing::Testing
