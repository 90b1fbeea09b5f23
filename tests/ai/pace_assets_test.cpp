#include <gtest/gtest.h>

#include <string>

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
        const float lo = AIConfig::MinFor(def.Id, AITier::SuperProfessional);
        const float hi = AIConfig::MaxFor(def.Id, AITier::Professional);
        for (int band = 0; band < 3; ++band) {
            const float target = AIConfig::TargetLap(def.Id, band, 0.0f);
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

}  // namespace
}  // namespace KagiroRacing
