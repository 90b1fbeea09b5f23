#include "race/race_car.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_config.h"
#include "ai/ai_driver_pace.h"
#include "presentation/body_damage_visuals.h"
#include "presentation/crash_visuals.h"
#include "presentation/wheel_visuals.h"
#include "race/circuit.h"
#include "race/pit_lane.h"
#include "race/race_setup.h"
#include "race/vehicle_physics.h"
#include "world/art.h"

namespace KagiroRacing {

using engine::Vector3;

namespace {
constexpr float Rad2Deg = 57.29578f;

float YawAlong(Vector3 direction) {
    return std::atan2(direction.x, direction.z) * Rad2Deg;
}
}  // namespace

RaceCar::RaceCar(Circuit& t, int number, int selectedTeam)
    : track(&t), id(number), teamId(selectedTeam < 0 ? number : selectedTeam), automatic(number != 0) {
    if (teamId >= 0 && teamId < RaceSetup::TeamCount) {
        team = RaceSetup::Teams[teamId];
        color = Art::Hex(RaceSetup::Colours[teamId]);
        accent = Art::Hex(RaceSetup::Accents[teamId]);
    }
    Reset(3, TyreKind::Medium, -1);
}

RaceCar::~RaceCar() = default;

void RaceCar::ClearRailContact() {
    railSlideSpeed = 0.0f;
    lastRailTouch = -10.0f;
    railScrapePower = 0.0f;
    lastRailNormal = Vector3::Zero();
}

void RaceCar::ClearSuspension() {
    ImpactHeight = 0.0f;
    VerticalSpeed = 0.0f;
    impactPitch = 0.0f;
    impactRoll = 0.0f;
    pitchSpeed = 0.0f;
    rollSpeed = 0.0f;
}

void RaceCar::PlaceOnTrack(float d, float lateralOffset) {
    position = track->Point(d, lateralOffset);
    yaw = YawAlong(track->Direction(d));
    speed = 0.0f;
    steer = 0.0f;
}

void RaceCar::Reset(int raceLaps, TyreKind initialTyre, int gridSlot) {
    ersMultiplier = 1.0f;
    aiNavigation.Reset(id);

    contactResponse.Reset();
    crewPenaltyRemaining = 0.0f;
    LastCrewPenalty = 0.0f;
    CrewStrikes = 0;
    driftVelocity = Vector3::Zero();
    ClearSuspension();
    ClearRailContact();

    crush.Reset();
    wheelMotion.Reset();
    if (wheelVisuals) wheelVisuals->Reset();

    tyres.Install(initialTyre);
    pit.Reset();

    damage.Hits = 0;
    damage.LastRelativeKph = 0.0f;
    damage.Grade = DamageGrade::None;
    damage.Factor = 1.0f;
    damage.WarningSince = 0.0f;
    damage.ProgressiveLoss = 0.0;
    damage.Revision++;
    collisions.Reset();

    aiPit.Reset();
    if (bodyDamage) bodyDamage->Reset();

    wallContact = false;
    touching.clear();
    reverseHeld = false;
    inPitLane = false;
    if (damageVisuals) damageVisuals->Reset();
    retired = false;
    surfaceMultiplier = 1.0f;
    lostWheels = 0;
    retiredAt = -1.0f;
    retirementDistance = 0.0f;

    int slot = gridSlot < 0 ? id : std::min(gridSlot, RaceSetup::TeamCount - 1);
    GridSlot = slot;
    int row = slot / 2;
    float d =
        slot < 4 ? -30.0f + 16.0f * static_cast<float>(row) : -46.0f - 16.0f * static_cast<float>(row - 2);
    float lateralOffset = slot % 2 == 0 ? 2.25f : -2.25f;

    PlaceOnTrack(d, lateralOffset);
    throttle = 0.0f;
    brake = 0.0f;
    finishTime = -1.0f;
    finishSeconds = -1.0;
    finalRank = 0;

    TrackProjection p = track->Project(position, -1, 60);
    index = p.index;
    distance = p.distance;
    lateral = p.lateral;

    progress.Reset(d, raceLaps);
    timeline.Reset(d);

    resets = 0;
    stuck = 0.0f;
    MaxObservedSpeed = 0.0f;
    wallHits = 0;
    engineState.Reset();
    SyncPresentation();
    Render(1.0f);
}

void RaceCar::Recover() {
    if (retired || progress.finished || pit.Locked() || crewPenaltyRemaining > 0.0f) return;

    contactResponse.Reset();
    ClearSuspension();
    ClearRailContact();
    wallContact = false;
    driftVelocity = Vector3::Zero();
    touching.clear();
    inPitLane = false;
    surfaceMultiplier = 1.0f;
    pit.Leave();
    reverseHeld = false;

    float d = -38.0f;
    if (progress.started) {
        float length = Circuit::Length();
        d = length * static_cast<float>(progress.nextGate - 1) / LapProgress::Gates + 3.0f;
        d -= length * std::floor(d / length);
        d = std::clamp(d, 0.0f, length);
    }
    PlaceOnTrack(d, id % 2 == 0 ? 1.5f : -1.5f);

    TrackProjection p = track->Project(position, -1, 60);
    index = p.index;
    distance = p.distance;
    lateral = p.lateral;

    progress.Teleport(distance);
    timeline.Discontinuity();
    engineState.Reset();
    SyncPresentation();
    resets++;
}

Vector3 RaceCar::Forward() const {
    float r = yaw * 0.017453292f;
    return {std::sin(r), 0.0f, std::cos(r)};
}

Vector3 RaceCar::Velocity() const {
    return Forward() * speed + driftVelocity;
}

Vector3 RaceCar::ContactVelocity() const {
    return Velocity() + contactResponse.PendingVelocity + Forward() * contactResponse.Pending;
}

void RaceCar::SetVelocity(Vector3 v) {
    Vector3 f = Forward();
    speed = v.x * f.x + v.z * f.z;
    driftVelocity = Vector3(v.x - f.x * speed, 0.0f, v.z - f.z * speed);
}

bool RaceCar::OffRoad() const {
    if (PitLane::IsPaved(distance, lateral)) return false;
    return std::fabs(lateral) > Circuit::HalfWidth();
}

float RaceCar::ClassificationDistance() const {
    return retired ? retirementDistance : progress.RaceDistance(distance);
}

float RaceCar::BasePerformanceIndex() const {
    if (aiPhysics) return AIConfig::ReferenceIndex;
    return tyres.Index() * damage.Factor - static_cast<float>(damage.ProgressiveLoss);
}

float RaceCar::EffectiveMaxSpeed() const {
    float v = std::max(0.0f, BasePerformanceIndex() * ersMultiplier) * VehiclePhysics::MaxSpeed;
    return aiPhysics ? v * aiPerformance : v;
}

float RaceCar::BrakingForce() const {
    return aiPhysics ? VehiclePhysics::Brakes * aiPerformance * aiPerformance : VehiclePhysics::Brakes;
}

float RaceCar::SteeringLimit() const {
    return VehiclePhysics::MaxSteer(speed / MotionScale());
}

float RaceCar::DrivingGrip(float v) const {
    float base = aiPhysics ? AIConfig::BotMechanicalGrip * aiPerformance * aiPerformance +
                                 v * v * AIConfig::BotAerodynamicGrip
                           : VehiclePhysics::MechanicalGrip + v * v * VehiclePhysics::AerodynamicGrip;
    return base * tyres.Grip() * (OffRoad() ? VehiclePhysics::OffRoadGripMultiplier : 1.0f);
}

}  // namespace KagiroRacing
