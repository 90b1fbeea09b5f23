/*
 * Counts laps by requiring the gates in order, with nextGate as the one gate a car may pass next.
 * Reset sizes the lap arrays and places the car on the grid; each update then compares the new
 * distance with the previous one and moves nextGate on when the step reaches it. Gate 0 first
 * starts the clock and afterwards closes a lap, at a time interpolated within the step.
 * RaceDistance turns the same state into a ranking distance that can't run ahead of the gates
 * passed.
 */
#include "race/lap_progress.h"

#include <algorithm>
#include <cmath>

#include "engine/math/mathf.h"
#include "track/circuit.h"
#include "race/online_car_state.h"
#include "track/track_catalog.h"

namespace KagiroRacing {

namespace {

float WrapInto(float value, float length) {
    // Floor also brings negative values into the lap: -10 on a 5000 m lap becomes 4990. The clamp
    // absorbs rounding at the ends, so the result can equal length.
    float x = value - length * std::floor(value / length);
    return engine::Mathf::Clamp(x, 0.0f, length);
}

float GatePosition(float length, int gate) {
    return length * static_cast<float>(gate) / static_cast<float>(LapProgress::Gates);
}

}  // namespace

void LapProgress::Reset(float gridDistance, int raceLaps) {
    // The clamped count also sizes the arrays, so at least one lap entry exists.
    targetLaps = std::clamp(raceLaps, 1, 50);
    lapDurations.assign(targetLaps, 0.0);
    validLaps.assign(targetLaps, false);
    lapTimes.assign(targetLaps, 0.0f);
    laps = 0;
    nextGate = 0;
    started = false;
    finished = false;
    CurrentInvalid = false;
    lapStartedAt = 0.0;
    precisePrevious = 0.0;
    previousTime = 0.0f;
    lapStart = 0.0f;
    completedDistance = gridDistance;
    previous = WrapInto(gridDistance, track->Length);
}

bool LapProgress::UpdatePrecise(float distance, float lateral, double exactTime) {
    if (finished) return false;
    const float length = track->Length;
    const float delta = Circuit::WrapDelta(length, previous, distance);
    const float oldPrevious = previous;
    // The old values are kept for the gate test, while the stored ones advance even if this step
    // is rejected; otherwise one jump would spoil the following deltas too.
    const double oldPrecisePrevious = precisePrevious;
    precisePrevious = exactTime;
    previous = distance;
    previousTime = static_cast<float>(exactTime);

    // Standing still, reversing, jumping more than 35 m or straying too far sideways passes no
    // gate.
    if (!(delta > 0.0f) || delta > 35.0f || std::fabs(lateral) > CheckpointHalfWidth()) return false;
    const float gap = WrapInto(GatePosition(length, nextGate) - oldPrevious, length);
    // On a 4000 m lap gate 5 is at 500 m: a step from 495 to 503 has gap 5 and delta 8, so it
    // passes. The 2 mm allowance covers rounding, and one call passes at most one gate.
    if (gap > delta + 0.002f) return false;

    if (nextGate == 0) {
        // A car 3 m before the line that moves 12 m between 60.00 s and 60.02 s crosses at 60.005
        // s. The clamp matters when the allowance lets gap exceed delta.
        const double crossing =
            oldPrecisePrevious +
            (exactTime - oldPrecisePrevious) * static_cast<double>(engine::Mathf::Clamp01(gap / delta));
        if (started) {
            // laps stays below targetLaps while running; the guard only matters after a bad import.
            if (laps >= 0 && laps < static_cast<int>(lapDurations.size())) {
                lapDurations[laps] = crossing - lapStartedAt;
                lapTimes[laps] = static_cast<float>(crossing - lapStartedAt);
                validLaps[laps] = !CurrentInvalid;
            }
            laps += 1;
            CurrentInvalid = false;
            // The next lap starts at the same crossing that ended this one, so no time is lost
            // between laps.
            lapStartedAt = crossing;
            lapStart = static_cast<float>(crossing);
            if (laps >= targetLaps) {
                finished = true;
                completedDistance = length * static_cast<float>(targetLaps);
                return true;
            }
        } else {
            // The first crossing only starts timing; the run from the grid isn't a lap.
            started = true;
            lapStartedAt = crossing;
            lapStart = static_cast<float>(crossing);
            CurrentInvalid = false;
        }
    }
    nextGate = (nextGate + 1) % Gates;
    completedDistance = (started ? length * static_cast<float>(laps) : 0.0f) + distance;
    return false;
}

float LapProgress::RaceDistance(float distance) const {
    const float length = track->Length;
    if (finished) return length * static_cast<float>(targetLaps);
    // A car waiting 50 m before the line gets -50, which keeps grid order in the ranking.
    if (!started) return distance > length * 0.5f ? distance - length : 0.0f;
    const float a = nextGate == 0 ? length : GatePosition(length, nextGate);
    const float b = std::max(0.0f, a - length / static_cast<float>(Gates));
    // Distance is held between the last gate passed and the next: with gate 5 due on a 4000 m lap,
    // 400 to 500 m. Just past the line with gate 0 still due, it counts as a full lap instead of
    // dropping back to the lower bound.
    const float c =
        (nextGate == 0 && distance < 0.1f * length) ? length : engine::Mathf::Clamp(distance, b, a);
    return c + length * static_cast<float>(laps);
}

void LapProgress::Teleport(float distance) {
    if (started) CurrentInvalid = true;
    // Moving previous along keeps the next update from seeing the jump as driving. nextGate stays,
    // so the skipped gates are still due.
    previous = WrapInto(distance, track->Length);
}

bool LapProgress::MissedCheckpoint(float distance) const {
    if (!started || finished || nextGate == 0) return false;
    const float length = track->Length;
    const float gate = GatePosition(length, nextGate);
    // The second test catches a miss that wrapped over the line: with the gate at 3900 m of 4000,
    // a car at 100 m has missed it.
    return distance > gate + 35.0f || distance < gate - length * 0.5f;
}

float LapProgress::CheckpointHalfWidth() const {
    return track->Barrier - 0.5f;
}

bool LapProgress::AllValid() const {
    // With no completed laps the loop doesn't run and the result is true.
    const int completed = std::min(laps, static_cast<int>(validLaps.size()));
    for (int i = 0; i < completed; ++i) {
        if (!validLaps[i]) return false;
    }
    return true;
}

void LapProgress::ExportOnline(OnlineCarState& s) const {
    s.lapStarted = lapStartedAt;
    s.laps = laps;
    s.nextGate = nextGate;
    s.started = started;
    s.finished = finished;
    s.invalid = CurrentInvalid;
    // The last laps (at most 10), oldest first.
    s.durations.clear();
    s.valid.clear();
    // After 12 laps this sends indices 2 to 11.
    const int k = std::min(laps, 10);
    for (int lap = laps - k; lap < laps; ++lap) {
        const bool inside = lap >= 0 && lap < static_cast<int>(lapDurations.size()) &&
                            lap < static_cast<int>(validLaps.size());
        s.durations.push_back(inside ? lapDurations[lap] : 0.0);
        s.valid.push_back(inside ? static_cast<bool>(validLaps[lap]) : false);
    }
}

void LapProgress::ImportOnline(const OnlineCarState& s) {
    // Received counts that would index outside this race's lap arrays are skipped.
    if (s.laps >= 0 && s.laps <= targetLaps) laps = s.laps;
    if (s.nextGate >= 0 && s.nextGate < Gates) nextGate = s.nextGate;
    started = s.started;
    finished = s.finished;
    CurrentInvalid = s.invalid;
    if (std::isfinite(s.lapStarted)) {
        lapStartedAt = s.lapStarted;
        lapStart = static_cast<float>(s.lapStarted);
    }
    if (std::isfinite(s.raceDistance)) completedDistance = s.raceDistance;
    const int k =
        std::min({static_cast<int>(s.durations.size()), static_cast<int>(s.valid.size()), 10, laps});
    // Both lists are read from their ends, so the newest entries line up with the latest laps even
    // if the lengths differ.
    const int firstReceived = static_cast<int>(s.durations.size()) - k;
    const int firstValid = static_cast<int>(s.valid.size()) - k;
    for (int i = 0; i < k; ++i) {
        const int lap = laps - k + i;
        lapDurations[lap] = s.durations[firstReceived + i];
        lapTimes[lap] = static_cast<float>(s.durations[firstReceived + i]);
        validLaps[lap] = s.valid[firstValid + i];
    }
}

}  // namespace KagiroRacing
