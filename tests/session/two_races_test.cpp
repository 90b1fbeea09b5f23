// Two races in one process share no state: run side by side, step by step, each gives exactly what
// it gives alone.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "race/race_car.h"
#include "race/race_context.h"
#include "session_fixture.h"

namespace KagiroRacing::Testing {
namespace {

// A five-lap race of the demo car and seven AI cars from a seed on one circuit, on its own session.
class SeededRace {
public:
    SeededRace(const std::string& track, uint64_t seed) : session(std::make_unique<RaceSession>(drivers)) {
        session->setup.trackId = track;
        session->setup.laps = 5;
        session->SetDemo(true);
        session->SetRaceSeed(seed);
        session->BeginRace();
    }
    void Frame() { session->AdvanceClock(0.1f); }

    // Every car's pose, speed and laps as bits, and the weather.
    std::vector<uint32_t> State() const {
        std::vector<uint32_t> bits;
        auto add = [&](float v) { bits.push_back(std::bit_cast<uint32_t>(v)); };
        for (const auto& car : session->cars) {
            add(car->position.x);
            add(car->position.y);
            add(car->position.z);
            add(car->yaw);
            add(car->speed);
            add(car->distance);
            bits.push_back(static_cast<uint32_t>(car->progress.laps));
        }
        add(session->context->weather.Wetness);
        add(session->raceTime);
        return bits;
    }

    AIField drivers;
    std::unique_ptr<RaceSession> session;
};

class TwoRacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto data = std::filesystem::temp_directory_path() / "kagiro-session-tests";
        engine::App::Init(std::vector<std::string>{"kagiro", "-headless", "-data-dir", data.string()});
        engine::Log::SetQuiet(true);
    }
    void TearDown() override { engine::Log::SetQuiet(false); }
};

TEST_F(TwoRacesTest, InterleavedRacesOnTwoCircuitsMatchEachAlone) {
    constexpr int Frames = 600;  // a minute of racing after the countdown, six steps a frame
    const struct {
        const char* track;
        uint64_t seed;
    } races[] = {{"kagiro", 11}, {"monaco", 29}};

    std::vector<std::vector<uint32_t>> alone;
    for (const auto& r : races) {
        SeededRace race(r.track, r.seed);
        for (int frame = 0; frame < Frames; ++frame) race.Frame();
        alone.push_back(race.State());
    }

    SeededRace a(races[0].track, races[0].seed);
    SeededRace b(races[1].track, races[1].seed);
    // Monaco's rain and rules differ from kagiro's; each step of one race runs between two of the other.
    for (int frame = 0; frame < Frames; ++frame) {
        a.Frame();
        b.Frame();
    }
    ASSERT_EQ(a.session->state, RaceState::Racing);
    ASSERT_EQ(b.session->state, RaceState::Racing);
    EXPECT_EQ(a.State(), alone[0]);
    EXPECT_EQ(b.State(), alone[1]);
    EXPECT_NE(alone[0], alone[1]);
}

}  // namespace
}  // namespace KagiroRacing::Testing
