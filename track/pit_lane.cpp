/*
 * Fixes the shape of the pit lane once per circuit and answers position queries against it. Lap
 * distances are first turned into signed ones around the start line, so the entry is negative and
 * the exit positive. The lane then has three stretches: an opening that swings out from the road,
 * a straight part beside the boxes, and an opening that swings back.
 */
#include "track/pit_lane.h"

#include <cmath>

#include "engine/math/mathf.h"
#include "track/circuit.h"
#include "track/track_definition.h"

namespace KagiroRacing {

namespace {

float Smooth(float t) {
    // The slope is zero at 0 and 1, so the swing meets the straight part without a kink.
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace

PitLane::PitLane(const TrackDefinition& definition)
    : length(definition.Length),
      compact(definition.CompactPit()),
      street(definition.Street()) {
    const bool spa = definition.Id == "spa";
    entry = compact ? -275.0f : -390.0f;
    entryEnd = compact ? -210.0f : -250.0f;
    // Spa is compact too, so its own exit has to be chosen before the compact one.
    exitStart = spa ? 85.0f : (compact ? 95.0f : 140.0f);
    exit = spa ? 175.0f : (compact ? 235.0f : 315.0f);
    laneCenter = street ? 14.8f : 28.5f;
    boxLateral = street ? 17.0f : 32.0f;
    innerLimit = street ? 10.1f : 21.3f;
    outerLimit = street ? 19.5f : 34.5f;
    width = street ? 4.9f : 6.5f;
}

float PitLane::Signed(float distance) const {
    return Circuit::WrapDelta(length, 0.0f, distance);
}

float PitLane::BoxDistance(int team) const {
    if (compact) return static_cast<float>(34 * team - 180);
    // Teams 4 to 7 fall between teams 0 to 3: team 0 is at -180, 4 at -152, 1 at -125, so
    // neighbouring boxes are 27 or 28 m apart.
    return static_cast<float>(team <= 3 ? 55 * team - 180 : 55 * team - 372);
}

bool PitLane::InRange(float distance) const {
    const float a = Signed(distance);
    return Entry() <= a && a <= Exit();
}

bool PitLane::Opening(float distance) const {
    const float a = Signed(distance);
    return (Entry() <= a && a < EntryEnd()) || (ExitStart() < a && a <= Exit());
}

float PitLane::Center(float distance) const {
    const float a = Signed(distance);
    if (a < EntryEnd()) {
        const float t = engine::Mathf::Clamp((a - Entry()) / (EntryEnd() - Entry()), 0.0f, 1.0f);
        // Halfway, Smooth(0.5) is 0.5, so a lane centred at 28.5 m lies at 17 m.
        return 5.5f + (LaneCenter() - 5.5f) * Smooth(t);
    }
    if (a > ExitStart()) {
        const float t = engine::Mathf::Clamp((a - ExitStart()) / (Exit() - ExitStart()), 0.0f, 1.0f);
        return LaneCenter() + (5.5f - LaneCenter()) * Smooth(t);
    }
    return LaneCenter();
}

bool PitLane::IsPaved(float distance, float lateral) const {
    if (!InRange(distance)) return false;
    if (Opening(distance)) return std::fabs(lateral - Center(distance)) <= Width();
    return InnerLimit() + 0.7f <= lateral && lateral <= OuterLimit() + 0.5f;
}

bool PitLane::CanCrossCheckpoint(float distance, float lateral, bool entered) const {
    if (!InRange(distance)) return false;
    // Openings count from the centre line outwards, whatever entered says; between them only a car
    // that has entered counts.
    if (Opening(distance)) return 0.0f <= lateral && lateral <= OuterLimit() + 0.5f + 0.01f;
    return entered && InnerLimit() - 0.01f <= lateral && lateral <= OuterLimit() + 0.01f;
}

bool PitLane::InBox(int team, float distance, float lateral) const {
    return std::fabs(Signed(distance) - BoxDistance(team)) <= BoxHalfLength &&
           std::fabs(lateral - BoxLateral()) <= BoxHalfWidth;
}

}  // namespace KagiroRacing
