#pragma once

#include <vector>

#include "track/track_catalog.h"

namespace KagiroRacing {

struct OnlineCarState;

// One car's lap counting through 40 equally spaced gates (gate 0 is the start/finish line), lap times,
// lap validity and the classification distance.
class LapProgress {
public:
    static constexpr int Gates = 40;
    static constexpr int RequiredLaps = 3;

    int laps = 0;
    int nextGate = 0;
    float completedDistance = 0.0f;
    bool started = false;
    bool finished = false;
    std::vector<double> lapDurations = std::vector<double>(RequiredLaps, 0.0);
    std::vector<bool> validLaps = std::vector<bool>(RequiredLaps, false);
    double lapStartedAt = 0.0;
    double precisePrevious = 0.0;
    bool CurrentInvalid = false;
    float previous = 0.0f;
    float previousTime = 0.0f;
    float lapStart = 0.0f;
    std::vector<float> lapTimes = std::vector<float>(RequiredLaps, 0.0f);
    int targetLaps = RequiredLaps;
    // The circuit whose laps are counted.
    const TrackDefinition* track = &TrackCatalog::Get("");

    void Reset(float gridDistance, int raceLaps);
    // One step of lap counting; true only in the update that finishes the race.
    bool UpdatePrecise(float distance, float lateral, double exactTime);
    bool Update(float distance, float lateral, float time) { return UpdatePrecise(distance, lateral, time); }
    float RaceDistance(float distance) const;
    void Teleport(float distance);
    bool MissedCheckpoint(float distance) const;
    float CheckpointHalfWidth() const;
    bool AllValid() const;
    // Mirrors the host's counting; received indices are kept inside the lap arrays.
    // The online snapshot's lap fields, both ways.
    void ExportOnline(OnlineCarState& s) const;
    void ImportOnline(const OnlineCarState& s);
};

}  // namespace KagiroRacing
