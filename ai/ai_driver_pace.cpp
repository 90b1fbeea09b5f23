#include "ai/ai_driver_pace.h"

#include "ai/ai_pilot.h"

#include <algorithm>
#include <cmath>

#include "ai/elite_driving.h"
#include "ai/timed_ai_pace.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "track/track_catalog.h"
#include "race/weather_config.h"
#include "race/weather_system.h"

namespace KagiroRacing {

AIDriverPace::AIDriverPace(float lapSeconds, AITier, int, bool personal)
    : BaselineSeconds(lapSeconds), StintSeconds(lapSeconds), personalPace(personal) {}

float AIDriverPace::CurrentSeconds(bool raining) const {
    return StintSeconds + (raining ? WeatherConfig::AIRainExtraSeconds : 0.0f);
}

bool AIDriverPace::TargetLimited(std::string_view circuitId) const {
    return BaselineSeconds < TimedAIPace::Minimum(circuitId);
}

std::map<std::string, std::vector<float>>& AIDriverPace::Schedules() {
    static std::map<std::string, std::vector<float>> schedules;
    return schedules;
}

float AIDriverPace::ExpectedFraction(const Circuit& circuit, float d) {
    const int n = circuit.Count();
    if (n <= 0) return 0.0f;
    const float step = circuit.Step();
    auto& schedules = Schedules();
    auto it = schedules.find(circuit.Definition().Id);
    if (it == schedules.end() || static_cast<int>(it->second.size()) != n + 1) {
        std::vector<float> f(n + 1, 0.0f);
        for (int i = 0; i < n; ++i) {
            f[i + 1] =
                f[i] + step / std::max(EliteDriving::BotTarget(circuit, step * static_cast<float>(i)), 10.0f);
        }
        float last = f[n];
        if (last > 0.0f) {
            for (int i = 1; i <= n; ++i) f[i] /= last;
        }
        it = schedules.insert_or_assign(circuit.Definition().Id, std::move(f)).first;
    }
    const auto& f = it->second;
    const float length = circuit.Length();
    float x = d - length * std::floor(d / length);
    x = std::clamp(x, 0.0f, length);
    float u = x / step;
    int k = std::min(static_cast<int>(u), n - 1);
    return f[k] + std::clamp(u - static_cast<float>(k), 0.0f, 1.0f) * (f[k + 1] - f[k]);
}

void AIDriverPace::Step(RaceCar& car, float dt) {
    LapProgress& progress = car.progress;
    const bool planned = AIOf(car).aiPit.planned;

    const bool raining = car.race->weather.IsRaining;
    hadRain = hadRain || raining;
    if (planned || car.CrewControlsLocked()) excludedSeconds += dt;

    ScheduleDeficit = 0.0f;
    if (progress.laps >= 1 && progress.started) {
        ScheduleDeficit = static_cast<float>(progress.previousTime - progress.lapStartedAt) -
                          excludedSeconds - CurrentSeconds(raining) * ExpectedFraction(*car.track, car.distance);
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
            float c = CurrentSeconds(raining);
            if (std::fabs(b - c) < 0.08f * c) {
                Correction = std::clamp(Correction * (1.0f + 0.5f * (b / c - 1.0f)), 0.94f, 1.06f);
            }
        }
        const int remaining = progress.targetLaps - progress.laps;
        if (personalPace && remaining >= 1 && !interrupted && !hadRain && valid) {
            if (j == 0) b = static_cast<float>(progress.lapStartedAt);
            cleanTimeDebt += b - BaselineSeconds;
            float limit = 0.04f * BaselineSeconds;
            StintSeconds = std::max(
                TimedAIPace::Minimum(car.track->Definition().Id),
                BaselineSeconds - std::clamp(cleanTimeDebt / static_cast<float>(remaining), -limit, limit));
        }
    }

    hadRain = false;
    observedLaps = progress.laps;
    excludedSeconds = 0.0f;
    ScheduleDeficit = 0.0f;
    interrupted = planned;
}

}  // namespace KagiroRacing
