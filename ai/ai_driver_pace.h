#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "race/ai_tier.h"

namespace KagiroRacing {

class Circuit;
class RaceCar;
class WeatherSystem;

// Per-race lap-time schedule of an AI car: its lap target, the lap-by-lap pace correction, the
// pay-back of time lost against the target and the running schedule deficit.
class AIDriverPace {
public:
    AIDriverPace(float lapSeconds, AITier tier, int seed, bool personalPace);

    float BaselineSeconds;
    float StintSeconds;
    float Correction = 1.0f;
    float LastCleanSeconds = 0.0f;
    bool personalPace;
    float cleanTimeDebt = 0.0f;
    bool hadRain = false;
    int observedLaps = 0;
    int lastHits = 0;
    int lastCollisions = 0;
    bool interrupted = false;
    float excludedSeconds = 0.0f;
    float ScheduleDeficit = 0.0f;

    // The stint target plus the rain allowance while it rains.
    // The stint target, slower while it rains.
    float CurrentSeconds(const WeatherSystem& weather) const;
    // The baseline lies below the fastest lap an AI may be given on the active circuit.
    bool TargetLimited(std::string_view circuitId) const;

    // Once per race step for a car still racing.
    void Step(RaceCar& car, float dt);
    // The current lap was slowed by traffic and is not used for correction or debt.
    void TrafficDelay() { interrupted = true; }
    // Share of an ideal lap's time spent before a distance, 0..1.
    static float ExpectedFraction(const Circuit& circuit, float distance);

};

}  // namespace KagiroRacing
