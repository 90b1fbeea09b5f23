/*
 * Measures an AI car's race time against its lap target on each step, and learns from a lap once
 * the lap counter moves on. During a lap, Step gathers the time to leave out and notes whatever
 * spoils the lap. At the lap change a clean lap may adjust Correction and, for a personal pace,
 * spread the lost time over the laps left. The per-lap notes are then cleared for the next lap.
 */
#include "ai/ai_driver_pace.h"

#include "ai/ai_pilot.h"
#include "ai/ai_track_data.h"

#include <algorithm>
#include <cmath>

#include "ai/elite_driving.h"
#include "ai/timed_ai_pace.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_rules.h"
#include "track/track_catalog.h"
#include "race/weather_config.h"
#include "race/weather_system.h"

namespace KagiroRacing {

AIDriverPace::AIDriverPace(float lapSeconds, AITier, int, bool personal)
    : BaselineSeconds(lapSeconds), StintSeconds(lapSeconds), personalPace(personal) {}

float AIDriverPace::CurrentSeconds(const WeatherSystem& weather) const {
    return StintSeconds + (weather.IsRaining ? weather.rules->weather.AIRainExtraSeconds : 0.0f);
}

bool AIDriverPace::TargetLimited(std::string_view circuitId) const {
    return BaselineSeconds < TimedAIPace::Minimum(circuitId);
}

float AIDriverPace::ExpectedFraction(const Circuit& circuit, float d) {
    return circuit.Derived<AITrackData>().Schedule(d);
}

void AIDriverPace::Step(RaceCar& car, float dt) {
    LapProgress& progress = car.progress;
    const bool planned = AIOf(car).aiPit.planned;

    const bool raining = car.race->weather.IsRaining;
    hadRain = hadRain || raining;
    if (planned || car.CrewControlsLocked()) excludedSeconds += dt;

    ScheduleDeficit = 0.0f;
    if (progress.laps >= 1 && progress.started) {
        // Positive means behind schedule: 30 s into the lap with 5 s excluded, an 80 s target and
        // a quarter of it expected leave 30 - 5 - 20 = 5 s.
        ScheduleDeficit = static_cast<float>(progress.previousTime - progress.lapStartedAt) -
                          excludedSeconds - CurrentSeconds(car.race->weather) * ExpectedFraction(*car.track, car.distance);
    }

    const int hits = car.wallHits;
    const int collisions = car.collisions.Count;
    const bool disturbed = planned || car.OffRoad() || hits != lastHits || collisions != lastCollisions;
    const bool oldInterrupted = interrupted;
    interrupted = oldInterrupted || disturbed;
    lastHits = hits;
    lastCollisions = collisions;

    if (progress.laps == observedLaps) return;

    const int j = progress.laps - 1;
    const bool inRange = j >= 0 && j < static_cast<int>(progress.lapDurations.size()) &&
                         j < static_cast<int>(progress.validLaps.size());
    const bool valid = inRange && progress.validLaps[j];
    if (inRange) {
        float b = static_cast<float>(progress.lapDurations[j]);
        if (j >= 1 && !oldInterrupted && !disturbed && valid) {
            LastCleanSeconds = b;
            float c = CurrentSeconds(car.race->weather);
            if (std::fabs(b - c) < 0.08f * c) {
                // Takes half of the relative error, so one odd lap moves it little: 82 s against
                // 80 s multiplies Correction by 1.0125.
                Correction = std::clamp(Correction * (1.0f + 0.5f * (b / c - 1.0f)), 0.94f, 1.06f);
            }
        }
        const int remaining = progress.targetLaps - progress.laps;
        if (personalPace && remaining >= 1 && !interrupted && !hadRain && valid) {
            if (j == 0) b = static_cast<float>(progress.lapStartedAt);
            cleanTimeDebt += b - BaselineSeconds;
            float limit = 0.04f * BaselineSeconds;
            // A debt of 6 s with 3 laps left asks for 2 s less per lap. The change stays within 4%
            // of the baseline either way.
            StintSeconds = std::max(
                TimedAIPace::Minimum(car.track->Definition().Id),
                BaselineSeconds - std::clamp(cleanTimeDebt / static_cast<float>(remaining), -limit, limit));
        }
    }

    hadRain = false;
    observedLaps = progress.laps;
    excludedSeconds = 0.0f;
    ScheduleDeficit = 0.0f;
    // A pit visit still planned spoils the new lap from its start.
    interrupted = planned;
}

}  // namespace KagiroRacing
