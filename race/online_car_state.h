#pragma once

#include <string>
#include <vector>

namespace KagiroRacing {

// One car's state as carried by the online snapshots. Written by RaceCar::CaptureOnline on the
// host, read by RaceCar::ApplyOnline. Fields keep their wire names and order.
struct OnlineCarState {
    float crewPenalty = 0.0f;
    float lastCrewPenalty = 0.0f;
    float contactPending = 0.0f;
    float contactRemaining = 0.0f;
    int crewStrikes = 0;
    float driftX = 0.0f;
    float driftZ = 0.0f;
    float impulseX = 0.0f;
    float impulseZ = 0.0f;
    float crushFront = 0.0f;
    float crushRear = 0.0f;
    float crushLeft = 0.0f;
    float crushRight = 0.0f;
    std::string id;
    std::string gap;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float yaw = 0.0f;
    float speed = 0.0f;
    float distance = 0.0f;
    float raceDistance = 0.0f;
    float lateral = 0.0f;
    float steer = 0.0f;
    float throttle = 0.0f;
    float brake = 0.0f;
    float index = 0.0f;  // performance index (capture only), not the centre-line sample
    float surface = 0.0f;
    float damageFactor = 0.0f;
    float warningSince = 0.0f;
    float retiredAt = 0.0f;
    int pitPhase = 0;
    int pitService = 0;
    float pitRemaining = 0.0f;
    int pitSelected = 0;
    float stationary = 0.0f;
    float pitDuration = 0.0f;
    float impactKph = 0.0f;
    double finish = 0.0;
    double lapStarted = 0.0;
    double tyreDistance = 0.0;
    double tyreWear = 0.0;
    double brakeLoss = 0.0;
    double damageLoss = 0.0;
    int inputAck = 0;
    int laps = 0;
    int nextGate = 0;
    int tyre = 0;
    int installation = 0;
    int damage = 0;
    int damageRevision = 0;
    int lossWheels = 0;
    int rank = 0;
    int impactCount = 0;
    int finishOrder = 0;
    int retireOrder = 0;
    bool started = false;
    bool finished = false;
    bool retired = false;
    bool invalid = false;
    bool inPit = false;
    std::vector<double> durations;  // last lap durations (at most 10), oldest first
    std::vector<bool> valid;        // validity of those laps, same length
    bool ersEnabled = false;
    float ersMultiplier = 1.0f;
    float ersStarted = -1.0f;
    float ersNext = 0.0f;  // 0 when never
    float ersClock = 0.0f;
    float ersCooldownStarted = 0.0f;
    int ersCycle = 0;
    float crewTime = 0.0f;
};

}  // namespace KagiroRacing
