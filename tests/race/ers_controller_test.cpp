/*
 * Checks when the ERS boost is offered, how it rises and falls, and what it adds to the speed.
 * Configure takes over clamped rules and draws the first offer time. Step raises the offer and
 * evaluates the boost curve at a given race time; Activate releases the boost and draws the next
 * offer from seed and cycle. CaptureOnline and ApplyOnline carry this state from host to client,
 * and ERSDrive turns the multiplier into extra speed for one step.
 */
#include "race/ers_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/random/random.h"
#include "race/ers_config.h"
#include "race/ers_drive.h"
#include "race/online_car_state.h"
#include "race/vehicle_physics.h"

namespace KagiroRacing {
namespace {

// The built-in ERS rules; a test may change its own copy.
class ERSTest : public ::testing::Test {
protected:
    ERSConfig rules;
};

TEST_F(ERSTest, FirstOfferComesFromTheSeededDelay) {
    ERSController ers;
    EXPECT_FALSE(ers.Enabled);
    ers.Configure(rules, "kagiro", 1234, 1.0f);
    // The first draw of a fresh generator seeded with the seed (cycle 0).
    engine::Random reference(1234);
    // The delay is 45 s plus 15 s times a draw between 0 and 1, so a draw of 0.4 would give 51 s.
    const float expected = 45.0f + 15.0f * static_cast<float>(reference.NextDouble());
    EXPECT_FLOAT_EQ(ers.next, expected);
    EXPECT_GE(ers.next, 45.0f);
    EXPECT_LE(ers.next, 60.0f);
    ers.Step(ers.next - 0.01f);
    EXPECT_FALSE(ers.Available);
    ers.Step(ers.next);
    EXPECT_TRUE(ers.Available);
    ers.Step(ers.next + 100.0f);
    EXPECT_TRUE(ers.Available);  // stays offered until released
}

TEST_F(ERSTest, SameSeedSameScheduleOnEveryPeer) {
    ERSController a, b;
    a.Configure(rules, "spa", -77, 0.95f);
    b.Configure(rules, "spa", -77, 0.95f);
    EXPECT_EQ(a.next, b.next);
    for (int release = 0; release < 4; ++release) {
        // Releases come 0, 2.5, 5 and 7.5 s after the offer, so a delay counted from the offer
        // could fall short of 45 s.
        const float t = a.next + 2.5f * release;
        // No Step precedes the first call, so Activate has to compare the time with next itself.
        ASSERT_TRUE(a.Activate(t, 0.95f));
        ASSERT_TRUE(b.Activate(t, 0.95f));
        EXPECT_EQ(a.next, b.next);
        EXPECT_GE(a.next - t, 45.0f);  // the next delay runs from the release
        EXPECT_LE(a.next - t, 60.0f);
        a.Step(a.next);
        b.Step(b.next);
    }
    // Seeds near the 32-bit limit with large cycles wrap without overflow.
    ERSController c;
    c.Configure(rules, "kagiro", 2147483647, 1.0f);
    c.cycle = 2000000000;
    const float delay = c.Delay(1.0f);
    EXPECT_GE(delay, 45.0f);
    EXPECT_LE(delay, 60.0f);
}

TEST_F(ERSTest, DisabledOnMonaco) {
    ERSController ers;
    ers.Configure(rules, "monaco", 5, 1.0f);
    EXPECT_FALSE(ers.Enabled);
    EXPECT_EQ(ers.next, ERSController::Never);
    ers.Step(1000.0f);
    EXPECT_FALSE(ers.Available);
    EXPECT_EQ(ers.Multiplier, 1.0f);
    EXPECT_FALSE(ers.Activate(1000.0f, 1.0f));
    OnlineCarState state;
    state.ersNext = 9.0f;
    ers.CaptureOnline(state);
    // A disabled controller sends 0 instead of Never, overwriting the 9 set beforehand.
    EXPECT_EQ(state.ersNext, 0.0f);
    EXPECT_FALSE(state.ersEnabled);
    EXPECT_FALSE(rules.Enabled("monaco"));
    EXPECT_TRUE(rules.Enabled("Monaco"));  // unknown ids use the first circuit's flag
}

TEST_F(ERSTest, RampUpAndDownAfterARelease) {
    ERSController ers;
    ers.Configure(rules, "kagiro", 99, 1.0f);
    const float T = ers.next;
    ASSERT_FALSE(ers.Activate(T - 1.0f, 1.0f));  // before the offer
    // A check written as time < next would be false for NaN and let the release through.
    ASSERT_FALSE(ers.Activate(std::numeric_limits<float>::quiet_NaN(), 1.0f));
    ASSERT_TRUE(ers.Activate(T, 1.0f));
    EXPECT_EQ(ers.Multiplier, 1.0f);
    EXPECT_TRUE(ers.Active());
    EXPECT_EQ(ers.cycle, 1);
    EXPECT_EQ(ers.cooldownStarted, T);
    // The boost rises to 1.2 in 3 s and falls back in another 3 s. After 1.5 s it is 1 + 0.2 * 1.5
    // / 3 = 1.1; at 5.99 s, 0.01 s before the end, it is 1 + 0.2 * 0.01 / 3 = 1.00067.
    struct Row {
        float after, multiplier;
        bool running;
    } rows[] = {{0.0f, 1.0f, true}, {1.5f, 1.1f, true},      {3.0f, 1.2f, true},
                {4.5f, 1.1f, true}, {5.99f, 1.00067f, true}, {6.01f, 1.0f, false}};
    for (const auto& row : rows) {
        ers.Step(T + row.after);
        EXPECT_NEAR(ers.Multiplier, row.multiplier, 1e-3f) << row.after;
        EXPECT_EQ(ers.Active(), row.running) << row.after;
        if (row.running && row.after > 0.0f) {
            EXPECT_FALSE(ers.Activate(T + row.after, 1.0f)) << "released during a boost";
        }
    }
    EXPECT_FALSE(ers.Available);  // the next offer is 45..60 s after the release
}

TEST_F(ERSTest, TunablesAreClampedAtConfiguration) {
    rules.Multiplier = 3.0f;
    rules.RampUp = 0.0f;
    rules.OpportunityMin = 0.0f;
    rules.OpportunityMax = -5.0f;
    ERSController ers;
    ers.Configure(rules, "kagiro", 1, 1.0f);
    // The peak is capped at 2, and times are raised to 0.1 s, which keeps the ramp length above
    // zero. With both ends of the delay range at 0.1, the draw no longer matters and the first
    // offer comes at 0.1 s.
    EXPECT_FLOAT_EQ(ers.peak, 2.0f);
    EXPECT_FLOAT_EQ(ers.rampUp, 0.1f);
    EXPECT_FLOAT_EQ(ers.opportunityMin, 0.1f);
    EXPECT_FLOAT_EQ(ers.opportunityMax, 0.1f);
    EXPECT_FLOAT_EQ(ers.next, 0.1f);
}

TEST_F(ERSTest, DelayScalesWithThePerformanceIndex) {
    rules.DelayPercentPerTenth = 5.0f;
    ERSController ers;
    ers.Configure(rules, "kagiro", 42, 1.0f);
    // Repeated calls in the same cycle give the same draw, so the comparisons below show the
    // effect of the index alone.
    const float base = ers.Delay(1.0f);
    // Each 0.1 below index 1 multiplies the delay by 1.05, and each 0.1 above divides it. Index 0
    // lies ten steps below, so its delay is 1.05^10, about 1.63 times the base. A negative index
    // counts as 0.
    EXPECT_NEAR(ers.Delay(0.9f), base * 1.05f, 1e-3f);
    EXPECT_NEAR(ers.Delay(1.1f), base / 1.05f, 1e-3f);
    EXPECT_NEAR(ers.Delay(-0.5f), ers.Delay(0.0f), 1e-4f);
    EXPECT_NEAR(ers.Delay(0.0f), base * std::pow(1.05f, 10.0f), 1e-2f);
}

TEST_F(ERSTest, OnlineStateRoundTrip) {
    ERSController host;
    host.Configure(rules, "kagiro", 7, 1.0f);
    ASSERT_TRUE(host.Activate(host.next, 1.0f));
    host.Step(host.started + 1.5f);
    OnlineCarState state;
    host.CaptureOnline(state);
    EXPECT_EQ(state.ersCycle, 1);
    EXPECT_NEAR(state.ersMultiplier, 1.1f, 1e-5f);

    ERSController client;
    client.Configure(rules, "kagiro", 7, 1.0f);
    state.ersMultiplier = 1.9f;  // not read: the client recomputes it
    // The client has not been stepped, so the time within the boost must come from the received
    // state.
    client.ApplyOnline(state);
    EXPECT_NEAR(client.Multiplier, 1.1f, 1e-5f);
    EXPECT_EQ(client.next, host.next);
    EXPECT_EQ(client.cycle, 1);

    OnlineCarState bad = state;
    bad.ersNext = std::numeric_limits<float>::quiet_NaN();
    bad.ersCycle = -3;
    // The NaN offer time and the negative cycle are dropped, and the client keeps its previous
    // values.
    client.ApplyOnline(bad);
    EXPECT_EQ(client.next, host.next);
    EXPECT_EQ(client.cycle, 1);

    bad.ersEnabled = false;
    client.ApplyOnline(bad);
    // A received disabled state ends the boost at once, without waiting for the ramp down.
    EXPECT_EQ(client.Multiplier, 1.0f);
    EXPECT_EQ(client.started, -1.0f);
}

TEST(ERSDriveTest, BoostedSpeedTable) {
    constexpr float dt = 1.0f / 60.0f;
    const VehiclePhysics vehicle;
    // Full throttle at 1.2 adds 0.11 m/s in 1/60 s. The gain follows the throttle, and grass
    // scales both gain and cap by 0.85, to 0.0935 and 93.5. The cap limits only the boost: 109.99
    // + 0.11 stops at 110, while a car already at 111 is not slowed. A brake of 0.1 is enough to
    // cancel the boost.
    struct Case {
        const char* what;
        float speed, throttle, brake;
        bool grass;
        float index, multiplier, expected;
    } cases[] = {
        {"full throttle", 50.0f, 1.0f, 0.0f, false, 1.0f, 1.2f, 50.11f},
        {"on grass", 50.0f, 1.0f, 0.0f, true, 1.0f, 1.2f, 50.0935f},
        {"half throttle", 50.0f, 0.5f, 0.0f, false, 1.0f, 1.2f, 50.055f},
        {"up to the cap", 109.99f, 1.0f, 0.0f, false, 1.0f, 1.2f, 110.0f},
        {"above the cap", 111.0f, 1.0f, 0.0f, false, 1.0f, 1.2f, 111.0f},
        {"grass cap", 93.45f, 1.0f, 0.0f, true, 1.0f, 1.2f, 93.5f},
        {"braking", 50.0f, 1.0f, 0.1f, false, 1.0f, 1.2f, 50.0f},
        {"multiplier 1", 50.0f, 1.0f, 0.0f, false, 1.0f, 1.0f, 50.0f},
        {"index 0", 50.0f, 1.0f, 0.0f, false, 0.0f, 1.2f, 50.0f},
        {"reversing", -1.0f, 1.0f, 0.0f, false, 1.0f, 1.2f, -1.0f},
        {"no throttle", 50.0f, 0.0f, 0.0f, false, 1.0f, 1.2f, 50.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(ERSDrive::Apply(vehicle, c.speed, c.throttle, c.brake, dt, c.grass, c.index, c.multiplier),
                    c.expected, 1e-4f)
            << c.what;
    }
    EXPECT_EQ(ERSDrive::Apply(vehicle, 50.0f, 1.0f, 0.0f, 0.0f, false, 1.0f, 1.2f), 50.0f);
}

}  // namespace
}  // namespace KagiroRacing
