// Five-lap races of eight cars from a fixed seed, compared with recorded results to the last bit.
// Set KAGIRO_RECORD_GOLDEN=1 to write the recorded files anew (only when a result is meant to change).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "race/race_car.h"
#include "tests/session/session_fixture.h"

namespace KagiroRacing::Testing {
namespace {

// FNV-1a over the bit patterns of a car's final state.
class StateHash {
public:
    void Add(uint64_t bits) {
        for (int i = 0; i < 8; ++i) {
            value ^= (bits >> (8 * i)) & 0xff;
            value *= 1099511628211ull;
        }
    }
    void Add(float v) { Add(static_cast<uint64_t>(std::bit_cast<uint32_t>(v))); }
    void Add(double v) { Add(std::bit_cast<uint64_t>(v)); }
    void Add(int v) { Add(static_cast<uint64_t>(static_cast<int64_t>(v))); }
    void Add(bool v) { Add(static_cast<uint64_t>(v)); }
    void Add(const engine::Vector3& v) {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
    uint64_t value = 1469598103934665603ull;
};

std::string Hex(uint64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(v));
    return buffer;
}

std::string Exact(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%a", v);
    return buffer;
}

uint64_t FinalState(const RaceCar& car) {
    StateHash h;
    h.Add(car.position);
    h.Add(car.yaw);
    h.Add(car.speed);
    h.Add(car.steer);
    h.Add(car.throttle);
    h.Add(car.brake);
    h.Add(car.distance);
    h.Add(car.lateral);
    h.Add(car.driftVelocity);
    h.Add(car.finishTime);
    h.Add(car.finishSeconds);
    h.Add(car.finalRank);
    h.Add(car.GridSlot);
    h.Add(car.progress.laps);
    h.Add(car.progress.nextGate);
    h.Add(car.progress.completedDistance);
    h.Add(car.progress.finished);
    for (double d : car.progress.lapDurations) h.Add(d);
    for (float t : car.progress.lapTimes) h.Add(t);
    for (bool v : car.progress.validLaps) h.Add(v);
    h.Add(car.tyres.DistanceMeters);
    h.Add(car.tyres.WearLoss);
    h.Add(car.tyres.BrakeLoss);
    h.Add(car.tyres.Installation);
    h.Add(static_cast<int>(car.tyres.Kind));
    h.Add(static_cast<int>(car.damage.Grade));
    h.Add(car.damage.Factor);
    h.Add(car.damage.ProgressiveLoss);
    h.Add(car.damage.Hits);
    h.Add(car.crush.Front);
    h.Add(car.crush.Rear);
    h.Add(car.crush.Left);
    h.Add(car.crush.Right);
    h.Add(static_cast<int>(car.pit.Phase));
    h.Add(car.pit.Completed);
    h.Add(car.pit.TyreChanges);
    h.Add(car.pit.Repairs);
    h.Add(car.aiPace);
    h.Add(car.aiPerformance);
    h.Add(car.aiLane);
    h.Add(car.MaxObservedSpeed);
    h.Add(car.wallHits);
    h.Add(car.resets);
    h.Add(car.stuck);
    h.Add(car.retired);
    h.Add(car.retiredAt);
    h.Add(car.lostWheels);
    h.Add(car.ImpactHeight);
    h.Add(car.VerticalSpeed);
    h.Add(car.inPitLane);
    return h.value;
}

class GoldenRaceTest : public SessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GoldenRaceTest, FiveLapsMatchTheRecordedRace) {
    const std::string track = GetParam();
    StartSession({"-track", track, "-laps", "5", "-mode", "race", "-race-seed", "7"});
    game->session.demo = true;
    game->session.BeginPreparedRace();
    ASSERT_EQ(game->session.state, RaceState::Countdown);
    // The frame clock: 0.1 s a frame (the cap), so six steps a frame once racing.
    for (int frame = 0; frame < 20 * 60 * 10 && game->session.state != RaceState::Finished; ++frame)
        game->session.AdvanceClock(0.1f);
    ASSERT_EQ(game->session.state, RaceState::Finished);

    std::ostringstream out;
    out << "track=" << track << " raceTime=" << Exact(game->session.raceTime) << " precise=" << Exact(game->session.preciseTime)
        << "\n";
    for (RaceCar* car : game->session.Ranked()) {
        out << "car=" << car->id << " team=" << car->team << " slot=" << car->GridSlot
            << " laps=" << car->progress.laps << " finish=" << Exact(car->finishSeconds)
            << " retired=" << car->retired << " rank=" << car->finalRank << " lapTimes=";
        for (float t : car->progress.lapTimes) out << Exact(t) << ",";
        out << " state=" << Hex(FinalState(*car)) << "\n";
    }
    const std::string result = out.str();

    const std::string path = std::string(KAGIRO_GOLDEN_DIR) + "/" + track + ".txt";
    if (std::getenv("KAGIRO_RECORD_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << result;
        GTEST_SKIP() << "recorded " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no recorded race at " << path;
    std::stringstream recorded;
    recorded << in.rdbuf();
    EXPECT_EQ(result, recorded.str());
}

INSTANTIATE_TEST_SUITE_P(Circuits, GoldenRaceTest,
                         ::testing::Values("kagiro", "silverstone", "monaco", "monza", "spa", "interlagos"));

}  // namespace
}  // namespace KagiroRacing::Testing
