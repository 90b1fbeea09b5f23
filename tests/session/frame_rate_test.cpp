// A seeded race drawn at different frame rates: the fixed step holds the whole race (the crew's walks
// included) and the frames only draw, so every drawing gives the recorded race to the last bit.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ai/ai_pilot.h"
#include "tests/session/race_record.h"
#include "tests/session/session_fixture.h"

namespace KagiroRacing::Testing {
namespace {

struct Drawing {
    const char* track;
    int framesPerSecond;
    // Race steps a clock slice runs (the harnesses' fast-forward).
    int burst;
};

class BurstHarness : public SessionHarness {
public:
    explicit BurstHarness(int steps) : steps(steps) {}
    int BurstLength(const RaceSession&) const override { return steps; }

private:
    int steps;
};

class FrameRateTest : public SessionTest, public ::testing::WithParamInterface<Drawing> {};

TEST_P(FrameRateTest, EveryDrawingGivesTheRecordedRace) {
    const Drawing drawing = GetParam();
    StartSession({"-track", drawing.track, "-laps", "5", "-mode", "race", "-race-seed", "7"});
    RaceSession& session = game->session;
    BurstHarness burst(drawing.burst);
    session.Attach(session.Listener(), &burst);
    session.SetDemo(true);
    session.BeginPreparedRace();
    ASSERT_EQ(session.state, RaceState::Countdown);
    const float frame = 1.0f / static_cast<float>(drawing.framesPerSecond);
    for (int i = 0; i < 20 * 60 * drawing.framesPerSecond && session.state != RaceState::Finished; ++i)
        scene->Step(frame);
    session.Attach(session.Listener(), &game->harness);
    ASSERT_EQ(session.state, RaceState::Finished);

    // The race had its pit visits, so the crew walked.
    int visits = 0;
    for (RaceCar* car : session.CarList()) visits += AIOf(*car).aiPit.Visits();
    EXPECT_GT(visits, 0);

    std::ifstream in(std::string(KAGIRO_GOLDEN_DIR) + "/" + drawing.track + ".txt", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream recorded;
    recorded << in.rdbuf();
    EXPECT_EQ(RaceRecord::Text(drawing.track, session), recorded.str());
}

std::string DrawingName(const ::testing::TestParamInfo<Drawing>& info) {
    return std::string(info.param.track) + "_" + std::to_string(info.param.framesPerSecond) + "fps_" +
           std::to_string(info.param.burst) + "steps";
}

INSTANTIATE_TEST_SUITE_P(Drawings, FrameRateTest,
                         ::testing::Values(Drawing{"kagiro", 30, 1}, Drawing{"kagiro", 60, 1},
                                           Drawing{"kagiro", 144, 1}, Drawing{"kagiro", 60, 12},
                                           Drawing{"monaco", 30, 1}, Drawing{"monaco", 60, 1},
                                           Drawing{"monaco", 144, 1}, Drawing{"monaco", 60, 12}),
                         DrawingName);

}  // namespace
}  // namespace KagiroRacing::Testing
