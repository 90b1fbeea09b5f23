#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_pilot.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_step.h"
#include "track/track_catalog.h"

namespace KagiroRacing {
namespace {

struct LapWindow {
    const char* id;
    double minSeconds;
    double maxSeconds;
};

struct LapResult {
    bool finished = false;
    bool retired = false;
    double lapSeconds = 0.0;
    double onRoadShare = 0.0;
    int wallHits = 0;
};

// One car on the simple driver from its grid place over the start line and one full lap.
LapResult DriveOneLap(const Circuit& track) {
    RaceContext race(track);
    RaceCar car(race, 2, 2);
    AIPilot::Attach(car);
    car.Reset(1, TyreKind::Medium, 0);
    std::vector<RaceCar*> cars{&car};
    const float dt = 1.0f / 60.0f;
    PilotInputs pilots;
    StepClock clock;
    double startedAt = -1.0;
    long onRoad = 0;
    long counted = 0;
    LapResult result;
    for (int step = 0; step < 60 * 300 && !car.Done(); ++step) {
        clock.Advance(dt);
        StepField(cars, race, StepPlan::Piloted(pilots), dt, clock);
        if (!car.progress.started) continue;
        if (startedAt < 0.0) startedAt = car.progress.lapStartedAt;
        counted++;
        if (std::fabs(car.lateral) <= track.HalfWidth()) onRoad++;
    }
    result.finished = car.progress.finished;
    result.retired = car.retired;
    result.lapSeconds = car.finishSeconds - startedAt;
    result.onRoadShare = counted > 0 ? static_cast<double>(onRoad) / static_cast<double>(counted) : 0.0;
    result.wallHits = car.wallHits;
    return result;
}

class FullLap : public ::testing::TestWithParam<LapWindow> {};

TEST_P(FullLap, SimpleDriverCompletesALapOnTheRoad) {
    const LapWindow& w = GetParam();
    std::unique_ptr<Circuit> track = Circuit::Load(w.id);
    ASSERT_NE(track, nullptr) << "centre-line asset " << w.id;
    ASSERT_EQ(track->Definition().Id, w.id);
    LapResult r = DriveOneLap(*track);
    std::printf("%s: lap %.2f s, on road %.1f %%, wall hits %d\n", w.id, r.lapSeconds, r.onRoadShare * 100.0,
                r.wallHits);
    ASSERT_TRUE(r.finished) << w.id;
    EXPECT_FALSE(r.retired) << w.id;
    // The simple rule enters tight corners a few m/s over the line's speed and runs wide at the
    // slowest hairpins (measured: 93 % on monaco and interlagos, 96..100 % elsewhere).
    EXPECT_GE(r.onRoadShare, 0.9) << w.id;
    EXPECT_GE(r.lapSeconds, w.minSeconds) << w.id;
    EXPECT_LE(r.lapSeconds, w.maxSeconds) << w.id;
}

// Lower bound: the lap length at the top speed; upper bound: 1.4 x the slowest AI lap target of the
// circuit (measured laps: kagiro 115 s, silverstone 113, monaco 86, monza 95, spa 129, interlagos 90).
INSTANTIATE_TEST_SUITE_P(
    SixCircuits, FullLap,
    ::testing::Values(LapWindow{"kagiro", 63.4, 168.0}, LapWindow{"silverstone", 64.3, 160.8},
                      LapWindow{"monaco", 36.4, 134.6}, LapWindow{"monza", 63.2, 193.2},
                      LapWindow{"spa", 76.4, 235.2}, LapWindow{"interlagos", 47.0, 176.4}),
    [](const ::testing::TestParamInfo<LapWindow>& info) { return std::string(info.param.id); });

}  // namespace
}  // namespace KagiroRacing
