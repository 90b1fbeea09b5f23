#include <gtest/gtest.h>

#include "race/race_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ai/ai_config.h"
#include "ai/timed_ai_pace.h"
#include "track/track_catalog.h"

namespace KagiroRacing {
namespace {

// The committed pace tables: present, usable, ascending, and giving lap targets inside the circuit's
// AI lap-time window for every band.
TEST(PaceAssets, EveryCircuitHasAUsableTableAndTargetsInsideItsWindow) {
    for (const auto& def : TrackCatalog::All()) {
        SCOPED_TRACE(def.Id);
        TimedAIPace::Forget(def.Id);
        const TimePaceTable* table = TimedAIPace::Table(def.Id);
        ASSERT_NE(table, nullptr);
        ASSERT_GE(table->seconds.size(), 2u);
        for (size_t i = 1; i < table->seconds.size(); ++i) {
            EXPECT_GT(table->seconds[i], table->seconds[i - 1]);
            EXPECT_LT(table->pace[i], table->pace[i - 1]);
        }
        const float lo = AIConfig::MinFor(RaceRules::Defaults().ai, def.Id, AITier::SuperProfessional);
        const float hi = AIConfig::MaxFor(RaceRules::Defaults().ai, def.Id, AITier::Professional);
        for (int band = 0; band < 3; ++band) {
            const float target = AIConfig::TargetLap(RaceRules::Defaults().ai, def.Id, band, 0.0f);
            EXPECT_GE(target, lo - 1e-3f) << band;
            // The fastest lap an AI may be given may lie above the window's fast end (the floor).
            EXPECT_LE(target, std::max(hi, table->seconds[0]) + 1e-3f) << band;
            // A pace that laps the target in the table's range, below the cap the car can use.
            const float pace = TimedAIPace::Pace(def.Id, target);
            EXPECT_GT(pace, 0.3f) << band;
            EXPECT_LE(pace, table->pace[0]) << band;
        }
        TimedAIPace::Forget(def.Id);
    }
}

// The row lookup as a linear scan, the reference for the search.
float ReciprocalT(float s, float a, float b) {
    float ia = 1.0f / a;
    float ib = 1.0f / b;
    if (ia == ib) return 0.0f;
    return std::clamp((1.0f / s - ia) / (ib - ia), 0.0f, 1.0f);
}

float LinearPace(const TimePaceTable& t, float s) {
    const auto& sec = t.seconds;
    const auto& pace = t.pace;
    if (s <= sec[0]) return pace[0];
    for (size_t i = 0; i + 1 < sec.size(); ++i) {
        if (s <= sec[i + 1]) return pace[i] + ReciprocalT(s, sec[i], sec[i + 1]) * (pace[i + 1] - pace[i]);
    }
    size_t k = pace.size() - 1;
    return std::max(pace[k] * sec[k] / s, 0.08f);
}

float LinearPerformance(const TimePaceTable& t, float s) {
    if (t.performance.size() != t.seconds.size()) return 1.0f;
    const auto& sec = t.seconds;
    const auto& perf = t.performance;
    if (s <= sec[0]) return perf[0];
    if (sec.size() == 1) return 1.0f;
    for (size_t i = 0; i + 1 < sec.size(); ++i) {
        if (s <= sec[i + 1]) return perf[i] + ReciprocalT(s, sec[i], sec[i + 1]) * (perf[i + 1] - perf[i]);
    }
    return 1.0f;
}

// Equal bit for bit, NaN included.
void ExpectSame(float a, float b, float s) {
    uint32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    EXPECT_EQ(x, y) << "at " << s << ": " << a << " vs " << b;
}

TEST(PaceAssets, LookupMatchesTheLinearScanOnEveryTable) {
    for (const auto& def : TrackCatalog::All()) {
        SCOPED_TRACE(def.Id);
        TimedAIPace::Forget(def.Id);
        const TimePaceTable* asset = TimedAIPace::Table(def.Id);
        ASSERT_NE(asset, nullptr);
        // The table as committed, then with a performance column so that lookup is exercised too, and
        // with a repeated lap time.
        TimePaceTable withPerformance = *asset;
        for (size_t i = 0; i < withPerformance.seconds.size(); ++i)
            withPerformance.performance.push_back(1.05f - 0.01f * static_cast<float>(i));
        TimePaceTable repeated = withPerformance;
        repeated.seconds[2] = repeated.seconds[1];
        for (const TimePaceTable& table : {*asset, withPerformance, repeated}) {
            TimedAIPace::Store(def.Id, table);
            ASSERT_NE(TimedAIPace::Table(def.Id), nullptr);
            std::vector<float> probes = {0.0f,
                                         -1.0f,
                                         1.0f,
                                         1e9f,
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         std::numeric_limits<float>::quiet_NaN()};
            for (float s : table.seconds) {
                for (float d : {-0.5f, 0.0f, 0.001f, 0.5f}) probes.push_back(s + d);
                probes.push_back(std::nextafter(s, 0.0f));
                probes.push_back(std::nextafter(s, 1e9f));
            }
            for (float s = table.seconds.front() - 5.0f; s < table.seconds.back() + 5.0f; s += 0.037f)
                probes.push_back(s);
            for (float s : probes) {
                ExpectSame(TimedAIPace::Pace(def.Id, s), LinearPace(table, s), s);
                ExpectSame(TimedAIPace::Performance(def.Id, s), LinearPerformance(table, s), s);
            }
        }
        TimedAIPace::Forget(def.Id);
    }
}

}  // namespace
}  // namespace KagiroRacing
