/*
 * Checks the pit lane that PitLane derives from a TrackDefinition: its extent along the lap, its
 * sideways limits, the paved area, the corridor for checkpoints and the teams' boxes. Expected
 * geometry comes from one table shared by the first two tests, which probe just inside and just
 * outside each limit. PitLane reports places before the start line as negative, while its queries
 * are given lap distances, so the tests add the circuit length to negative values.
 */
#include "track/pit_lane.h"

#include <gtest/gtest.h>

#include "track/circuit.h"
#include "track/track_catalog.h"

namespace KagiroRacing {
namespace {

// The first four numbers run along the lap in metres from the start line, negative before it: the
// lane widens from entry to entryEnd and narrows from exitStart to exit. The others are measured
// across the track, with width used as the half-width on the ramps.
struct LaneRow {
    const char* id;
    float entry, entryEnd, exitStart, exit;
    float laneCenter, boxLateral, inner, outer, barrier, width;
};

const LaneRow Lanes[] = {
    {"kagiro", -390, -250, 140, 315, 28.5f, 32, 21.3f, 34.5f, 36, 6.5f},
    {"silverstone", -390, -250, 140, 315, 28.5f, 32, 21.3f, 34.5f, 36, 6.5f},
    {"monaco", -275, -210, 95, 235, 14.8f, 17, 10.1f, 19.5f, 21, 4.9f},
    {"monza", -390, -250, 140, 315, 28.5f, 32, 21.3f, 34.5f, 36, 6.5f},
    {"spa", -275, -210, 85, 175, 28.5f, 32, 21.3f, 34.5f, 36, 6.5f},
    {"interlagos", -275, -210, 95, 235, 28.5f, 32, 21.3f, 34.5f, 36, 6.5f},
};

TEST(PitLaneTest, GeometryOfEachCircuit) {
    for (const auto& row : Lanes) {
        SCOPED_TRACE(row.id);
        const TrackDefinition& definition = TrackCatalog::Get(row.id);
        const PitLane pit(definition);
        // Turns a negative table value into a lap distance: on kagiro the entry at -390 lies at
        // 5807 - 390 = 5417 m.
        const float L = definition.Length;
        EXPECT_FLOAT_EQ(pit.Entry(), row.entry);
        EXPECT_FLOAT_EQ(pit.EntryEnd(), row.entryEnd);
        EXPECT_FLOAT_EQ(pit.ExitStart(), row.exitStart);
        EXPECT_FLOAT_EQ(pit.Exit(), row.exit);
        EXPECT_FLOAT_EQ(pit.LaneCenter(), row.laneCenter);
        EXPECT_FLOAT_EQ(pit.BoxLateral(), row.boxLateral);
        EXPECT_FLOAT_EQ(pit.InnerLimit(), row.inner);
        EXPECT_FLOAT_EQ(pit.OuterLimit(), row.outer);
        EXPECT_FLOAT_EQ(pit.Barrier(), row.barrier);
        EXPECT_FLOAT_EQ(pit.Width(), row.width);

        // Range and ramps, with distances given along the lap (before the line = L - x).
        EXPECT_FLOAT_EQ(pit.Signed(L - 10.0f), -10.0f);
        EXPECT_TRUE(pit.InRange(L - 10.0f));
        EXPECT_TRUE(pit.InRange(L + row.entry));
        EXPECT_TRUE(pit.InRange(row.exit));
        EXPECT_FALSE(pit.InRange(L + row.entry - 0.5f));
        EXPECT_FALSE(pit.InRange(row.exit + 0.5f));
        // Both ends of the lane count as in range, but a ramp stops being an opening exactly where
        // the full lane begins, at entryEnd and exitStart.
        EXPECT_TRUE(pit.Opening(L + row.entry));
        EXPECT_FALSE(pit.Opening(L + row.entryEnd));
        EXPECT_FALSE(pit.Opening(row.exitStart));
        EXPECT_TRUE(pit.Opening(row.exitStart + 0.5f));
        EXPECT_TRUE(pit.Opening(row.exit));
        EXPECT_FALSE(pit.Opening(0.0f));

        // The lane centre swings from 5.5 m out to the lane and back.
        EXPECT_FLOAT_EQ(pit.Center(L + row.entry - 50.0f), 5.5f);
        // Halfway along a ramp the centre is halfway across: on kagiro (5.5 + 28.5) / 2 = 17 m.
        // The tolerance is wider because floats near 5500 are about 0.0005 apart.
        EXPECT_NEAR(pit.Center(L + (row.entry + row.entryEnd) / 2.0f), (5.5f + row.laneCenter) / 2.0f,
                    1e-3f);
        EXPECT_FLOAT_EQ(pit.Center(L + row.entryEnd), row.laneCenter);
        EXPECT_FLOAT_EQ(pit.Center(0.0f), row.laneCenter);
        EXPECT_NEAR(pit.Center((row.exitStart + row.exit) / 2.0f), (5.5f + row.laneCenter) / 2.0f,
                    1e-3f);
        EXPECT_FLOAT_EQ(pit.Center(row.exit + 20.0f), 5.5f);
    }
}

TEST(PitLaneTest, PavingAndCheckpointCorridorLimits) {
    for (const auto& row : Lanes) {
        SCOPED_TRACE(row.id);
        const TrackDefinition& definition = TrackCatalog::Get(row.id);
        const PitLane pit(definition);
        const float L = definition.Length;
        const float lane = 0.0f;  // between the ramps
        // Between the ramps the paving runs from inner + 0.7 to outer + 0.5, on kagiro 22.0 to
        // 35.0 m.
        EXPECT_TRUE(pit.IsPaved(lane, row.inner + 0.71f));
        EXPECT_FALSE(pit.IsPaved(lane, row.inner + 0.69f));
        EXPECT_TRUE(pit.IsPaved(lane, row.outer + 0.49f));
        EXPECT_FALSE(pit.IsPaved(lane, row.outer + 0.51f));
        const float ramp = L + row.entry + 1.0f;
        const float c = pit.Center(ramp);
        EXPECT_TRUE(pit.IsPaved(ramp, c + row.width - 0.01f));
        EXPECT_FALSE(pit.IsPaved(ramp, c + row.width + 0.01f));
        EXPECT_FALSE(pit.IsPaved(row.exit + 1.0f, 5.5f));

        // Between the ramps a crossing counts only for a car that has entered, and only from inner
        // to outer with about a centimetre to spare. On a ramp the entered flag is not needed and
        // the corridor reaches from 0 to just past outer + 0.5.
        EXPECT_TRUE(pit.CanCrossCheckpoint(lane, row.inner, true));
        EXPECT_TRUE(pit.CanCrossCheckpoint(lane, row.outer + 0.005f, true));
        EXPECT_FALSE(pit.CanCrossCheckpoint(lane, row.outer + 0.02f, true));
        EXPECT_FALSE(pit.CanCrossCheckpoint(lane, row.inner - 0.02f, true));
        EXPECT_FALSE(pit.CanCrossCheckpoint(lane, row.boxLateral, false));  // not entered
        EXPECT_TRUE(pit.CanCrossCheckpoint(ramp, 0.0f, false));
        EXPECT_TRUE(pit.CanCrossCheckpoint(ramp, row.outer + 0.505f, false));
        EXPECT_FALSE(pit.CanCrossCheckpoint(ramp, row.outer + 0.52f, false));
        EXPECT_FALSE(pit.CanCrossCheckpoint(ramp, -0.01f, false));
        EXPECT_FALSE(pit.CanCrossCheckpoint(row.exit + 1.0f, 0.0f, true));
    }
}

TEST(PitLaneTest, BoxesPerTeam) {
    // Normal boxes stand 55 m apart, with teams 4 to 7 shifted 28 m from teams 0 to 3: team 5 is
    // at -180 + 55 + 28 = -97. Compact boxes simply follow every 34 m from -180.
    const float normal[] = {-180, -125, -70, -15, -152, -97, -42, 13};
    const float compact[] = {-180, -146, -112, -78, -44, -10, 24, 58};
    for (const char* id : {"kagiro", "silverstone", "monza", "monaco", "spa", "interlagos"}) {
        const TrackDefinition& definition = TrackCatalog::Get(id);
        const PitLane pit(definition);
        const float* boxes = definition.CompactPit() ? compact : normal;
        for (int team = 0; team < 8; ++team)
            EXPECT_FLOAT_EQ(pit.BoxDistance(team), boxes[team]) << id << team;
    }
    const TrackDefinition& definition = TrackCatalog::Get("kagiro");
    const PitLane pit(definition);
    const float L = definition.Length;
    const float lateral = pit.BoxLateral();
    struct Case {
        int team;
        float distance, lateral;
        bool in;
    } cases[] = {
        {7, 13.0f, lateral, true},
        {7, 19.0f, lateral + 2.19f, true},  // 6 m along, within 2.2 m across
        {7, 7.0f, lateral - 2.19f, true},
        {7, 19.01f, lateral, false},
        {7, 13.0f, lateral + 2.21f, false},
        {6, 13.0f, lateral, false},  // another team's box
        {0, L - 180.0f, lateral, true},
        {4, L - 152.0f, lateral, true},
        {4, L - 180.0f, lateral, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pit.InBox(c.team, c.distance, c.lateral), c.in) << c.team << " " << c.distance;
    }
}

}  // namespace
}  // namespace KagiroRacing
