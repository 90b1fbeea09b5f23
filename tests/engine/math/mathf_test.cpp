/*
 * Pins down the scalar helpers by feeding them fixed inputs and comparing with worked results.
 * Plain functions are checked one call at a time or from small case tables, while the damping and
 * noise tests run loops, because what matters there is how results behave over a sequence. Damping
 * also carries a velocity from call to call, so its steps have to run in order. Exact comparison
 * is used where a result must not drift, and a tolerance where rounding is expected.
 */
#include "engine/math/mathf.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

TEST(MathfTest, RoundingSendsHalvesToEven) {
    struct Case {
        float in;
        int expected;
    };
    // Halves go to the even neighbour: 2.5 gives 2 but 3.5 gives 4. The last case is odd and lies
    // between 2^23 and 2^24, where floats are 1 apart, so adding 0.5 and flooring in float would
    // give 10000002 instead.
    const Case cases[] = {{2.5f, 2}, {3.5f, 4},    {-2.5f, -2},         {-3.5f, -4}, {0.5f, 0},
                          {1.5f, 2}, {-0.5f, 0},   {2.4f, 2},           {2.6f, 3},   {-2.6f, -3},
                          {7.0f, 7}, {-1.49f, -1}, {1e7f + 1, 10000001}};
    for (const Case& c : cases) {
        EXPECT_EQ(Mathf::RoundToInt(c.in), c.expected) << c.in;
        // Rounding -0.5 may produce negative zero, which still compares equal to 0.
        EXPECT_EQ(Mathf::Round(c.in), static_cast<float>(c.expected)) << c.in;
    }
    EXPECT_EQ(Mathf::FloorToInt(-1.5f), -2);
    EXPECT_EQ(Mathf::CeilToInt(-1.5f), -1);
    EXPECT_EQ(Mathf::CeilToInt(1.2f), 2);
}

TEST(MathfTest, SignCountsZeroAsPositive) {
    EXPECT_EQ(Mathf::Sign(0.0f), 1.0f);
    EXPECT_EQ(Mathf::Sign(3.0f), 1.0f);
    EXPECT_EQ(Mathf::Sign(-0.1f), -1.0f);
}

TEST(MathfTest, InterpolationAndClamping) {
    EXPECT_FLOAT_EQ(Mathf::Lerp(10, 20, 0.25f), 12.5f);
    EXPECT_FLOAT_EQ(Mathf::Lerp(10, 20, -1), 10.0f);
    EXPECT_FLOAT_EQ(Mathf::Lerp(10, 20, 2), 20.0f);
    EXPECT_FLOAT_EQ(Mathf::LerpUnclamped(10, 20, 2), 30.0f);
    EXPECT_FLOAT_EQ(Mathf::InverseLerp(10, 20, 15), 0.5f);
    // A reversed range works because both differences change sign: (15 - 20) / (10 - 20) = 0.5.
    EXPECT_FLOAT_EQ(Mathf::InverseLerp(20, 10, 15), 0.5f);
    EXPECT_FLOAT_EQ(Mathf::InverseLerp(10, 20, 30), 1.0f);
    EXPECT_FLOAT_EQ(Mathf::InverseLerp(10, 20, 0), 0.0f);
    // An empty range would divide 0 by 0; the result must be 0, not NaN.
    EXPECT_FLOAT_EQ(Mathf::InverseLerp(5, 5, 5), 0.0f);
    EXPECT_FLOAT_EQ(Mathf::Clamp(5.0f, 0.0f, 3.0f), 3.0f);
    EXPECT_FLOAT_EQ(Mathf::Clamp(-5.0f, 0.0f, 3.0f), 0.0f);
    EXPECT_EQ(Mathf::Clamp(7, 1, 4), 4);
    EXPECT_EQ(Mathf::Clamp(-7, 1, 4), 1);
    // Int literals with a float value pick the float overload instead of truncating.
    const float x = 0.75f;
    EXPECT_FLOAT_EQ(Mathf::Clamp(x, 0, 1), 0.75f);
    EXPECT_FLOAT_EQ(Mathf::Max(0, x), 0.75f);
    EXPECT_FLOAT_EQ(Mathf::Min(1, x), 0.75f);
    EXPECT_EQ(Mathf::Max(2, 3), 3);
    EXPECT_FLOAT_EQ(Mathf::Clamp01(1.5f), 1.0f);
    EXPECT_FLOAT_EQ(Mathf::Clamp01(0.25f), 0.25f);
    EXPECT_FLOAT_EQ(Mathf::MoveTowards(0, 10, 3), 3.0f);
    EXPECT_FLOAT_EQ(Mathf::MoveTowards(0, 10, 30), 10.0f);
    EXPECT_FLOAT_EQ(Mathf::MoveTowards(10, 0, 3), 7.0f);
    // Hermite on t clamped: 3t^2 - 2t^3.
    EXPECT_FLOAT_EQ(Mathf::SmoothStep(0, 10, 0.5f), 5.0f);
    // 3 * 0.0625 - 2 * 0.015625 = 0.15625, and a tenfold range makes it 1.5625.
    EXPECT_FLOAT_EQ(Mathf::SmoothStep(0, 10, 0.25f), 1.5625f);
    EXPECT_FLOAT_EQ(Mathf::SmoothStep(0, 10, 1.5f), 10.0f);
    EXPECT_FLOAT_EQ(Mathf::SmoothStep(0, 10, -1), 0.0f);
    EXPECT_FLOAT_EQ(Mathf::SmoothStep(4, 2, 0.5f), 3.0f);
}

TEST(MathfTest, AnglesWrapTheShortWay) {
    struct Case {
        float current, target, expected;
    };
    // Differences fall in (-180, 180]: 0 to 190 is 190 - 360 = -170, while a half turn comes out
    // as +180 whichever sign the target has.
    const Case cases[] = {{350, 10, 20},  {10, 350, -20}, {0, 180, 180},  {0, -180, 180},
                          {0, 190, -170}, {90, 450, 0},   {-720, 45, 45}, {0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_NEAR(Mathf::DeltaAngle(c.current, c.target), c.expected, 1e-4f)
            << c.current << " -> " << c.target;
    // The result is the start plus part of the short difference and is not wrapped: 350 + 20 * 0.5
    // = 360, not 0.
    EXPECT_NEAR(Mathf::LerpAngle(350, 10, 0.5f), 360.0f, 1e-4f);
    EXPECT_NEAR(Mathf::LerpAngle(10, 350, 0.5f), 0.0f, 1e-4f);
    EXPECT_NEAR(Mathf::MoveTowardsAngle(350, 10, 5), 355.0f, 1e-4f);
    // The target 10 is seen from 350 as 370, so a step larger than the gap of 20 stops at 370.
    EXPECT_NEAR(Mathf::MoveTowardsAngle(350, 10, 50), 370.0f, 1e-4f);
}

TEST(MathfTest, RepeatAndPingPong) {
    struct Case {
        float t, length, repeat, pingPong;
    };
    // Repeat wraps downwards, so -0.5 in length 2 becomes 1.5. PingPong has twice the period: 2.5
    // is 0.5 past the turn at 2 and comes back to 1.5.
    const Case cases[] = {
        {0, 2, 0, 0}, {0.5f, 2, 0.5f, 0.5f}, {2, 2, 0, 2},           {2.5f, 2, 0.5f, 1.5f}, {3, 2, 1, 1},
        {4, 2, 0, 0}, {5.5f, 2, 1.5f, 1.5f}, {-0.5f, 2, 1.5f, 0.5f}, {-3, 2, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Mathf::Repeat(c.t, c.length), c.repeat, 1e-5f) << c.t;
        EXPECT_NEAR(Mathf::PingPong(c.t, c.length), c.pingPong, 1e-5f) << c.t;
    }
    EXPECT_NEAR(Mathf::Repeat(370, 360), 10.0f, 1e-4f);
    EXPECT_NEAR(Mathf::Repeat(-10, 360), 350.0f, 1e-4f);
}

TEST(MathfTest, SmoothDampConvergesWithoutOvershoot) {
    struct Case {
        float from, to, smoothTime, deltaTime;
    };
    // The third case takes steps five times as long as its smooth time, where a careless
    // integration would shoot past the target.
    const Case cases[] = {
        {0, 10, 0.3f, 1.0f / 60}, {10, -5, 0.5f, 1.0f / 30}, {0, 1, 0.1f, 0.5f}, {3, 3, 0.2f, 0.02f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " dt " << c.deltaTime);
        float value = c.from;
        float velocity = 0;
        // Multiplying by the direction lets one pair of checks serve rising and falling moves.
        // With equal ends the sign is +1, and both checks then hold the value in place.
        float direction = Mathf::Sign(c.to - c.from);
        float previous = value;
        // Ten smooth times plus a second leave enough time to settle within the final tolerance.
        for (float t = 0; t < 10 * c.smoothTime + 1; t += c.deltaTime) {
            value = Mathf::SmoothDamp(value, c.to, velocity, c.smoothTime, Mathf::Infinity, c.deltaTime);
            // Monotone towards the target and never past it.
            EXPECT_GE((value - previous) * direction, -1e-6f);
            EXPECT_LE((value - c.to) * direction, 1e-6f);
            previous = value;
        }
        EXPECT_NEAR(value, c.to, 1e-3f);
    }
}

TEST(MathfTest, SmoothDampHonoursMaxSpeedAndKeepsStillWithoutTime) {
    float value = 0, velocity = 0;
    const float dt = 0.02f;
    for (int i = 0; i < 50; ++i) {
        float next = Mathf::SmoothDamp(value, 100, velocity, 0.3f, 5, dt);
        // A speed of 5 allows 0.1 per step; the extra 1% absorbs rounding.
        EXPECT_LE(next - value, 5 * dt * 1.01f);
        value = next;
    }
    // Fifty steps make one second, so the cap permits about 5 units; passing 4 shows the motion
    // really runs near the cap.
    EXPECT_GT(value, 4.0f);
    velocity = 3;
    // With no time elapsed, both the value and the stored velocity must come back exactly
    // unchanged, and a division by the time step would break that.
    EXPECT_EQ(Mathf::SmoothDamp(1, 100, velocity, 0.3f, 5, 0), 1.0f);
    EXPECT_EQ(velocity, 3.0f);
}

TEST(MathfTest, Approximately) {
    EXPECT_TRUE(Mathf::Approximately(1.0f, 1.0f + 1e-7f));
    EXPECT_TRUE(Mathf::Approximately(0.0f, 0.0f));
    // The tolerance grows with the magnitude: a gap of 0.5 is accepted at a million, while 0.001
    // is refused at 1.
    EXPECT_TRUE(Mathf::Approximately(1e6f, 1e6f + 0.5f));
    EXPECT_FALSE(Mathf::Approximately(1.0f, 1.001f));
    EXPECT_FALSE(Mathf::Approximately(0.0f, 1e-20f));
}

TEST(MathfTest, PerlinNoiseStaysInUnitRangeAndIsSmooth) {
    // The extremes start at the opposite ends of the range, so the first samples replace them.
    float min = 1, max = 0;
    double sum = 0;
    int count = 0;
    for (float y = -20; y < 20; y += 0.37f) {
        for (float x = -20; x < 20; x += 0.29f) {
            float n = Mathf::PerlinNoise(x, y);
            // A fatal check ends the test at the first bad sample instead of reporting thousands
            // of them.
            ASSERT_GE(n, 0.0f);
            ASSERT_LE(n, 1.0f);
            // Continuous: a small step changes the value a little.
            EXPECT_LT(std::fabs(Mathf::PerlinNoise(x + 0.01f, y) - n), 0.05f);
            min = std::fmin(min, n);
            max = std::fmax(max, n);
            sum += n;
            ++count;
        }
    }
    // It varies and centres on a half.
    EXPECT_LT(min, 0.25f);
    EXPECT_GT(max, 0.75f);
    EXPECT_NEAR(sum / count, 0.5, 0.05);
    // Zero at every lattice point, i.e. 0.5 after remapping; the same input gives the same value.
    EXPECT_FLOAT_EQ(Mathf::PerlinNoise(3, -7), 0.5f);
    EXPECT_EQ(Mathf::PerlinNoise(1.3f, 2.7f), Mathf::PerlinNoise(1.3f, 2.7f));
    EXPECT_NE(Mathf::PerlinNoise(1.3f, 2.7f), Mathf::PerlinNoise(2.7f, 1.3f));
    // Huge and non-finite coordinates are safe.
    float far = Mathf::PerlinNoise(1e9f, -3e9f);
    EXPECT_GE(far, 0.0f);
    EXPECT_LE(far, 1.0f);
    // An infinite coordinate has no position within a cell, so the neutral midpoint is expected
    // rather than NaN.
    EXPECT_EQ(Mathf::PerlinNoise(Mathf::Infinity, 0), 0.5f);
}

}  // namespace
}  // namespace engine
