#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "engine/math/vector3.h"
#include "race/car_input.h"

namespace engine {
class Random;
}

namespace KagiroRacing {

class RaceCar;
class PitTraffic;
struct AIPitRules;

// Scripted AI pit visits of one car: planned every few laps, then a kinematic route through the pit
// lane to the team's box, a 2.5 s stop and back out, timed by a route clock. The route's speed keeps
// to the car's top speed on the road, the pit speed in the lane and the car's pull and brakes.
class AIPitStrategy {
public:
    // A visit that has not reached the pit entry this long after it was planned is dropped.
    static constexpr float ApproachGiveUpSeconds = 45.0f;
    // A visit on the route longer than this many times its route time ends where the car is.
    static constexpr float VisitGiveUpFactor = 3.0f;

    AIPitStrategy();
    ~AIPitStrategy();
    AIPitStrategy(const AIPitStrategy&) = delete;
    AIPitStrategy& operator=(const AIPitStrategy&) = delete;

    const PitTraffic* CrewTraffic = nullptr;
    std::unique_ptr<engine::Random> random;
    bool planned = false;
    bool timing = false;
    bool mergeReleased = false;
    int nextLap = 0;
    int visits = 0;
    int decisions = 0;
    int lastLap = 0;
    int pitLap = 0;
    int minLaps = 2;
    int maxLaps = 4;
    float minSeconds = 10.0f;
    float maxSeconds = 20.0f;
    float targetSeconds = 0.0f;
    float lastVisit = 0.0f;
    float startRoute = 0.0f;
    float startLane = 0.0f;
    float entrySeconds = 0.0f;
    float stopSeconds = 0.0f;
    float stoppedSeconds = 0.0f;
    float routeClock = 0.0f;
    float lastCommandedSpeed = 0.0f;
    engine::Vector3 lastCommandedPosition;
    bool hasCommand = false;
    bool recovering = false;
    // A speed profile knot: clock, route position, path length from the leg's start and path speed.
    struct RouteKnot {
        float clock, route, path, speed;
    };
    // The legs to the box and from it out to the exit.
    std::vector<RouteKnot> arrival;
    std::vector<RouteKnot> departure;
    std::vector<RaceCar*> traffic;
    bool hasTraffic = false;
    double enteredAt = 0.0;
    float LastStopSeconds = 0.0f;
    float BlockedSeconds = 0.0f;
    double LastEntryTime = 0.0;
    double LastExitTime = 0.0;
    std::vector<float> VisitDurations;
    std::vector<float> StintDistances;
    std::vector<int> VisitLapIndices;
    std::vector<float> VisitTrafficDelays;
    std::vector<int> VisitLapNumbers;
    // Time since the visit was planned while it has not reached the pit entry.
    float approachSeconds = 0.0f;
    // Visits that were given up (approach or route bound).
    int GiveUps = 0;

    bool Active() const { return planned; }
    bool Controlled() const { return timing; }
    int Visits() const { return visits; }
    int Decisions() const { return decisions; }
    int NextPitLap() const { return nextLap; }
    int StintLaps() const { return nextLap - lastLap > 0 ? nextLap - lastLap : 0; }
    float LastVisitSeconds() const { return lastVisit; }
    float TargetSeconds() const { return targetSeconds; }
    bool Servicing() const;
    float ServiceProgress() const;

    // A new visit plan from a seed under the race's pit-visit rules.
    void Configure(int seed, const AIPitRules& rules);
    void Reset();
    void Disable();
    int Interval();
    // Planning and the approach to the pit entry: the inputs when the visit drives the car.
    std::optional<CarInput> Drive(const RaceCar& car, int humans, int laps, const std::vector<RaceCar*>& cars);
    // The kinematic route step; true when the car was moved here (and its own step ends).
    bool Step(RaceCar& car, float dt, double time, bool deferProgress);
    // Highest speed the car may drive behind the cars (and crew) ahead on its route.
    float QueueSpeed(const RaceCar& car) const;

    // Times the route from startRoute (entered at a speed): entrySeconds, and targetSeconds becomes
    // the whole route's time with the stop.
    void PlanRoute(const RaceCar& car, float speed);
    // The route as a function of the route clock.
    float RouteAt(const RaceCar& car, float clock) const;
    float RouteLateral(const RaceCar& car, float route, bool leaving) const;
    engine::Vector3 PathPosition(const RaceCar& car, float clock) const;
    float PathHeading(const RaceCar& car, float clock) const;

private:
    std::vector<RouteKnot> TimeLeg(const RaceCar& car, float from, float to, bool leaving, float startSpeed,
                                   float endSpeed, float clock) const;
    void RestoreResolvedProgress(const RaceCar& car);
    bool MergeOccupied(const RaceCar& car);
    engine::Vector3 ClearMove(const RaceCar& car, engine::Vector3 move, bool& touched) const;
    void EndVisit(RaceCar& car, double time, float elapsed, bool atExit);
};

}  // namespace KagiroRacing
