/*
 * Pins the random generator to exact outputs and checks the ranges, spread and edge cases of the
 * values built on them. ReferenceGenerator is an independent computation that runs in step with
 * Random from the same seed, and fixed numbers guard against both being wrong alike. Apart from
 * the shared generator the seeds are fixed, so a failure repeats. Draws consume the sequence in
 * order, so a method that takes more or fewer outputs shifts the values after it.
 */
#include "engine/random/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace engine {
namespace {

// A plain re-implementation of SplitMix64 seeding and xoshiro128**, straight from the published
// algorithm, to check the generator against.
struct ReferenceGenerator {
    // Must not be all zero, or every output would be zero. Two successive SplitMix outputs always
    // differ, so the seeding cannot produce that.
    uint32_t s[4];

    // Advances the caller's x, which is why two calls on the same seed give different halves of
    // the state.
    static uint64_t SplitMix(uint64_t& x) {
        x += 0x9e3779b97f4a7c15ULL;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // k must be 1 to 31, as a shift by 32 is undefined; the calls here use 7 and 11.
    static uint32_t Rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

    explicit ReferenceGenerator(uint64_t seed) {
        uint64_t a = SplitMix(seed);
        uint64_t b = SplitMix(seed);
        // The low half comes first: for seed 0, a = 0xe220a8397b1dcdaf gives s[0] = 0x7b1dcdaf and
        // s[1] = 0xe220a839.
        s[0] = static_cast<uint32_t>(a & 0xffffffffu);
        s[1] = static_cast<uint32_t>(a >> 32);
        s[2] = static_cast<uint32_t>(b & 0xffffffffu);
        s[3] = static_cast<uint32_t>(b >> 32);
    }
    uint32_t Next() {
        // The output comes from the state before the update. For seed 0, s[1] * 5 wraps to
        // 1789085981, the rotation gives 1369738933, and times 9 wraps to 3737715805.
        const uint32_t result = Rotl(s[1] * 5, 7) * 9;
        const uint32_t t = s[1] << 9;
        // The order matters: s[1] and s[0] below are mixed with the already changed s[2] and s[3],
        // while t holds the old s[1].
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = Rotl(s[3], 11);
        return result;
    }
};

TEST(RandomTest, ReferenceSeedingMatchesThePublishedSplitMix) {
    uint64_t x = 0;
    EXPECT_EQ(ReferenceGenerator::SplitMix(x), 0xe220a8397b1dcdafULL);
}

TEST(RandomTest, GoldenSequenceForSeed12345) {
    const uint32_t golden[] = {2314518269u, 2498321016u, 2055377852u, 4042509560u, 1267802836u};
    Random random(12345);
    ReferenceGenerator reference(12345);
    for (uint32_t expected : golden) {
        uint32_t value = random.NextUInt();
        EXPECT_EQ(value, expected);
        EXPECT_EQ(value, reference.Next());
    }
    // A long run stays in step with the reference.
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(random.NextUInt(), reference.Next()) << i;
}

TEST(RandomTest, OtherSeedsAndSignExtensionOfSmallSeeds) {
    Random zero(0);
    EXPECT_EQ(zero.NextUInt(), 3737715805u);
    EXPECT_EQ(zero.NextUInt(), 2584255861u);
    // A negative 32-bit seed converts to uint64_t with sign extension.
    Random minusOne(static_cast<uint64_t>(int32_t{-1}));
    EXPECT_EQ(minusOne.NextUInt(), 477689756u);
    // The same 64 bits as the sign-extended -1, hence the same first output.
    Random allOnes(UINT64_MAX);
    EXPECT_EQ(allOnes.NextUInt(), 477689756u);
    // Same seed, same sequence; different seeds differ.
    Random a(99), b(99), c(100);
    bool differs = false;
    for (int i = 0; i < 8; ++i) {
        uint32_t va = a.NextUInt();
        EXPECT_EQ(va, b.NextUInt());
        // The |= does not short-circuit, so c draws in every round and stays aligned with a and b.
        differs |= va != c.NextUInt();
    }
    EXPECT_TRUE(differs);
}

TEST(RandomTest, FloatingValuesComeFromTheTopBits) {
    Random random(12345);
    // Value() uses the top 24 bits of one output, NextDouble() 53 bits of two.
    EXPECT_EQ(random.Value(), static_cast<float>(2314518269u >> 8) / 16777216.0f);
    // The first output is the high word. Dropping 11 of 64 bits leaves the 53 that a double holds
    // exactly.
    uint64_t bits = ((static_cast<uint64_t>(2498321016u) << 32) | 2055377852u) >> 11;
    EXPECT_EQ(random.NextDouble(), static_cast<double>(bits) / 9007199254740992.0);
    Random r(7);
    for (int i = 0; i < 20000; ++i) {
        float v = r.Value();
        ASSERT_GE(v, 0.0f);
        // The largest value is (2^24 - 1) / 2^24, which a float holds exactly, so it cannot round
        // up to 1.
        ASSERT_LT(v, 1.0f);
        double d = r.NextDouble();
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
        float f = r.Range(-3.0f, 5.0f);
        ASSERT_GE(f, -3.0f);
        ASSERT_LE(f, 5.0f);
    }
}

TEST(RandomTest, IntegerRangesAreMaxExclusive) {
    struct Case {
        int min, max;
    };
    // INT_MIN to INT_MAX spans 2^32 - 1 values, more than an int can count; {0, 1} and {-2, -1}
    // leave a single possible result.
    const Case cases[] = {
        {0, 3}, {-5, 5}, {0, 1}, {10, 12}, {INT_MIN, INT_MAX}, {-2, -1}, {INT_MAX - 2, INT_MAX}};
    Random random(42);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
        for (int i = 0; i < 2000; ++i) {
            int v = random.Range(c.min, c.max);
            ASSERT_GE(v, c.min);
            ASSERT_LT(v, c.max);
        }
    }
    // Every value of a small range shows up, the maximum never does.
    std::vector<int> counts(4, 0);
    // The fourth slot catches a wrongly drawn 3 without writing past the end.
    for (int i = 0; i < 3000; ++i) ++counts[random.Range(0, 3)];
    EXPECT_EQ(counts[3], 0);
    // 3000 / 3 = 1000 expected, with a standard deviation near 26, so 120 is a wide margin.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(counts[k], 1000, 120) << k;
}

TEST(RandomTest, EmptyRangesGiveTheMinimum) {
    Random random(1);
    EXPECT_EQ(random.Range(3, 3), 3);
    // A maximum below the minimum is treated as empty; the ends are not swapped.
    EXPECT_EQ(random.Range(5, 2), 5);
    EXPECT_EQ(random.Next(0), 0);
    EXPECT_EQ(random.Next(-4), 0);
    EXPECT_EQ(random.Next(1), 0);
    EXPECT_EQ(random.Next(7, 7), 7);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_GE(random.Next(), 0);
        int n = random.Next(10);
        ASSERT_GE(n, 0);
        ASSERT_LT(n, 10);
    }
}

TEST(RandomTest, LargeRangesAreUnbiased) {
    // A span of 3 * 2^30: plain modulo would put half of all draws in the lowest third.
    const int min = INT_MIN;
    const int third = 1 << 30;
    // Worked out in 64 bits because 3 * 2^30 overflows an int; the result, 2^30, fits again.
    const int max = static_cast<int>(static_cast<int64_t>(min) + 3LL * third);
    Random random(2024);
    int low = 0;
    const int draws = 6000;
    for (int i = 0; i < draws; ++i)
        if (random.Range(min, max) < min + third) ++low;
    // 2^32 holds four blocks of 2^30, and modulo would fold the fourth onto the first, giving 2/4
    // instead of 1/3. The tolerance is about five standard deviations.
    EXPECT_NEAR(static_cast<double>(low) / draws, 1.0 / 3.0, 0.03);
}

TEST(RandomTest, GeometricSamples) {
    Random random(5);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_LE(random.InsideUnitCircle().SqrMagnitude(), 1.0f);
        ASSERT_LE(random.InsideUnitSphere().SqrMagnitude(), 1.0f);
        // Scaling to unit length rounds, so the length is only close to 1.
        ASSERT_NEAR(random.OnUnitSphere().Magnitude(), 1.0f, 1e-5f);
    }
    // The same seed draws the same points.
    Random a(8), b(8);
    // Both generators must make the same calls in the same order, since each draw moves the
    // sequence on.
    EXPECT_EQ(a.OnUnitSphere(), b.OnUnitSphere());
    EXPECT_EQ(a.InsideUnitCircle(), b.InsideUnitCircle());
}

TEST(RandomTest, SharedGeneratorIsOneInstance) {
    EXPECT_EQ(&Random::Shared(), &Random::Shared());
    // Earlier use in the process may have moved the shared sequence, so only the range is checked.
    float v = Random::Shared().Value();
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 1.0f);
}

}  // namespace
}  // namespace engine
