/*
 * Checks how a target lap time is chosen, how a pace table turns it into a pace, and how the lap
 * schedule then corrects itself. Tables live in state shared by the whole process, keyed by
 * circuit id: Store puts one in, Table answers nullptr for an unusable one, and Pace, Performance
 * and Minimum fall back to built-in values without one. The schedule tests write finished laps
 * straight into the car's progress and call Step, which compares them with the target and updates
 * the correction, the time debt and the stint target.
 */
#include <gtest/gtest.h>

#include "race/race_rules.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_pilot.h"
#include "ai/ai_config.h"
#include "ai/ai_driver_pace.h"
#include "ai/timed_ai_pace.h"
#include "engine/core/log.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "track/track_catalog.h"
#include "race/weather_system.h"
#include "tests/race/car_fixture.h"

namespace KagiroRacing::Testing {
namespace {

// Every circuit as if it had no pace asset, restored afterwards.
class NoPaceAssets : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty optional stands for a circuit without a table, so the expected numbers below do
        // not depend on the table assets.
        for (auto& def : TrackCatalog::All()) TimedAIPace::Store(def.Id, std::nullopt);
        // The target lap cases also ask for this id, so it gets the same treatment as the
        // catalog's circuits.
        TimedAIPace::Store("nowhere", std::nullopt);
    }
    void TearDown() override {
        // The stored entries outlive the test object, so without this step later tests in the same
        // process would still see them.
        for (auto& def : TrackCatalog::All()) TimedAIPace::Forget(def.Id);
        TimedAIPace::Forget("nowhere");
    }
};

using TargetLapTable = NoPaceAssets;

TEST_F(TargetLapTable, BandsFollowTheCircuitWindowsAndTheFloor) {
    struct Case {
        const char* id;
        float average;
        float band0, band1, band2;
    };
    // With no average given, band 1 is the middle of the window: (95 + 120) / 2 = 107.5 for
    // kagiro. An average of 100 replaces the window by 98, 100 and 102. The unknown id gets the
    // same numbers as kagiro.
    const Case cases[] = {
        {"kagiro", 0.0f, 95.0f, 107.5f, 120.0f},
        // The no-asset floor 0.80150604 x 95 = 76.143 lies below the band-0 bound: no effect.
        {"monaco", 0.0f, 76.15f, 86.165f, 96.18f},
        // Band 0 is raised to 95 x 0.95747817 = 90.9604.
        {"silverstone", 0.0f, 90.96042f, 102.92f, 114.88f},
        {"kagiro", 100.0f, 98.0f, 100.0f, 102.0f},
        {"nowhere", 0.0f, 95.0f, 107.5f, 120.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " average " + std::to_string(c.average));
        EXPECT_NEAR(AIConfig::TargetLap(RaceRules::Defaults().ai, c.id, 0, c.average), c.band0, 1e-3f);
        EXPECT_NEAR(AIConfig::TargetLap(RaceRules::Defaults().ai, c.id, 1, c.average), c.band1, 1e-3f);
        EXPECT_NEAR(AIConfig::TargetLap(RaceRules::Defaults().ai, c.id, 2, c.average), c.band2, 1e-3f);
    }
}

TEST_F(TargetLapTable, DefaultLapSecondsReplaceTheWindowsAndSlotsPickTheTierCell) {
    AIRules fixed;
    // The entries are indexed by band. Band 1 takes its 110 s as it stands, although the window
    // alone would have given 107.5.
    fixed.DefaultLapSeconds = std::array<float, 3>{100.0f, 110.0f, 90.0f};
    EXPECT_FLOAT_EQ(AIConfig::TargetLap(fixed, "kagiro", 1, 0.0f), 110.0f);
    EXPECT_FLOAT_EQ(AIConfig::TargetLap(fixed, "kagiro", 2, 0.0f), 95.0f);  // floored to the minimum
    // A circuit has neighbouring cells for the two tiers, and a car without a tier shares the
    // Professional cell.
    EXPECT_EQ(AIConfig::Slot("monza", AITier::SuperProfessional), 6);
    EXPECT_EQ(AIConfig::Slot("monza", AITier::Professional), 7);
    EXPECT_EQ(AIConfig::Slot("monza", AITier::None), 7);
    EXPECT_FLOAT_EQ(AIConfig::MinFor(RaceRules::Defaults().ai, "spa", AITier::SuperProfessional), 107.5f);
    EXPECT_FLOAT_EQ(AIConfig::MaxFor(RaceRules::Defaults().ai, "spa", AITier::Professional), 135.79f);
}

TEST_F(NoPaceAssets, PaceAndPerformanceFallBackWithoutATable) {
    EXPECT_FLOAT_EQ(TimedAIPace::Minimum("kagiro"), 95.0f);
    // Without a table the pace is limited to 0.15 at the slow end and 1 at the fast end. Between
    // them it falls in inverse proportion to the lap time, as the spa line shows: 1.4 x 90 / 140 =
    // 0.9.
    EXPECT_FLOAT_EQ(TimedAIPace::Pace("kagiro", 90.0f), 1.0f);
    EXPECT_FLOAT_EQ(TimedAIPace::Pace("kagiro", 45.0f), 1.0f);
    EXPECT_FLOAT_EQ(TimedAIPace::Pace("kagiro", 900.0f), 0.15f);
    EXPECT_NEAR(TimedAIPace::Pace("spa", 140.0f), 1.4f * 90.0f / 140.0f, 1e-6f);
    EXPECT_FLOAT_EQ(TimedAIPace::Performance("kagiro", 100.0f), 1.0f);
}

TEST_F(NoPaceAssets, TablesInterpolateInTheReciprocalOfTheLapTime) {
    TimePaceTable table;
    // The three columns are parallel: row i pairs a lap time with the pace and the performance
    // that belong to it, fastest lap first.
    table.seconds = {90.0f, 100.0f, 120.0f};
    table.pace = {1.0f, 0.9f, 0.75f};
    table.performance = {1.02f, 1.0f, 0.98f};
    TimedAIPace::Store("kagiro", table);
    // With a table stored, the minimum is its fastest lap instead of the fallback of 95 s.
    EXPECT_FLOAT_EQ(TimedAIPace::Minimum("kagiro"), 90.0f);
    // A target faster than the first row is held at that row; nothing is extrapolated upwards.
    EXPECT_FLOAT_EQ(TimedAIPace::Pace("kagiro", 85.0f), 1.0f);
    EXPECT_FLOAT_EQ(TimedAIPace::Performance("kagiro", 85.0f), 1.02f);
    // Past the last row the pace goes on in inverse proportion, 0.75 x 120 / 240 = 0.375, while
    // the performance returns to 1 and does not keep the last row's 0.98.
    EXPECT_FLOAT_EQ(TimedAIPace::Pace("kagiro", 240.0f), 0.375f);
    EXPECT_FLOAT_EQ(TimedAIPace::Performance("kagiro", 240.0f), 1.0f);
    // The same rule would give 0.75 x 120 / 2000 = 0.045, so this is the lower limit of 0.08.
    EXPECT_NEAR(TimedAIPace::Pace("kagiro", 2000.0f), 0.08f, 1e-6f);
    // t = (1/95 - 1/90) / (1/100 - 1/90) = 0.5263..., not 0.5 as a linear blend in s would give.
    EXPECT_NEAR(TimedAIPace::Pace("kagiro", 95.0f), 0.947368f, 1e-5f);
    // The performance uses the same t as the pace: 1.02 - 0.5263 x 0.02 = 1.00947.
    EXPECT_NEAR(TimedAIPace::Performance("kagiro", 95.0f), 1.0094737f, 1e-5f);
    EXPECT_FLOAT_EQ(TimedAIPace::Pace("kagiro", 100.0f), 0.9f);

    // Two performances for three lap times: the column is ignored as a whole and 1 is used, even
    // for a target that has a matching row.
    table.performance = {1.05f, 1.0f};
    TimedAIPace::Store("kagiro", table);
    EXPECT_FLOAT_EQ(TimedAIPace::Performance("kagiro", 85.0f), 1.0f);
    EXPECT_FLOAT_EQ(TimedAIPace::Performance("kagiro", 95.0f), 1.0f);
}

TEST_F(NoPaceAssets, UnusableTablesAreAMissWithALogLine) {
    std::vector<std::string> lines;
    int id =
        engine::Log::AddListener([&](engine::LogLevel, std::string_view line) { lines.emplace_back(line); });
    // Covers empty and unequal columns, a missing or mistyped column, text that is not JSON, a lap
    // time of zero, paces that are zero or negative, lap times that descend, and performances
    // outside the range above 0 up to 2. The value 1e39 is too large for a float.
    const char* texts[] = {
        R"({"seconds":[],"pace":[]})",
        R"({"seconds":[90,100],"pace":[1]})",
        R"({"seconds":[90],"pace":[1,0.9]})",
        R"({"pace":[1]})",
        R"({"seconds":[0,100],"pace":[1,0.9]})",
        R"({"seconds":"fast"})",
        "not json",
        R"({"seconds":[90,100],"pace":[1,0]})",
        R"({"seconds":[90,100],"pace":[-0.5,0.9]})",
        R"({"seconds":[90,100,95],"pace":[1,0.9,0.8]})",
        R"({"seconds":[100,90],"pace":[1,0.9]})",
        R"({"seconds":[90,100],"pace":[1,0.9],"performance":[1,0]})",
        R"({"seconds":[90,100],"pace":[1,0.9],"performance":[-1,1]})",
        R"({"seconds":[90,100],"pace":[1,0.9],"performance":[1,1000]})",
        R"({"seconds":[90,100],"pace":[1,0.9],"performance":[1,1e39]})",
        R"({"seconds":[90,100],"pace":[1,0.9],"performance":[2.01,1]})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Cleared per text, so the count below proves exactly one line for this text and not a sum
        // over the earlier ones.
        lines.clear();
        EXPECT_FALSE(TimedAIPace::Parse("ai_time_test", text).has_value());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("ai_time_test"), std::string::npos);
    }
    engine::Log::RemoveListener(id);
    // The unknown key is ignored and does not make the table unusable.
    auto good = TimedAIPace::Parse("ai_time_test", R"({"seconds":[90,100],"pace":[1,0.9],"power":3})");
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->pace.size(), 2u);
    // Equal lap times, a performance at its cap, and one that is not read (not as long as seconds).
    for (const char* text : {R"({"seconds":[90,90,100],"pace":[1,1,0.9],"performance":[2,1,0.5]})",
                             R"({"seconds":[90,100],"pace":[1,0.9],"performance":[0]})"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(TimedAIPace::Parse("ai_time_test", text).has_value());
    }
    // A stored unusable table falls back like a missing asset instead of indexing out of range.
    TimePaceTable broken;
    // Store accepts the table as it is; the check shows in Table, which answers nullptr, and in
    // the readers, which then use the fallback.
    broken.seconds = {90.0f, 100.0f};
    broken.pace = {1.0f};
    TimedAIPace::Store("kagiro", broken);
    EXPECT_EQ(TimedAIPace::Table("kagiro"), nullptr);
    EXPECT_FLOAT_EQ(TimedAIPace::Minimum("kagiro"), 95.0f);
    // So does a stored table whose pace would stop the cars or whose performance would fling them.
    TimePaceTable frozen;
    frozen.seconds = {90.0f, 100.0f};
    frozen.pace = {0.0f, 0.0f};
    TimedAIPace::Store("kagiro", frozen);
    EXPECT_EQ(TimedAIPace::Table("kagiro"), nullptr);
    EXPECT_FLOAT_EQ(TimedAIPace::Pace("kagiro", 90.0f), 1.0f);
    TimePaceTable flung;
    flung.seconds = {90.0f, 100.0f};
    flung.pace = {1.0f, 0.9f};
    // With infinity in the first row, a lookup at 90 s would return it unchanged if the table were
    // used.
    flung.performance = {std::numeric_limits<float>::infinity(), 1.0f};
    TimedAIPace::Store("kagiro", flung);
    EXPECT_EQ(TimedAIPace::Table("kagiro"), nullptr);
    EXPECT_FLOAT_EQ(TimedAIPace::Performance("kagiro", 90.0f), 1.0f);
}

// A car on a stadium circuit driven by hand: laps are completed by writing LapProgress directly.
class PaceStepFixture : public NoPaceAssets {
protected:
    void SetUp() override {
        // This override hides the base version, so it has to be called here; the base TearDown is
        // inherited and still undoes it.
        NoPaceAssets::SetUp();
        circuit = StadiumCircuit("kagiro");
        race = std::make_unique<RaceContext>(*circuit);
        car = std::make_unique<RaceCar>(*race, 1, -1);
        car->Reset(12, TyreKind::Medium, 1);
        Place(*car, 100.0f, 0.0f, 50.0f);
        // The 100 s passed here is the baseline lap that the expected corrections and debts below
        // are worked out from.
        pace = std::make_unique<AIDriverPace>(100.0f, AITier::Professional, 0, true);
        car->progress.started = true;
        car->progress.targetLaps = 12;
        // Both vectors get a slot per race lap because Lap writes by index; a test may therefore
        // complete at most 12 laps.
        car->progress.lapDurations.assign(12, 0.0);
        car->progress.validLaps.assign(12, false);
    }
    // Completes a lap of the given duration and steps the schedule once.
    void Lap(double seconds, bool valid = true) {
        // The results go into the slot of the current lap before the counter moves on. Step sees
        // the higher count afterwards and finds the finished lap at laps - 1.
        auto& p = car->progress;
        p.lapDurations[p.laps] = seconds;
        p.validLaps[p.laps] = valid;
        p.lapStartedAt += seconds;
        p.laps++;
        pace->Step(*car, 1.0f / 60.0f);
    }
    // Destruction runs in reverse order of declaration, so the pace and the car are gone before
    // the race and the circuit they were built on.
    std::unique_ptr<Circuit> circuit;
    std::unique_ptr<RaceContext> race;
    std::unique_ptr<RaceCar> car;
    std::unique_ptr<AIDriverPace> pace;
};

TEST_F(PaceStepFixture, CorrectionFollowsCleanLapsFromTheSecondOn) {
    pace->personalPace = false;  // keep the target at 100 s
    Lap(104.0);
    EXPECT_FLOAT_EQ(pace->Correction, 1.0f);  // the first lap never corrects
    Lap(104.0);
    // Half of the relative miss is taken over: 1 + 0.5 x (104 / 100 - 1) = 1.02.
    EXPECT_NEAR(pace->Correction, 1.02f, 1e-6f);
    EXPECT_FLOAT_EQ(pace->LastCleanSeconds, 104.0f);
    float before = pace->Correction;
    Lap(110.0);  // more than 8 % off the target (the stint target is now below 100)
    EXPECT_FLOAT_EQ(pace->Correction, before);
    Lap(104.0, false);  // invalid lap
    EXPECT_FLOAT_EQ(pace->Correction, before);
    // A miss of 7 % is still inside the 8 % limit, so these laps count, and they push the
    // correction up to its ceiling of 1.06. With the four laps before them they make 11 of the 12
    // slots.
    for (int i = 0; i < 7; ++i) Lap(pace->CurrentSeconds(WeatherSystem{}) * 1.07);
    EXPECT_FLOAT_EQ(pace->Correction, 1.06f);
}

TEST_F(PaceStepFixture, DisturbedLapsChangeNeitherCorrectionNorDebt) {
    Lap(100.0);
    struct Case {
        const char* name;
        std::function<void(RaceCar&)> disturb;
        std::function<void(RaceCar&)> undo;
    };
    // Wall hits and impacts are running counts, so there is nothing to undo; the lateral offset is
    // a state and must be put back, or the car would still be off the road in the next case.
    const Case cases[] = {
        {"wall hit", [](RaceCar& c) { c.wallHits++; }, [](RaceCar&) {}},
        {"impact", [](RaceCar& c) { c.collisions.Count++; }, [](RaceCar&) {}},
        {"off road", [](RaceCar& c) { c.lateral = 20.0f; }, [](RaceCar& c) { c.lateral = 0.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float correction = pace->Correction;
        float debt = pace->cleanTimeDebt;
        float stint = pace->StintSeconds;
        c.disturb(*car);
        // This extra step has to run before undo: Lap steps the schedule only afterwards, when the
        // car is already back on the road.
        pace->Step(*car, 1.0f / 60.0f);
        c.undo(*car);
        // At 103 s the lap is within 8 % of the target, so an undisturbed lap of this length would
        // have moved the correction.
        Lap(103.0);
        EXPECT_FLOAT_EQ(pace->Correction, correction);
        EXPECT_FLOAT_EQ(pace->cleanTimeDebt, debt);
        EXPECT_FLOAT_EQ(pace->StintSeconds, stint);
    }
}

TEST_F(PaceStepFixture, FirstLapDebtCountsFromTheRaceStartAndSpreadsOverTheRemainingLaps) {
    // The first lap began at 4 s (the standing start) and lasted 100 s: the debt is 104 - 100.
    car->progress.lapStartedAt = 4.0;
    Lap(100.0);
    EXPECT_FLOAT_EQ(pace->cleanTimeDebt, 4.0f);
    // Eleven of twelve laps remain, so each has to win back 4 / 11 = 0.364 s.
    EXPECT_NEAR(pace->StintSeconds, 100.0f - 4.0f / 11.0f, 1e-4f);
    // A large debt is spread by at most 4 % of the baseline per lap.
    Lap(160.0);
    EXPECT_FLOAT_EQ(pace->Correction, 1.0f);  // 160 s is far outside 8 %
    // Sixty more seconds over the ten laps left would ask for more than 6 s a lap; the limit of 4
    // s leaves 96.
    EXPECT_NEAR(pace->StintSeconds, 96.0f, 1e-4f);
}

TEST_F(PaceStepFixture, RainyLapsFeedTheCorrectionAgainstTheRainTargetButNotTheDebt) {
    Lap(100.0);
    float debt = pace->cleanTimeDebt;
    race->weather.IsRaining = true;
    // The rain is stepped once within the lap before Lap completes it, so the schedule has seen a
    // wet lap by then.
    pace->Step(*car, 1.0f / 60.0f);
    Lap(104.0);
    // Against 100 + 2 s of rain allowance: 1 + 0.5 x (104/102 - 1).
    EXPECT_NEAR(pace->Correction, 1.0f + 0.5f * (104.0f / 102.0f - 1.0f), 1e-5f);
    EXPECT_FLOAT_EQ(pace->cleanTimeDebt, debt);
}

TEST_F(PaceStepFixture, PlannedPitVisitExcludesTimeAndMarksTheLap) {
    Lap(100.0);
    // The flag is set by hand and no visit is driven; the schedule reacts to the plan alone.
    AIOf(*car).aiPit.planned = true;
    // Sixty steps of 1/60 s add up to the one second expected below.
    for (int i = 0; i < 60; ++i) pace->Step(*car, 1.0f / 60.0f);
    EXPECT_NEAR(pace->excludedSeconds, 1.0f, 1e-4f);
    Lap(103.0);
    // The 103 s lap would have moved the correction on its own; the planned visit keeps it out.
    EXPECT_FLOAT_EQ(pace->Correction, 1.0f);
    EXPECT_TRUE(pace->interrupted);  // a lap begun with a visit planned starts out disturbed
    EXPECT_FLOAT_EQ(pace->excludedSeconds, 0.0f);
    AIOf(*car).aiPit.planned = false;
}

TEST_F(PaceStepFixture, ScheduleDeficitComparesTheLapClockWithTheExpectedShare) {
    EXPECT_FLOAT_EQ(AIDriverPace::ExpectedFraction(*circuit, 0.0f), 0.0f);
    EXPECT_NEAR(AIDriverPace::ExpectedFraction(*circuit, circuit->Length() - 0.01f), 1.0f, 1e-4f);
    // A distance beyond the lap length wraps round, so 100 m into the next lap counts as 100 m.
    EXPECT_NEAR(AIDriverPace::ExpectedFraction(*circuit, circuit->Length() + 100.0f),
                AIDriverPace::ExpectedFraction(*circuit, 100.0f), 1e-6f);
    Lap(100.0);
    // The lap clock is previousTime minus lapStartedAt, which makes it 30 s here while the car
    // still stands at 100 m.
    car->progress.previousTime = static_cast<float>(car->progress.lapStartedAt) + 30.0f;
    pace->Step(*car, 1.0f / 60.0f);
    // The deficit is the time used less the share of the target lap that the distance so far
    // should have taken; a positive value means the car is late.
    float expected = 30.0f - pace->CurrentSeconds(WeatherSystem{}) * AIDriverPace::ExpectedFraction(*circuit, car->distance);
    EXPECT_NEAR(pace->ScheduleDeficit, expected, 1e-3f);
    EXPECT_GT(pace->ScheduleDeficit, 20.0f);
}

}  // namespace
}  // namespace KagiroRacing::Testing
