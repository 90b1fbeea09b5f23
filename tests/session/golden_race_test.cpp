// Five-lap races of eight cars from a fixed seed, compared with recorded results to the last bit.
// Set KAGIRO_RECORD_GOLDEN=1 to write the recorded files anew (only when a result is meant to change).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/session/race_record.h"
#include "tests/session/session_fixture.h"

namespace KagiroRacing::Testing {
namespace {

class GoldenRaceTest : public SessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GoldenRaceTest, FiveLapsMatchTheRecordedRace) {
    const std::string track = GetParam();
    StartSession({"-track", track, "-laps", "5", "-mode", "race", "-race-seed", "7"});
    game->session.SetDemo(true);
    game->session.BeginPreparedRace();
    ASSERT_EQ(game->session.state, RaceState::Countdown);
    // The frame clock: 0.1 s a frame (the cap), so six steps a frame once racing.
    for (int frame = 0; frame < 20 * 60 * 10 && game->session.state != RaceState::Finished; ++frame)
        game->session.AdvanceClock(0.1f);
    ASSERT_EQ(game->session.state, RaceState::Finished);

    const std::string result = RaceRecord::Text(track, game->session);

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
