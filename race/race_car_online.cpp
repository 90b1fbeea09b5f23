/*
 * Copies a car's state into an online snapshot and back. CaptureOnline and ApplyOnline pass the
 * snapshot through the car's parts and move the motion, standing and impact fields themselves.
 * ApplyOnline leaves position and yaw as they are; RestorePrediction applies the snapshot and then
 * sets the pose as well.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "track/circuit.h"
#include "race/race_car.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector3;

namespace {
float Finite(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}
}  // namespace

// Heading comes from the given angle in degrees, slope from the track direction at the car's
// distance. Heading 0 with d.y = 0.1 gives (0, 0.1, 1) before normalising. The horizontal part has
// length 1, so the zero fallback matters just for NaN input.
Quaternion RaceCar::BodyRotation(float heading) const {
    const float r = heading * 0.017453292f;
    Vector3 f(std::sin(r), 0.0f, std::cos(r));
    Vector3 d = track->Direction(distance);
    Vector3 v(f.x, d.y, f.z);
    v = v.Magnitude() > 1e-5f ? v.Normalized() : Vector3::Zero();
    return Quaternion::LookRotation(v, Vector3::Up()) * Quaternion::Euler(impactPitch, 0.0f, impactRoll);
}

// Each part writes and reads its own fields of the snapshot; the car its motion and race standing.
OnlineCarState RaceCar::CaptureOnline() const {
    OnlineCarState s;
    s.crewPenalty = crewPenaltyRemaining;
    s.lastCrewPenalty = LastCrewPenalty;
    s.crewStrikes = CrewStrikes;
    contactResponse.ExportOnline(s);
    crush.ExportOnline(s);
    s.driftX = driftVelocity.x;
    s.driftZ = driftVelocity.z;
    s.id = networkId;
    s.x = position.x;
    s.y = position.y;
    s.z = position.z;
    s.yaw = yaw;
    s.speed = speed;
    s.distance = distance;
    s.raceDistance = ClassificationDistance();
    s.lateral = lateral;
    s.steer = steer;
    s.throttle = throttle;
    s.brake = brake;
    s.index = BasePerformanceIndex() * ersMultiplier;
    s.surface = surfaceMultiplier;
    s.inPit = inPitLane;
    s.retiredAt = retiredAt;
    s.retired = retired;
    s.lossWheels = lostWheels;
    s.finish = finishSeconds;
    s.inputAck = networkInputAck;
    s.rank = networkRank;
    s.finishOrder = networkFinishOrder;
    s.retireOrder = networkRetireOrder;
    s.impactKph = collisions.LastRelativeKph;
    s.impactCount = collisions.Count;
    progress.ExportOnline(s);
    tyres.ExportOnline(s);
    damage.ExportOnline(s);
    pit.ExportOnline(s);
    onlineERS.CaptureOnline(s);
    s.ersMultiplier = ersMultiplier;
    return s;
}

void RaceCar::ApplyOnline(const OnlineCarState& s) {
    const bool retiredBefore = retired;

    CrewStrikes = s.crewStrikes;
    crewPenaltyRemaining = std::clamp(Finite(s.crewPenalty, 0.0f), 0.0f, 8.0f);
    LastCrewPenalty = Finite(s.lastCrewPenalty, LastCrewPenalty);
    contactResponse.ImportOnline(s);
    crush.ImportOnline(s);
    driftVelocity = Vector3(Finite(s.driftX, 0.0f), 0.0f, Finite(s.driftZ, 0.0f));

    speed = Finite(s.speed, speed);
    steer = Finite(s.steer, steer);
    throttle = Finite(s.throttle, throttle);
    brake = Finite(s.brake, brake);
    // A distance that would overflow the sample index is not taken.
    if (std::isfinite(s.distance) &&
        std::fabs(s.distance / track->Step()) < static_cast<float>(INT_MAX / 2)) {
        // Distance and index change together or not at all, so a refused distance cannot leave the
        // two pointing at different places.
        distance = s.distance;
        index = track->Wrap(static_cast<int>(distance / track->Step()));
    }
    lateral = Finite(s.lateral, lateral);
    surfaceMultiplier = Finite(s.surface, surfaceMultiplier);
    inPitLane = s.inPit;

    onlineERS.ApplyOnline(s);
    // Without ERS the multiplier is forced to 1. Otherwise 2.5 becomes 2 and NaN becomes 1.
    ersMultiplier = s.ersEnabled ? std::clamp(Finite(s.ersMultiplier, 1.0f), 1.0f, 2.0f) : 1.0f;

    progress.ImportOnline(s);
    tyres.ImportOnline(s);
    damage.ImportOnline(s);
    pit.ImportOnline(s);

    retiredAt = Finite(s.retiredAt, retiredAt);
    retirementDistance = Finite(s.raceDistance, retirementDistance);
    // Keeps the low four bits, so the value stays within 0 to 15.
    lostWheels = s.lossWheels & 15;
    finalRank = s.finished ? s.rank : 0;
    networkRank = s.rank;
    finishSeconds = std::isfinite(s.finish) ? s.finish : finishSeconds;
    finishTime = static_cast<float>(finishSeconds);
    networkFinishOrder = s.finishOrder;
    networkRetireOrder = s.retireOrder;
    retired = s.retired;
    networkGap = s.gap;

    // The count makes a repeated snapshot harmless: a hit is recorded when the count has grown,
    // once even if it jumps from 2 to 5. 72 km/h is recorded as 20 m/s.
    if (remoteImpacts < s.impactCount) {
        collisions.Record(s.impactKph / 3.6f);
        remoteImpacts = s.impactCount;
    }

    // Runs on the change to retired alone, which is why the old flag is saved before the snapshot
    // overwrites it.
    if (!retiredBefore && retired) retireDirection = Vector3::Right();
}

void RaceCar::RestorePrediction(const OnlineCarState& s) {
    ApplyOnline(s);
    // Both positions are set, so no movement is left between the previous pose and the restored
    // one.
    position = previousPosition = Vector3(s.x, s.y, s.z);
    yaw = s.yaw;
    wallContact = false;
}

}  // namespace KagiroRacing
