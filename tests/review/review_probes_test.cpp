/*
 * Checks the arithmetic and text of the motion, corner and watchdog probes by calling their
 * functions with fixed values; no frame loop runs. Where a component is needed, it is added to an
 * object in a local scene and its method is called by hand with made-up times. Some tests change
 * state that belongs to the whole process: the locale, a static tick counter, the log's quiet flag
 * and the quit request. The locale, the quiet flag and the quit request are set back at the end of
 * their tests, because later tests in the same process would see them.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <locale>
#include <string>
#include <vector>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "review/corner_review_probe.h"
#include "review/harness_text.h"
#include "review/harness_watchdog.h"
#include "review/motion_review_probe.h"

namespace KagiroRacing {
namespace {

// Once sorted, index i holds i + 1, so an expected percentile shows directly which index was
// picked.
std::vector<double> Hundred() {
    std::vector<double> values;
    for (int i = 100; i >= 1; --i) values.push_back(i);  // unsorted on purpose
    return values;
}

TEST(MotionReviewPercentile, EmptySingleAndHundredValues) {
    // The index is floor((n - 1) x p). An empty list has no index and gives the text "n/a"; a
    // single value gives index 0 for every p; p = 1 gives the last index, 99 of 100 values, and
    // not one past it.
    EXPECT_EQ(MotionReviewProbe::Percentile({}, 0.5), "n/a");
    for (double p : {0.0, 0.5, 0.95, 0.99, 1.0}) EXPECT_EQ(MotionReviewProbe::Percentile({5.0}, p), "5.000");
    EXPECT_EQ(MotionReviewProbe::Percentile(Hundred(), 0.99), "99.000");  // index 98 of 1..100
    EXPECT_EQ(MotionReviewProbe::Percentile(Hundred(), 0.5), "50.000");  // floor(49.5) = 49
    EXPECT_EQ(MotionReviewProbe::Percentile(Hundred(), 1.0), "100.000");
}

// A process locale with a decimal comma: the stream locale always, the C locale where one is installed.
struct DecimalComma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(MotionReviewPercentile, TextIgnoresACommaDecimalLocale) {
    // Copied into a string because later setlocale calls may overwrite the storage behind the
    // returned pointer.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // The new locale owns the facet and deletes it, so there is no matching delete here. A locale
    // built from a facet has no name, which is why the C locale is set separately on the next
    // line.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
    // setlocale returns null and changes nothing when a locale is not installed. If both are
    // absent, only the stream locale has the comma.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    EXPECT_EQ(MotionReviewProbe::F(-1.0), "-1.000");
    EXPECT_EQ(MotionReviewProbe::F(12.3456), "12.346");
    EXPECT_EQ(MotionReviewProbe::Percentile({2.5, 1.25}, 0.0), "1.250");
    EXPECT_EQ(HarnessText::Number(0.5f), "0.5");
    std::locale::global(previous);
    std::setlocale(LC_ALL, before.c_str());
}

TEST(MotionReviewInput, ReplayTableByPhaseAndTime) {
    struct Case {
        int phase;
        float t;
        float throttle, brake, steering;
        bool reverse;
    };
    // Phases 1 and 4 switch from throttle to full brake with reverse held at t = 2, and 1.99 and
    // 2.0 pin that edge, while phase 0 keeps its throttle at t = 3. Phases 2 and 5 steer to the
    // negative side and 3 to the positive: at t = 0.5 the expected size is 0.18 x sin(1), about
    // 0.151.
    const Case cases[] = {
        {0, 3.0f, 0.4f, 0.0f, 0.0f, false},
        {1, 1.99f, 0.4f, 0.0f, 0.0f, false},
        {1, 2.0f, 0.0f, 1.0f, 0.0f, true},
        {4, 1.0f, 0.4f, 0.0f, 0.0f, false},
        {4, 5.0f, 0.0f, 1.0f, 0.0f, true},
        {2, 0.5f, 0.35f, 0.0f, -0.18f * std::sin(1.0f), false},
        {5, 0.5f, 0.35f, 0.0f, -0.18f * std::sin(1.0f), false},
        {3, 0.5f, 0.35f, 0.0f, 0.18f * std::sin(1.0f), false},
    };
    for (const Case& c : cases) {
        const MotionReviewProbe::Controls controls = MotionReviewProbe::Input(c.phase, c.t);
        SCOPED_TRACE("phase " + std::to_string(c.phase) + " t " + std::to_string(c.t));
        EXPECT_FLOAT_EQ(controls.throttle, c.throttle);
        EXPECT_FLOAT_EQ(controls.brake, c.brake);
        EXPECT_FLOAT_EQ(controls.steering, c.steering);
        EXPECT_EQ(controls.reverseHeld, c.reverse);
    }
}

TEST(MotionReviewTable, CsvRowAndHeader) {
    // Each field gets a value of its own where it can, so swapped columns show up in the row. The
    // order here is not the order of the columns: walls is set early but printed twelfth. gc and
    // walls print as whole numbers, while alloc and the other measurements get three decimals, so
    // a -1 appears as "-1" or "-1.000".
    MotionReviewProbe::Sample s;
    s.phase = 2;
    s.gc = -1;
    s.walls = 3;
    s.elapsed = 1.5;
    s.frame = 16.6667;
    s.sim = 0.25;
    s.alloc = -1;
    s.batches = 120;
    s.draws = 130;
    s.main = -1;
    s.speed = 31.9;
    s.steer = -0.125;
    s.x = -12.5;
    s.z = 400.0004;
    EXPECT_EQ(MotionReviewProbe::CsvRow(s),
              "left-turn,1.500,16.667,0.250,-1.000,-1,120.000,130.000,-1.000,31.900,-0.125,3,-12.500,400.000");
    // The names must stay in the same order as the values CsvRow writes, since nothing else ties
    // the two together.
    EXPECT_EQ(std::string(MotionReviewProbe::CsvHeader()),
              "phase,elapsed,frameMs,simulationMs,allocatedBytes,gcCollections,batches,drawCalls,mainThreadMs,"
              "speed,steer,wallHits,positionX,positionZ");
}

TEST(MotionReviewFolder, WordAfterTheSwitchOrTheDataFolder) {
    const std::string data = "/tmp/kagiro-data";
    EXPECT_EQ(MotionReviewProbe::OutputFolder({"kagiro", "-review-motion"}, data), "/tmp/kagiro-data/motion-review");
    EXPECT_EQ(MotionReviewProbe::OutputFolder({"kagiro", "-review-motion", "/tmp/out"}, data), "/tmp/out");
    // Any word is the folder, even one that looks like a switch.
    EXPECT_EQ(MotionReviewProbe::OutputFolder({"kagiro", "-review-motion", "-headless"}, data),
              (std::filesystem::current_path() / "-headless").string());
}

// Measured frames start after the warm-up; the sample table stops at its size, the phase lists do not.
TEST(MotionReviewMeasure, WarmUpAndSampleLimit) {
    engine::Scene scene;
    MotionReviewProbe* probe = scene.CreateObject("Probe")->AddComponent<MotionReviewProbe>();
    probe->phase = 0;
    // 31 calls at t = 0.0 to 3.0; those from i = 15 on are measured, which makes 16. The second
    // argument is a frame time in seconds and is stored in milliseconds.
    for (int i = 0; i <= 30; ++i) probe->Measure(i * 0.1, 1.0f / 60.0f);
    EXPECT_EQ(probe->frameMs.size(), 16u);  // t = 1.5 .. 3.0
    EXPECT_EQ(probe->sampleCount, 16);
    EXPECT_NEAR(probe->samples[0].elapsed, 1.5, 1e-9);
    EXPECT_NEAR(probe->frameMs[0], 1000.0 / 60.0, 1e-3);
    MotionReviewProbe::SimulationTicks = MotionReviewProbe::TicksPerSecond / 500;  // 2 ms of race steps
    // Measure converts the ticks gathered since the last frame to milliseconds and sets the
    // counter to zero; without that, the next frame would count the same steps again.
    probe->Measure(2.0, 0.02f);
    EXPECT_NEAR(probe->simMs.back(), 2.0, 1e-9);
    EXPECT_EQ(MotionReviewProbe::SimulationTicks, 0);
    // 17 frames are measured before this loop. The fixed table stops at MaxSamples, while the list
    // takes all MaxSamples + 10 further frames.
    for (int i = 0; i < MotionReviewProbe::MaxSamples + 10; ++i) probe->Measure(2.0, 0.02f);
    EXPECT_EQ(probe->sampleCount, MotionReviewProbe::MaxSamples);
    EXPECT_EQ(probe->frameMs.size(), static_cast<size_t>(17 + MotionReviewProbe::MaxSamples + 10));
}

TEST(CornerReviewP, EmptySingleAndHundredValues) {
    // Unlike Percentile, this returns a number, so an empty list is marked by -1.
    EXPECT_EQ(CornerReviewProbe::P({}, 0.5f), -1.0f);
    EXPECT_EQ(CornerReviewProbe::P({7.5f}, 0.99f), 7.5f);
    std::vector<float> values;
    for (int i = 100; i >= 1; --i) values.push_back(static_cast<float>(i));
    EXPECT_EQ(CornerReviewProbe::P(values, 0.99f), 99.0f);  // 99 x 0.99 = 98.01 in single precision
    EXPECT_EQ(CornerReviewProbe::P(values, 0.5f), 50.0f);
}

TEST(CornerReviewSweep, PlacementKeepsTheSpacingAcrossTheLine) {
    EXPECT_FLOAT_EQ(CornerReviewProbe::SweepDistance(1.0f, 2), 126.0f);
    EXPECT_FLOAT_EQ(CornerReviewProbe::SweepDistance(0.0f, 0), 0.0f);
    EXPECT_FLOAT_EQ(CornerReviewProbe::Wrap(126.0f, 5891.0f), 126.0f);
    // A distance before the line gains one lap, -12 + 5891 = 5879; one past the end loses a lap,
    // 5921 - 5891 = 30.
    EXPECT_FLOAT_EQ(CornerReviewProbe::Wrap(-12.0f, 5891.0f), 5879.0f);
    EXPECT_FLOAT_EQ(CornerReviewProbe::Wrap(5891.0f + 30.0f, 5891.0f), 30.0f);
}

TEST(HarnessWatchdog, EndsAnOpenRunWithItsOwnExitCode) {
    EXPECT_TRUE(HarnessWatchdog::HarnessRequested({"kagiro", "-review-motion"}));
    EXPECT_TRUE(HarnessWatchdog::HarnessRequested({"kagiro", "-verify-run", "-pit", "1"}));
    EXPECT_FALSE(HarnessWatchdog::HarnessRequested({"kagiro", "-demo", "-track", "monza"}));
    EXPECT_EQ(HarnessWatchdog::Limit({"kagiro", "-harness-timeout", "42"}), 42.0);
    // Text that is not a number falls back to the default limit, as a missing switch does.
    EXPECT_EQ(HarnessWatchdog::Limit({"kagiro", "-harness-timeout", "soon"}), HarnessWatchdog::DefaultLimit);
    EXPECT_EQ(HarnessWatchdog::Limit({"kagiro"}), HarnessWatchdog::DefaultLimit);

    engine::Log::SetQuiet(true);
    engine::Scene scene;
    HarnessWatchdog* watchdog = scene.CreateObject("Watchdog")->AddComponent<HarnessWatchdog>();
    watchdog->limit = 10.0;
    EXPECT_FALSE(watchdog->Expired(9.5));
    EXPECT_FALSE(engine::App::IsQuitting());
    // The first call past the limit of 10 requests the quit and sets the exit code. The call at
    // 11.0 returns false although it is later still, so one run expires a single time.
    EXPECT_TRUE(watchdog->Expired(10.5));
    EXPECT_TRUE(engine::App::IsQuitting());
    EXPECT_EQ(engine::App::ExitCode(), HarnessWatchdog::TimeoutExitCode);
    EXPECT_FALSE(watchdog->Expired(11.0));  // once
    // The quit request belongs to the process, so it is withdrawn before other tests run.
    engine::App::CancelQuit();
    engine::Log::SetQuiet(false);
}

}  // namespace
}  // namespace KagiroRacing
