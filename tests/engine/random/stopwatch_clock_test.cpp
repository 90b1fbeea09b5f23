/*
 * Checks a stopwatch that accumulates running time, a calendar value converted to and from Unix
 * milliseconds, and a clock read in UTC and local time. Conversions are tested against fixed
 * dates, and the clock test relies on them to compare readings as plain integers. Checks that
 * involve real time use bounds instead of exact values.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/random/clock.h"
#include "engine/random/date_time.h"
#include "engine/random/stopwatch.h"

namespace engine {
namespace {

TEST(StopwatchTest, StartStopResetRestart) {
    Stopwatch watch;
    EXPECT_FALSE(watch.IsRunning());
    EXPECT_EQ(watch.ElapsedSeconds(), 0.0);
    watch.Start();
    EXPECT_TRUE(watch.IsRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    watch.Stop();
    EXPECT_FALSE(watch.IsRunning());
    double stopped = watch.ElapsedSeconds();
    // The sleep lasts 20 ms but 15 ms is enough to pass, which leaves room for timers that
    // disagree slightly.
    EXPECT_GE(stopped, 0.015);
    EXPECT_GE(watch.ElapsedMilliseconds(), 15);
    // Stopped time does not move; a second Start resumes from it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(watch.ElapsedSeconds(), stopped);
    watch.Start();
    // Starting a watch that already runs must not discard the time counted so far.
    watch.Start();
    EXPECT_GE(watch.ElapsedSeconds(), stopped);
    watch.Reset();
    EXPECT_FALSE(watch.IsRunning());
    EXPECT_EQ(watch.ElapsedMilliseconds(), 0);
    watch.Restart();
    EXPECT_TRUE(watch.IsRunning());
    EXPECT_LT(watch.ElapsedSeconds(), stopped + 10.0);
    EXPECT_TRUE(Stopwatch::StartNew().IsRunning());
}

TEST(DateTimeTest, ConvertsUnixMilliseconds) {
    struct Case {
        int64_t ms;
        DateTime expected;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 0, 0, 0, 0}},
        {1706745599999, {2024, 1, 31, 23, 59, 59, 999}},
        {1709208000000, {2024, 2, 29, 12, 0, 0, 0}},
        {951782400000, {2000, 2, 29, 0, 0, 0, 0}},
        {-1, {1969, 12, 31, 23, 59, 59, 999}},
        {-86400000, {1969, 12, 31, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        DateTime t = DateTime::FromUnixMilliseconds(c.ms);
        EXPECT_EQ(t, c.expected);
        // The way back must hold before 1970 too: -1 ms belongs to the last day of 1969, so the
        // conversion has to round down, not toward zero.
        EXPECT_EQ(t.ToUnixMilliseconds(), c.ms);
    }
}

TEST(DateTimeTest, FormatsTokensAndCopiesTheRest) {
    DateTime t{2024, 1, 31, 23, 59, 59, 7};
    EXPECT_EQ(t.Format("yyyyMMdd-HHmmss"), "20240131-235959");
    EXPECT_EQ(t.Format("yyyy-MM-dd HH:mm:ss.fff"), "2024-01-31 23:59:59.007");
    DateTime early{987, 3, 4, 5, 6, 7, 80};
    EXPECT_EQ(early.Format("yyyy/MM/dd HH mm ss fff"), "0987/03/04 05 06 07 080");
    // Single letters are not tokens and come back unchanged.
    EXPECT_EQ(t.Format("run M d H y_"), "run M d H y_");
    EXPECT_EQ(t.Format(""), "");
}

TEST(ClockTest, NowAgreesWithUnixTime) {
    int64_t before = Clock::UnixMilliseconds();
    DateTime utc = Clock::UtcNow();
    // Reading Unix time on both sides brackets the UTC value, so no tolerance is needed.
    int64_t after = Clock::UnixMilliseconds();
    EXPECT_GE(utc.ToUnixMilliseconds(), before);
    EXPECT_LE(utc.ToUnixMilliseconds(), after);
    EXPECT_GE(utc.year, 2024);
    // Local time differs from UTC by a whole zone offset of at most 14 hours.
    DateTime local = Clock::LocalNow();
    // The local fields are converted as if they were UTC, which makes the difference the zone
    // offset; the extra 2000 ms below covers the time between the two reads.
    int64_t offset = local.ToUnixMilliseconds() - Clock::UnixMilliseconds();
    EXPECT_LE(std::llabs(offset), 14LL * 3600 * 1000 + 2000);
    EXPECT_GE(local.month, 1);
    EXPECT_LE(local.month, 12);
    EXPECT_GE(local.millisecond, 0);
    EXPECT_LT(local.millisecond, 1000);
}

}  // namespace
}  // namespace engine
