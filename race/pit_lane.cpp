/*
 * Describes the pit lane in track coordinates: signed distance along the lap from the start line,
 * and lateral offset from the centre line. The dimensions depend on the active circuit at each
 * call, so results change when it does. Positions fall into an entry opening, a straight lane and
 * an exit opening, and the surface and checkpoint tests use different limits for openings and
 * straight.
 */
#include "race/pit_lane.h"

#include <cmath>

#include "engine/math/mathf.h"
#include "race/circuit.h"
#include "race/track_catalog.h"

namespace KagiroRacing {

namespace {

bool Compact() {
    return TrackCatalog::Active().CompactPit();
}
bool Street() {
    return TrackCatalog::Active().Street();
}
bool Spa() {
    return TrackCatalog::Active().Id == "spa";
}

float Smooth(float t) {
    // Has zero slope at 0 and 1, so the lane meets its straight part without a kink.
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace

float PitLane::Entry() {
    return Compact() ? -275.0f : -390.0f;
}
float PitLane::EntryEnd() {
    return Compact() ? -210.0f : -250.0f;
}
float PitLane::ExitStart() {
    return Spa() ? 85.0f : (Compact() ? 95.0f : 140.0f);
}
float PitLane::Exit() {
    return Spa() ? 175.0f : (Compact() ? 235.0f : 315.0f);
}
float PitLane::LaneCenter() {
    return Street() ? 14.8f : 28.5f;
}
float PitLane::BoxLateral() {
    return Street() ? 17.0f : 32.0f;
}
float PitLane::InnerLimit() {
    return Street() ? 10.1f : 21.3f;
}
float PitLane::OuterLimit() {
    return Street() ? 19.5f : 34.5f;
}
float PitLane::Barrier() {
    return OuterLimit() + 1.5f;
}
float PitLane::Width() {
    return Street() ? 4.9f : 6.5f;
}

// Puts the lane on one continuous range across the line, with the entry negative and the exit
// positive.
float PitLane::Signed(float distance) {
    return Circuit::Delta(0.0f, distance);
}

float PitLane::BoxDistance(int team) {
    if (Compact()) return static_cast<float>(34 * team - 180);
    // The second group of teams slots between the first: teams 0 and 1 stand at -180 and -125,
    // team 4 at -152.
    return static_cast<float>(team <= 3 ? 55 * team - 180 : 55 * team - 372);
}

bool PitLane::InRange(float distance) {
    const float a = Signed(distance);
    return Entry() <= a && a <= Exit();
}

bool PitLane::Opening(float distance) {
    const float a = Signed(distance);
    // EntryEnd and ExitStart themselves belong to the straight part.
    return (Entry() <= a && a < EntryEnd()) || (ExitStart() < a && a <= Exit());
}

float PitLane::Center(float distance) {
    const float a = Signed(distance);
    if (a < EntryEnd()) {
        const float t = engine::Mathf::Clamp((a - Entry()) / (EntryEnd() - Entry()), 0.0f, 1.0f);
        // Halfway through the entry with a lane centre of 28.5, the path is at 5.5 + 23 x 0.5 =
        // 17.
        return 5.5f + (LaneCenter() - 5.5f) * Smooth(t);
    }
    if (a > ExitStart()) {
        const float t = engine::Mathf::Clamp((a - ExitStart()) / (Exit() - ExitStart()), 0.0f, 1.0f);
        return LaneCenter() + (5.5f - LaneCenter()) * Smooth(t);
    }
    return LaneCenter();
}

bool PitLane::IsPaved(float distance, float lateral) {
    if (!InRange(distance)) return false;
    // Width is used as a half-width here, measured to either side of the moving centre.
    if (Opening(distance)) return std::fabs(lateral - Center(distance)) <= Width();
    return InnerLimit() + 0.7f <= lateral && lateral <= OuterLimit() + 0.5f;
}

bool PitLane::CanCrossCheckpoint(float distance, float lateral, bool entered) {
    if (!InRange(distance)) return false;
    // Openings accept the whole strip from the centre line outwards, whether or not the car has
    // entered; the straight part requires entered. The 0.01 margins tolerate rounding at the
    // limits.
    if (Opening(distance)) return 0.0f <= lateral && lateral <= OuterLimit() + 0.5f + 0.01f;
    return entered && InnerLimit() - 0.01f <= lateral && lateral <= OuterLimit() + 0.01f;
}

bool PitLane::InBox(int team, float distance, float lateral) {
    return std::fabs(Signed(distance) - BoxDistance(team)) <= BoxHalfLength &&
           std::fabs(lateral - BoxLateral()) <= BoxHalfWidth;
}

}  // namespace KagiroRacing
