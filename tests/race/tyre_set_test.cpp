/*
 * Checks how a tyre set turns distance, weather and hard braking into a performance index. The
 * expected index is the starting value of the compound less WearLoss from AddDistance and
 * BrakeLoss from AddBraking. Install starts a new set with both cleared, and ImportOnline
 * overwrites the set from a received state. Distances are in metres, with a kagiro lap of 5807 as
 * the unit for wear.
 */
#include "race/tyre_set.h"

#include <gtest/gtest.h>

#include "race/online_car_state.h"
#include "track/track_catalog.h"
#include "race/tyre_config.h"
#include "race/weather_system.h"

namespace KagiroRacing {
namespace {

constexpr float L = 5807.0f;

// Tyre sets follow the default catalog entry, kagiro.
class TyreSetTest : public ::testing::Test {};

TEST_F(TyreSetTest, WearByDistance) {
    // Soft starts at 1.1 and loses 0.05 a dry lap, so 20 laps leave 0.1 and 22 leave 0; in rain
    // the lap costs 0.055. Wet starts at 1.01 and reverses this: 0.001 a lap in rain, 0.01 on a
    // dry track.
    struct Case {
        TyreKind kind;
        float laps;
        bool raining;
        float index;
    } cases[] = {
        {TyreKind::Soft, 0, false, 1.1f},        {TyreKind::Medium, 1, false, 1.04f},
        {TyreKind::Soft, 20, false, 0.1f},       {TyreKind::Soft, 22, false, -0.0f},
        {TyreKind::Soft, 1, true, 1.045f},       {TyreKind::Hard, 2, true, 1.0f},
        {TyreKind::Wet, 1, true, 1.009f},        {TyreKind::Wet, 1, false, 1.0f},
        {TyreKind::Medium, 0.5f, true, 1.0525f},
    };
    // One lap is 58 pieces of 100 m and a last one of 7 m. The loop stops 1 mm short of the target
    // so that float rounding in c.laps * L cannot add a sliver of a piece.
    for (const auto& c : cases) {
        TyreSet tyres;
        tyres.Install(c.kind);
        // In 100 m pieces, like the per-step straight-line distance of the car step.
        for (float d = 0; d < c.laps * L - 1e-3f; d += 100.0f)
            tyres.AddDistance(std::min(100.0f, c.laps * L - d), c.raining);
        EXPECT_NEAR(tyres.Index(), c.index, 1e-4f) << static_cast<int>(c.kind) << " laps " << c.laps;
        EXPECT_NEAR(tyres.EquivalentLaps(), c.laps, 1e-5);
    }
    TyreSet soft;
    soft.Install(TyreKind::Soft);
    soft.AddDistance(23.0f * L, false);
    EXPECT_LT(soft.Index(), 0.0f);  // no lower bound
}

TEST_F(TyreSetTest, NoWearWithoutForwardDistance) {
    TyreSet tyres;
    tyres.AddDistance(0.0f, false);
    tyres.AddDistance(-3.0f, true);
    EXPECT_EQ(tyres.DistanceMeters, 0.0);
    EXPECT_EQ(tyres.WearLoss, 0.0);
}

TEST_F(TyreSetTest, LockUpBrakingLoss) {
    // The expected loss is 0.003 x r per second, where r runs from 0 at 60 % of 91.67 m/s to 1 at
    // full speed. 73.33 is 80 %, so r = 0.5 and one second costs 0.0015; five seconds at r = 1
    // would cost 0.015.
    struct Case {
        float speed;
        bool reverseHeld, braking;
        int steps;
        double loss;
    } cases[] = {
        {55.0f, true, true, 60, 0.0},          // 60 % of top speed
        {73.333336f, true, true, 60, 0.0015},  // r = 0.5 for 1 s
        {91.66667f, true, true, 300, 0.01},    // 0.015 capped at 0.01
        {91.66667f, false, true, 60, 0.0},     // brake key not held
        {91.66667f, true, false, 60, 0.0},     // not braking
        {-91.66667f, true, true, 60, 0.0},     // rolling backwards
    };
    for (const auto& c : cases) {
        TyreSet tyres;
        tyres.Install(TyreKind::Soft);
        for (int i = 0; i < c.steps; ++i) tyres.AddBraking(c.speed, c.reverseHeld, c.braking, 1.0f / 60.0f);
        EXPECT_NEAR(tyres.BrakeLoss, c.loss, 1e-6) << c.speed;
    }
    TyreSet tyres;
    tyres.AddBraking(91.66667f, true, true, 0.0f);
    EXPECT_EQ(tyres.BrakeLoss, 0.0);
}

TEST_F(TyreSetTest, GripAndStopSpeed) {
    TyreSet wet, soft;
    wet.Install(TyreKind::Wet);
    soft.Install(TyreKind::Soft);
    // The wet tyre gives 0.98 for both inputs, while the soft one passes the input through: wet
    // wins at 0.9 and loses at 1.0.
    EXPECT_FLOAT_EQ(wet.Grip(0.9f), 0.98f);
    EXPECT_FLOAT_EQ(soft.Grip(0.9f), 0.9f);
    EXPECT_FLOAT_EQ(wet.Grip(1.0f), 0.98f);
    EXPECT_FLOAT_EQ(soft.Grip(1.0f), 1.0f);

    // The limit is 3 km/h, 0.8333 m/s, inclusive and the same in both directions.
    EXPECT_TRUE(TyreConfig{}.WithinStopSpeed(3.0f / 3.6f));
    EXPECT_TRUE(TyreConfig{}.WithinStopSpeed(-0.83333f));
    EXPECT_FALSE(TyreConfig{}.WithinStopSpeed(0.8334f));
    EXPECT_FALSE(TyreConfig{}.WithinStopSpeed(4.0f / 3.6f));
}

TEST_F(TyreSetTest, InstallCountsSetsAndRestoresTheIndex) {
    TyreSet tyres;
    EXPECT_EQ(tyres.Kind, TyreKind::Medium);
    for (int i = 0; i < 3; ++i) tyres.Install(TyreKind::Hard);
    tyres.AddDistance(2.0f * L, false);
    tyres.AddBraking(91.66667f, true, true, 1.0f);
    tyres.Install(TyreKind::Soft);
    // Three Hard and one Soft: repeating a compound counts, the Medium of a new object does not.
    EXPECT_EQ(tyres.Installation, 4);
    EXPECT_FLOAT_EQ(tyres.Index(), 1.1f);
    EXPECT_EQ(tyres.DistanceMeters, 0.0);
    EXPECT_EQ(tyres.BrakeLoss, 0.0);
}

TEST_F(TyreSetTest, LabelsAndColours) {
    EXPECT_EQ(TyreConfig::Label(TyreKind::Soft), "软胎");
    EXPECT_EQ(TyreConfig::Label(TyreKind::Medium), "中胎");
    EXPECT_EQ(TyreConfig::Label(TyreKind::Hard), "硬胎");
    EXPECT_EQ(TyreConfig::Label(TyreKind::Wet), "雨胎");
    EXPECT_EQ(TyreConfig::Colour(TyreKind::Soft), engine::Color(1, 0.22f, 0.24f, 1));
    EXPECT_EQ(TyreConfig::Colour(TyreKind::Wet), engine::Color(0.18f, 0.6f, 1, 1));
    EXPECT_EQ(TyreConfig::Colour(static_cast<TyreKind>(9)), engine::Color::White());
}

TEST_F(TyreSetTest, ImportOnlineRejectsUnknownCompounds) {
    TyreSet tyres;
    tyres.Install(TyreKind::Hard);
    OnlineCarState s;
    s.tyre = 3;
    s.tyreDistance = 1200.0;
    s.tyreWear = 0.02;
    s.brakeLoss = 0.004;
    s.installation = 2;
    tyres.ImportOnline(s);
    EXPECT_EQ(tyres.Kind, TyreKind::Wet);
    EXPECT_EQ(tyres.DistanceMeters, 1200.0);
    EXPECT_EQ(tyres.Installation, 2);
    // Starting value 1.01, less 0.02 wear and 0.004 braking, gives 0.986.
    EXPECT_NEAR(tyres.Index(), 1.01f - 0.024f, 1e-6f);
    // 4 is the first number past Wet's 3; the compound already fitted has to stay.
    for (int bad : {4, -1, 1000}) {
        s.tyre = bad;
        tyres.ImportOnline(s);
        EXPECT_EQ(tyres.Kind, TyreKind::Wet) << bad;
        EXPECT_TRUE(std::isfinite(tyres.Index()));
    }
}

}  // namespace
}  // namespace KagiroRacing
