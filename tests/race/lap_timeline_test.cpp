#include <gtest/gtest.h>

#include <cmath>

#include "race/race_timeline.h"
#include "track/track_catalog.h"

// Splits every 5807 / 128 = 45.367 m on the kagiro circuit.
namespace KagiroRacing {
namespace {

using Runner = RaceTimeline::Runner;

// Records a car driving from `from` to `to` metres at a steady speed between two race times.
void DriveSteady(RaceTimeline& timeline, float from, float to, double startTime, double endTime, int steps) {
    for (int i = 1; i <= steps; ++i) {
        const double f = static_cast<double>(i) / steps;
        timeline.Record(static_cast<float>(from + (to - from) * f), startTime + (endTime - startTime) * f);
    }
}

class RaceTimelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        leaderTimeline.Reset(-50.0f);
        DriveSteady(leaderTimeline, -50.0f, 2000.0f, 0.0, 41.0, 2460);  // 50 m/s from the grid
        leader.timeline = &leaderTimeline;
        leader.classificationDistance = 2000.0f;
        car.timeline = &carTimeline;
    }
    RaceTimeline leaderTimeline, carTimeline;
    Runner leader, car;
};

TEST_F(RaceTimelineTest, SplitsHoldInterpolatedCrossingTimes) {
    const float s = leaderTimeline.Spacing();
    EXPECT_FLOAT_EQ(s, 5807.0f / 128.0f);
    ASSERT_EQ(leaderTimeline.crossings.size(), static_cast<size_t>(std::floor(2000.0f / s)) + 1);
    for (size_t k = 0; k < leaderTimeline.crossings.size(); ++k) {
        EXPECT_NEAR(leaderTimeline.crossings[k], (k * s + 50.0) / 50.0, 1e-4) << k;
    }
    EXPECT_NEAR(leaderTimeline.At(1000.0f), 21.0, 1e-4);
    EXPECT_NEAR(leaderTimeline.At(1990.0f), 40.8, 1e-4);
    EXPECT_NEAR(leaderTimeline.At(1998.0f), 40.96, 1e-4);  // between the last split and the latest record
    EXPECT_TRUE(std::isnan(leaderTimeline.At(2001.0f)));
    EXPECT_TRUE(std::isnan(leaderTimeline.At(-1.0f)));
}

TEST_F(RaceTimelineTest, GapAndLabel) {
    struct Case {
        double time;
        const char* label;
    } cases[] = {{22.5, "+1.5秒"}, {22.04, "+1.0秒"}, {21.0, "+0.0秒"}, {20.0, "+0.0秒"}};
    car.classificationDistance = 1000.0f;
    for (const auto& c : cases) {
        EXPECT_NEAR(RaceTimeline::Gap(car, leader, c.time), std::max(0.0, c.time - 21.0), 1e-4);
        EXPECT_EQ(RaceTimeline::Label(car, leader, c.time), c.label) << c.time;
    }
    EXPECT_EQ(RaceTimeline::Gap(leader, leader, 50.0), 0.0);
    EXPECT_EQ(RaceTimeline::Label(leader, leader, 50.0), "领跑");

    car.classificationDistance = 2500.0f;  // where the leader has not been yet
    EXPECT_TRUE(std::isnan(RaceTimeline::Gap(car, leader, 45.0)));
    EXPECT_EQ(RaceTimeline::Label(car, leader, 45.0), "计时中");

    car.retired = true;
    EXPECT_EQ(RaceTimeline::Label(car, leader, 45.0), "DNF");
    car.retired = false;
    car.networkGap = "+3.2秒";
    EXPECT_EQ(RaceTimeline::Label(car, leader, 45.0), "+3.2秒");

    car.networkGap = {};
    car.finished = leader.finished = true;
    car.finishSeconds = 101.25;
    leader.finishSeconds = 100.0;
    EXPECT_DOUBLE_EQ(RaceTimeline::Gap(car, leader, 999.0), 1.25);
    car.finishSeconds = 99.0;
    EXPECT_DOUBLE_EQ(RaceTimeline::Gap(car, leader, 999.0), 0.0);
}

TEST_F(RaceTimelineTest, RecordSkipsJumpsDiscontinuitiesAndBackwardTime) {
    RaceTimeline t;
    t.Reset(-30.0f);
    t.Record(2.0f, 1.0);  // from the grid across the line: split 0 at 30/32 of the step
    ASSERT_EQ(t.crossings.size(), 1u);
    EXPECT_NEAR(t.crossings[0], 30.0 / 32.0, 1e-6);

    t.Record(100.0f, 2.0);  // a 98 m jump fills nothing
    EXPECT_EQ(t.crossings.size(), 1u);
    EXPECT_FLOAT_EQ(t.previousDistance, 100.0f);
    EXPECT_TRUE(std::isnan(t.At(50.0f)));

    t.Discontinuity();
    t.Record(130.0f, 3.0);  // skipped, but resynchronised
    EXPECT_EQ(t.crossings.size(), 1u);
    EXPECT_FALSE(t.discontinuity);
    t.Record(140.0f, 4.0);  // split 3 at 136.1 m
    ASSERT_EQ(t.crossings.size(), 4u);
    EXPECT_TRUE(std::isnan(t.crossings[1]) && std::isnan(t.crossings[2]));
    EXPECT_NEAR(t.crossings[3], 3.0 + (3 * t.Spacing() - 130.0) / 10.0, 1e-5);

    const double before = t.crossings[3];
    t.Record(170.0f, 3.5);  // time going backwards
    EXPECT_EQ(t.crossings.size(), 4u);
    t.Record(135.0f, 5.0);  // reversing
    t.Record(140.0f, 6.0);  // split 3 again: never overwritten
    EXPECT_EQ(t.crossings[3], before);
}

TEST_F(RaceTimelineTest, ResetClearsTheSplits) {
    leaderTimeline.Reset(-14.0f);
    EXPECT_TRUE(leaderTimeline.crossings.empty());
    EXPECT_FLOAT_EQ(leaderTimeline.previousDistance, -14.0f);
    EXPECT_EQ(leaderTimeline.previousTime, 0.0);
    // A wild distance does not grow the list without bound.
    leaderTimeline.Reset(1e6f);
    leaderTimeline.Record(1e6f + 30.0f, 1.0);
    EXPECT_LE(leaderTimeline.crossings.size(), static_cast<size_t>(128 * 51));
}

}  // namespace
}  // namespace KagiroRacing
