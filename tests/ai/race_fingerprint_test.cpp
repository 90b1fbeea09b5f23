// Eight seeded AI cars after 7,200 steps on every circuit: positions, speeds and laps to the last bit,
// compared with recorded files. Set KAGIRO_RECORD_FINGERPRINT=1 to write the files anew (only when a
// result is meant to change).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/ai/race_harness.h"

namespace KagiroRacing::Testing {
namespace {

// Prints the float in hexadecimal notation, which represents its binary value exactly, so two
// different finite values cannot round to the same text. For example, 1.5 becomes 0x1.8p+0.
std::string Exact(float v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%a", static_cast<double>(v));
    return buffer;
}

// The header holds the race-wide values and each car then adds one line in id order, so a mismatch
// shows which car differs. Changing a field, its order or a separator changes the text and makes
// the recorded files stale.
std::string Fingerprint(const RaceHarness& race) {
    std::ostringstream out;
    out << "track=" << race.circuit.Definition().Id << " time=" << Exact(race.clock.raceTime)
        << " contacts=" << race.contacts << "\n";
    for (const RaceCar* car : race.cars) {
        out << "car=" << car->id << " slot=" << car->GridSlot << " laps=" << car->progress.laps
            << " position=" << Exact(car->position.x) << "," << Exact(car->position.y) << ","
            << Exact(car->position.z) << " yaw=" << Exact(car->yaw) << " speed=" << Exact(car->speed)
            << " distance=" << Exact(car->distance) << " lateral=" << Exact(car->lateral)
            << " index=" << car->index << " retired=" << car->retired << "\n";
    }
    return out.str();
}

class RaceFingerprint : public ::testing::TestWithParam<const char*> {};

TEST_P(RaceFingerprint, SeededRaceMatchesTheRecordedState) {
    auto circuit = Circuit::Load(GetParam());
    ASSERT_TRUE(circuit) << "no centre-line asset for " << GetParam();
    RaceHarness race(*circuit, 5, 2026);
    // Exactly 7200 steps of 1/60 s, 120 s of race time. Step is used rather than Run, which could
    // stop early once cars finish.
    for (int step = 0; step < 7200; ++step) race.Step();
    const std::string result = Fingerprint(race);

    const std::string path = std::string(KAGIRO_FINGERPRINT_DIR) + "/" + GetParam() + ".txt";
    // Only the presence of the variable counts, not its value. A recording run ends as skipped, so
    // it cannot pass as a comparison.
    if (std::getenv("KAGIRO_RECORD_FINGERPRINT") != nullptr) {
        std::ofstream(path, std::ios::binary) << result;
        GTEST_SKIP() << "recorded " << path;
    }
    // Binary mode here and when writing keeps line endings untranslated, so the texts compare byte
    // for byte.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no recorded fingerprint at " << path;
    std::stringstream recorded;
    recorded << in.rdbuf();
    EXPECT_EQ(result, recorded.str());
}

INSTANTIATE_TEST_SUITE_P(Circuits, RaceFingerprint,
                         ::testing::Values("kagiro", "silverstone", "monaco", "monza", "spa", "interlagos"));

}  // namespace
}  // namespace KagiroRacing::Testing
