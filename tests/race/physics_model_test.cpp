#include <gtest/gtest.h>

#include "race/vehicle_physics.h"

namespace KagiroRacing {
namespace {

// The built-in vehicle rules.
const VehiclePhysics vehicle;

constexpr float Dt = 1.0f / 60.0f;

struct SpeedCase {
    const char* name;
    float start;
    float throttle;
    float brake;
    bool grass;
    float expected;
};

TEST(VehiclePhysics, IntegrateSpeedTable) {
    const SpeedCase cases[] = {
        {"rest, no input", 0.0f, 0.0f, 0.0f, false, 0.0f},
        {"rest, full throttle", 0.0f, 1.0f, 0.0f, false, 16.5f / 60.0f},
        {"rest, brake reverses at 8.58", 0.0f, 0.0f, 1.0f, false, -0.52f * 16.5f / 60.0f},
        {"rolling back, throttle brakes at 29", -5.0f, 1.0f, 0.0f, false, -5.0f + 29.0f / 60.0f},
        {"rolling back slowly, throttle never passes 0", -0.3f, 1.0f, 0.0f, false, 0.0f},
        {"over the top speed on the road", 95.0f, 1.0f, 0.0f, false, 94.95f},
        {"over the off-road top speed", 90.0f, 1.0f, 0.0f, true, 90.0f - 7.4f / 60.0f},
        {"throttle then brake", 0.0f, 1.0f, 1.0f, false, 0.0f},
        {"reverse floor", -13.99f, 0.0f, 1.0f, false, -14.0f},
        {"coasting drag", 50.0f, 0.0f, 0.0f, false, 50.0f - (0.5f + 0.0003f * 2500.0f) / 60.0f},
        {"full brake at speed", 50.0f, 0.0f, 1.0f, false, 50.0f - 29.0f / 60.0f},
    };
    for (const SpeedCase& c : cases) {
        float v = vehicle.IntegrateSpeed(c.start, c.throttle, c.brake, Dt, c.grass, 1.0f, 1.0f);
        EXPECT_NEAR(v, c.expected, 1e-4f) << c.name;
    }
}

TEST(VehiclePhysics, PullNearTopSpeedAndPerformance) {
    // Near the top speed full throttle pulls with 0.46 of the acceleration.
    float v = vehicle.IntegrateSpeed(91.0f, 1.0f, 0.0f, Dt, false, 1.0f, 1.0f);
    float r = 91.0f / 91.66667f;
    EXPECT_NEAR(v, 91.0f + 16.5f * ((1.0f - r) * 0.54f + 0.46f) / 60.0f, 1e-4f);
    // Performance scales acceleration by p^2 and the top speed by p.
    EXPECT_NEAR(vehicle.IntegrateSpeed(0.0f, 1.0f, 0.0f, Dt, false, 1.0f, 0.9f), 0.81f * 0.275f,
                1e-5f);
    EXPECT_NEAR(vehicle.IntegrateSpeed(82.6f, 1.0f, 0.0f, Dt, false, 1.0f, 0.9f),
                82.6f - 3.0f / 60.0f, 1e-4f);
}

TEST(VehiclePhysics, ZeroTyreIndexFollowsTheAlgorithm) {
    // With index 0 the top speed is 0, so on the road both the pull toward the top speed (3) and the
    // roll-down (3) act: 6 m/s^2 while the throttle is held.
    EXPECT_NEAR(vehicle.IntegrateSpeed(20.0f, 1.0f, 0.0f, Dt, false, 0.0f, 1.0f),
                20.0f - 6.0f / 60.0f, 1e-4f);
    EXPECT_NEAR(vehicle.IntegrateSpeed(20.0f, 1.0f, 0.0f, Dt, false, -0.5f, 1.0f),
                20.0f - 6.0f / 60.0f, 1e-4f);
    EXPECT_FLOAT_EQ(vehicle.IntegrateSpeed(0.0f, 1.0f, 0.0f, Dt, false, 0.0f, 1.0f), 0.0f);
}

TEST(VehiclePhysics, MaxSteerTable) {
    const float cases[][2] = {
        {0.0f, 30.0f}, {91.66667f, 5.8f}, {200.0f, 5.8f}, {20.0f, 24.72f}, {-20.0f, 24.72f}};
    for (const auto& c : cases) EXPECT_NEAR(VehiclePhysics::MaxSteer(c[0]), c[1], 1e-4f) << c[0];
}

}  // namespace
}  // namespace KagiroRacing
