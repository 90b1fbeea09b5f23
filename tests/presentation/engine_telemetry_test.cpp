#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "presentation/engine_telemetry.h"

namespace KagiroRacing {
namespace {

constexpr float Step = 1.0f / 60.0f;

// The largest speed in m/s whose km/h (as the model computes it) does not exceed kmh.
float SpeedAt(float kmh) {
    float s = kmh / 3.6f;
    while (std::fabs(s) * 3.6f > kmh) s = std::nextafter(s, 0.0f);
    return s;
}

// Just above kmh.
float SpeedAbove(float kmh) {
    float s = kmh / 3.6f;
    while (std::fabs(s) * 3.6f <= kmh) s = std::nextafter(s, 1000.0f);
    return s;
}

EngineTelemetry InGear(int gear) {
    EngineTelemetry t;
    t.SetGear(gear);
    return t;
}

struct GearCase {
    const char* name;
    int gearBefore;
    float speed;
    int gearAfter;
};

TEST(EngineTelemetryGears, EachStepChangesTheGearByOneAtItsThresholds) {
    const std::vector<GearCase> cases = {
        {"gear 1 holds at exactly 74 km/h", 1, SpeedAt(74.0f), 1},
        {"gear 1 shifts up just above 74 km/h", 1, SpeedAbove(74.0f), 2},
        {"gear 2 holds at 63 km/h", 2, SpeedAt(63.0f), 2},
        {"gear 2 drops below 63 km/h", 2, std::nextafter(SpeedAt(63.0f), 0.0f), 1},
        {"gear 5 up above 242 km/h", 5, SpeedAbove(242.0f), 6},
        {"gear 5 down below 189 km/h", 5, std::nextafter(SpeedAt(189.0f), 0.0f), 4},
        {"one gear at a time: 300 km/h from gear 1", 1, 300.0f / 3.6f, 2},
        {"one gear at a time: standstill in gear 6", 6, 0.0f, 5},
        {"gear 8 never shifts up", 8, 400.0f / 3.6f, 8},
        {"gear 1 never shifts down", 1, 0.0f, 1},
        {"rolling back faster than 0.4 m/s selects reverse", 3, -0.41f, 0},
        {"rolling back at 0.4 m/s keeps the gear box forward", 1, -0.4f, 1},
        {"out of reverse into gear 1", 0, 2.0f, 1},
    };
    for (const GearCase& c : cases) {
        EngineTelemetry t = InGear(c.gearBefore);
        t.Step(c.speed, 0.5f, 0.0f, Step);
        EXPECT_EQ(t.Gear(), c.gearAfter) << c.name;
        const bool changed = c.gearAfter != c.gearBefore;
        EXPECT_FLOAT_EQ(t.shiftRemaining, changed ? 0.11f : 0.0f) << c.name;
        EXPECT_FLOAT_EQ(t.ShiftCut(), changed ? 0.45f : 1.0f) << c.name;
    }
}

TEST(EngineTelemetryGears, AShiftHoldsTheGearFor110Milliseconds) {
    EngineTelemetry t;
    t.Step(SpeedAbove(74.0f), 1.0f, 0.0f, 0.05f);
    ASSERT_EQ(t.Gear(), 2);
    // Far above gear 2's top, but the shift is still in progress.
    t.Step(150.0f / 3.6f, 1.0f, 0.0f, 0.05f);
    EXPECT_EQ(t.Gear(), 2);
    EXPECT_NEAR(t.shiftRemaining, 0.06f, 1e-6f);
    t.Step(150.0f / 3.6f, 1.0f, 0.0f, 0.05f);
    EXPECT_EQ(t.Gear(), 2);
    // The timer runs out at the start of the step: the gear changes again and a new shift starts.
    t.Step(150.0f / 3.6f, 1.0f, 0.0f, 0.05f);
    EXPECT_EQ(t.Gear(), 3);
    EXPECT_FLOAT_EQ(t.shiftRemaining, 0.11f);
}

TEST(EngineTelemetryGears, LeavingReverseWaitsForTheShiftBeforeAnyOtherChange) {
    EngineTelemetry t;
    t.Step(-2.0f, 0.0f, 0.0f, 0.02f);
    ASSERT_EQ(t.Gear(), 0);
    // Forward again within the reverse shift: gear 1 and no check of gear 1's range.
    t.Step(100.0f / 3.6f, 1.0f, 0.0f, 0.02f);
    EXPECT_EQ(t.Gear(), 1);
    EXPECT_FLOAT_EQ(t.shiftRemaining, 0.11f);
    // From reverse with the timer already out, gear 1 is checked in the same step.
    EngineTelemetry late;
    late.Step(-2.0f, 0.0f, 0.0f, 0.02f);
    late.Step(100.0f / 3.6f, 1.0f, 0.0f, 0.2f);
    EXPECT_EQ(late.Gear(), 2);
}

// The rpm and load settle on their targets after long enough at one speed.
EngineTelemetry Settled(float speed, float throttle, float brake, int gear) {
    EngineTelemetry t = InGear(gear);
    for (int i = 0; i < 600; ++i) {
        t.Step(speed, throttle, brake, Step);
        t.SetGear(gear);
        t.shiftRemaining = 0.0f;
    }
    return t;
}

TEST(EngineTelemetryRpm, TargetsFollowTheGearRangeAndTheLaunchRise) {
    struct RpmCase {
        const char* name;
        float speed, throttle, brake;
        int gear;
        float rpm, load;
    };
    const std::vector<RpmCase> cases = {
        {"rest at full throttle rises 450 rpm", 0.0f, 1.0f, 0.0f, 1, 4650.0f, 1.0f},
        {"rest with no throttle idles", 0.0f, 0.0f, 0.0f, 1, 4200.0f, 0.0f},
        {"30 km/h: the launch rise is gone", 30.0f / 3.6f, 1.0f, 0.0f, 1, 4200.0f + 8300.0f * 30.0f / 74.0f, 1.0f},
        {"15 km/h at half throttle", 15.0f / 3.6f, 0.5f, 0.0f, 1,
         4200.0f + 8300.0f * 15.0f / 74.0f + 450.0f * 0.5f * 0.5f, 0.5f},
        {"top of gear 8", 350.0f / 3.6f, 1.0f, 0.0f, 8, 12500.0f, 1.0f},
        {"beyond a gear's top the rpm stays at 12500", 200.0f / 3.6f, 1.0f, 0.0f, 3, 12500.0f, 1.0f},
        {"reverse scales on 60 km/h, load follows the brake", -15.0f / 3.6f, 0.0f, 0.7f, 0,
         4200.0f + 8300.0f * 15.0f / 60.0f, 0.7f},
        {"reverse is capped at 8500 rpm", -50.0f / 3.6f, 1.0f, 0.2f, 0, 8500.0f, 0.2f},
    };
    for (const RpmCase& c : cases) {
        const EngineTelemetry t = Settled(c.speed, c.throttle, c.brake, c.gear);
        EXPECT_NEAR(t.Rpm(), c.rpm, 0.5f) << c.name;
        EXPECT_NEAR(t.Load(), c.load, 1e-4f) << c.name;
    }
}

TEST(EngineTelemetryRpm, RpmAndLoadGlideWithTheirResponseTimes) {
    EngineTelemetry t;
    t.Step(0.0f, 1.0f, 0.0f, 0.085f);
    // One response time covers 1 - 1/e of the way.
    EXPECT_NEAR(t.Rpm(), 4200.0f + 450.0f * (1.0f - std::exp(-1.0f)), 0.01f);
    EXPECT_NEAR(t.Load(), 1.0f - std::exp(-0.085f / 0.06f), 1e-5f);
    // A zero or negative step changes nothing.
    EngineTelemetry still;
    still.Step(0.0f, 1.0f, 0.0f, -0.1f);
    EXPECT_EQ(still.Rpm(), 4200.0f);
    EXPECT_EQ(still.Load(), 0.0f);
}

TEST(EngineTelemetryRpm, ResetReturnsToGearOneAtIdle) {
    EngineTelemetry t;
    for (int i = 0; i < 120; ++i) t.Step(40.0f, 1.0f, 0.0f, Step);
    t.Step(-3.0f, 0.0f, 1.0f, Step);
    ASSERT_GT(t.shiftRemaining, 0.0f);
    t.Reset();
    EXPECT_EQ(t.Gear(), 1);
    EXPECT_EQ(t.Rpm(), 4200.0f);
    EXPECT_EQ(t.Load(), 0.0f);
    EXPECT_EQ(t.shiftRemaining, 0.0f);
    EXPECT_EQ(t.ShiftCut(), 1.0f);
}

}  // namespace
}  // namespace KagiroRacing
