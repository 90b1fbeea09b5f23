#include <gtest/gtest.h>

#include <string>

#include "server/login_limits.h"

namespace KagiroRacing::Service {
namespace {

using Clock = AttemptLimit::Clock;

// The table of buckets never holds more than its keys: full buckets go first, then the fullest,
// so a spent bucket outlives a flood of new keys as long as it can.
TEST(AttemptLimitTest, KeysAreBoundedAndSpentBucketsKept) {
    AttemptLimit limit(2, std::chrono::seconds(10), 4);
    const Clock::time_point now = Clock::now();
    EXPECT_TRUE(limit.Take("spent", now));
    EXPECT_TRUE(limit.Take("spent", now));
    EXPECT_FALSE(limit.Take("spent", now));
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(limit.Take("flood_" + std::to_string(i), now));
        EXPECT_LE(limit.Keys(), 4u);
    }
    EXPECT_FALSE(limit.Take("spent", now));
    // Refilled with time; a given-back attempt is there at once.
    EXPECT_TRUE(limit.Take("spent", now + std::chrono::seconds(10)));
    limit.Give("spent", now + std::chrono::seconds(10));
    EXPECT_TRUE(limit.Take("spent", now + std::chrono::seconds(10)));
}

// Attempts of an id are counted per address; a right password gives its attempt back.
TEST(LoginLimitsTest, AttemptsOfAnIdAreCountedPerAddress) {
    LoginLimits limits;
    for (int i = 0; i < static_cast<int>(LoginLimits::PerIdBurst); ++i) EXPECT_TRUE(limits.Allow("Owner", "127.0.0.2"));
    EXPECT_FALSE(limits.Allow("owner", "127.0.0.2"));
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(limits.Allow("OWNER", "127.0.0.1")) << i;
        limits.Succeeded("owner", "127.0.0.1");
    }
}

}  // namespace
}  // namespace KagiroRacing::Service
