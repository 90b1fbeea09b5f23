/*
 * Places a car on the grid or back on the circuit, and derives its velocity, pace, grip and
 * collision box from its current state. The constructor links the owned parts to the race's rules
 * and circuit, then runs Reset. Reset and Recover both place the car first, project that position
 * to get its track coordinates, and only then update lap progress and clear the motion record.
 * Horizontal velocity is held as speed along the heading plus driftVelocity, so code that changes
 * one has to respect the other.
 */
#include "race/race_car.h"

#include <bit>
#include <cstdint>

#include <algorithm>
#include <cmath>
#include <limits>

#include "track/circuit.h"
#include "track/pit_lane.h"
#include "race/race_context.h"
#include "race/race_setup.h"
#include "race/vehicle_physics.h"
#include "engine/math/color_utility.h"

namespace KagiroRacing {

using engine::Vector3;

namespace {
constexpr float Rad2Deg = 57.29578f;

// Heading zero points along +z and 90 along +x, matching Forward: direction (1, 0, 0) gives 90.
float YawAlong(Vector3 direction) {
    return std::atan2(direction.x, direction.z) * Rad2Deg;
}
}  // namespace

// A negative selectedTeam uses the car's number as its team. A team outside the table leaves the
// name and colours at their defaults.
RaceCar::RaceCar(RaceContext& context, int number, int selectedTeam)
    : race(&context), track(&context.circuit), id(number), teamId(selectedTeam < 0 ? number : selectedTeam), automatic(number != 0) {
    if (teamId >= 0 && teamId < RaceSetup::TeamCount) {
        team = RaceSetup::Teams[teamId];
        engine::ColorUtility::TryParseHtmlString(RaceSetup::Colours[teamId], color);
        engine::ColorUtility::TryParseHtmlString(RaceSetup::Accents[teamId], accent);
    }
    // The parts keep pointers into the context and its circuit, so both must outlive the car.
    tyres.rules = damage.rules = pit.rules = collisions.rules = &context.rules;
    progress.track = &track->Definition();
    tyres.track = &track->Definition();
    damage.track = &track->Definition();
    timeline.track = &track->Definition();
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
    // The pilot is still null when the constructor calls Reset.
    if (pilot) pilot->Reset(*this);

    contactResponse.Reset();
    crewPenaltyRemaining = 0.0f;
    LastCrewPenalty = 0.0f;
    CrewStrikes = 0;
    driftVelocity = Vector3::Zero();
    ClearSuspension();
    ClearRailContact();

    crush.Reset();

    tyres.Install(initialTyre);
    pit.Reset();

    damage.Hits = 0;
    damage.LastRelativeKph = 0.0f;
    damage.Grade = DamageGrade::None;
    damage.Factor = 1.0f;
    damage.WarningSince = 0.0f;
    damage.ProgressiveLoss = 0.0;
    // Counts on instead of returning to zero, so a reader holding an older revision can tell that
    // the damage changed.
    damage.Revision++;
    collisions.Reset();

    wallContact = false;
    touching.clear();
    reverseHeld = false;
    inPitLane = false;
    retired = false;
    surfaceMultiplier = 1.0f;
    lostWheels = 0;
    retireDirection = Vector3::Right();
    retiredAt = -1.0f;
    retirementDistance = 0.0f;

    // A negative slot means the car's own id; only an explicit slot is capped at the last team's
    // place.
    int slot = gridSlot < 0 ? id : std::min(gridSlot, RaceSetup::TeamCount - 1);
    GridSlot = slot;
    int row = slot / 2;
    // Slots 0 and 1 stand at -30, slots 2 and 3 ahead of them at -14. From slot 4 each row is 16
    // further back: -46, then -62 for slots 6 and 7.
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

    // Progress and timeline start from the signed, negative grid distance, not from the projected
    // one.
    progress.Reset(d, raceLaps);
    timeline.Reset(d);

    resets = 0;
    stuck = 0.0f;
    MaxObservedSpeed = 0.0f;
    wallHits = 0;
    lastStep = CarStepRecord();
    // Taken after placement and projection, because the rotation depends on the heading and the
    // place on the circuit.
    lastStep.startRotation = BodyRotation();
    ClearMotion();
}

// Refused while the car is done, held in the pits or under a crew penalty, so it can't be used to
// escape a hold. Tyres, damage and crush stay as they are.
bool RaceCar::Recover() {
    if (retired || progress.finished || pit.Locked() || crewPenaltyRemaining > 0.0f) return false;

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
        float length = track->Length();
        // Three past the gate before nextGate. If that falls before the line it wraps: -97 on a
        // lap of 5000 becomes 4903. The clamp catches rounding at the ends.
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
    ClearMotion();
    lastStep.recovered = true;
    lastStep.startRotation = BodyRotation();
    resets++;
    return true;
}

void RaceCar::ClearMotion() {
    // NaN equals no time, so Collide does not treat the car as having moved and skips its sweep.
    motionTime = std::numeric_limits<float>::quiet_NaN();
    previousPosition = position;
}

Vector3 RaceCar::Forward() const {
    float r = yaw * 0.017453292f;
    return {std::sin(r), 0.0f, std::cos(r)};
}

Vector3 RaceCar::Velocity() const {
    return Forward() * speed + driftVelocity;
}

// Adds the impulses still waiting in contactResponse, so a later contact in the same step does not
// answer the same closing speed twice.
Vector3 RaceCar::ContactVelocity() const {
    return Velocity() + contactResponse.PendingVelocity + Forward() * contactResponse.Pending;
}

// Splits a velocity by the current heading and drops its vertical part. Facing +z, (3, 0, 20)
// gives speed 20 and drift (3, 0, 0). Set yaw first, since a later turn also turns the speed part.
void RaceCar::SetVelocity(Vector3 v) {
    Vector3 f = Forward();
    speed = v.x * f.x + v.z * f.z;
    driftVelocity = Vector3(v.x - f.x * speed, 0.0f, v.z - f.z * speed);
}

bool RaceCar::OffRoad() const {
    // Pit paving is tested first because it lies beyond the road's half width and would otherwise
    // count as off road.
    if (track->Pit().IsPaved(distance, lateral)) return false;
    return std::fabs(lateral) > track->HalfWidth();
}

float RaceCar::ClassificationDistance() const {
    return retired ? retirementDistance : progress.RaceDistance(distance);
}

float RaceCar::BasePerformanceIndex() const {
    if (aiPhysics) return VehiclePhysics::BotReferenceIndex;
    return tyres.Index() * damage.Factor - static_cast<float>(damage.ProgressiveLoss);
}

// A negative index gives zero, not a reverse speed limit.
float RaceCar::EffectiveMaxSpeed() const {
    float v = std::max(0.0f, BasePerformanceIndex() * ersMultiplier) * VehiclePhysics::MaxSpeed;
    return aiPhysics ? v * aiPerformance : v;
}

float RaceCar::BrakingForce() const {
    // Stopping distance goes with speed squared over braking force. At aiPerformance 0.9 speed
    // scales by 0.9 and braking by 0.81, so the distance stays the same.
    return aiPhysics ? VehiclePhysics::Brakes * aiPerformance * aiPerformance : VehiclePhysics::Brakes;
}

float RaceCar::SteeringLimit() const {
    // Dividing by the scale gives a slowed AI car the limit of the full-pace speed: at 45 with
    // scale 0.9 it steers as at 50.
    return VehiclePhysics::MaxSteer(speed / MotionScale());
}

float RaceCar::DrivingGrip(float v) const {
    const VehiclePhysics& vehicle = race->rules.vehicle;
    float base = aiPhysics ? vehicle.BotMechanicalGrip * aiPerformance * aiPerformance +
                                 v * v * vehicle.BotAerodynamicGrip
                           : vehicle.MechanicalGrip + v * v * vehicle.AerodynamicGrip;
    return base * tyres.Grip(race->weather.GripMultiplier) * (OffRoad() ? vehicle.OffRoadGripMultiplier : 1.0f);
}

ContactBody RaceCar::Body() const {
    ContactBody body;
    body.position = position;
    body.velocity = Velocity();
    body.forward = Forward();
    body.yaw = yaw;
    // Steered front wheels widen the box.
    float a = steer * VehiclePhysics::MaxSteer(speed) * 0.017453292f;
    float halfWidth = std::fmax(1.2f, 0.95f + 0.23f * std::fabs(std::cos(a)) + 0.37f * std::fabs(std::sin(a)));
    // Crush shortens the box and the shift keeps the undamaged end in place. A front crush of 0.4
    // cuts the length from 5.52 to 5.12 and moves the centre from 0.085 to -0.115: the rear stays
    // at -2.675 while the nose drops from 2.845 to 2.445.
    body.size = Vector3(2.0f * (halfWidth + 0.02f), 1.46f, 5.52f - crush.Front - crush.Rear);
    body.shift = (crush.Rear - crush.Front) * 0.5f + 0.085f;
    body.mass = Mass;
    body.distance = distance;
    body.lateral = lateral;
    body.index = index;
    body.inPitLane = inPitLane;
    return body;
}

SolidBox RaceCar::Box(Vector3 at) const {
    BoxShape& k = boxShape;
    auto same = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
    // The initial NaN yaw forces the first build. Anything new that affects the box in Body must
    // join this comparison, or a stale box is returned.
    if (!same(k.yaw, yaw) || !same(k.steer, steer) || !same(k.speed, speed) || !same(k.crushFront, crush.Front) ||
        !same(k.crushRear, crush.Rear)) {
        const ContactBody body = Body();
        k.box = SolidBox::Car(body, Vector3::Zero());
        k.shift = body.forward * body.shift;
        k.yaw = yaw;
        k.steer = steer;
        k.speed = speed;
        k.crushFront = crush.Front;
        k.crushRear = crush.Rear;
    }
    // The centre as SolidBox::Car places it.
    SolidBox box = k.box;
    // 0.73 is half of the body's 1.46 height, which puts the underside level with the given
    // position.
    box.center = at + k.shift + Vector3(0.0f, 0.73f, 0.0f);
    return box;
}

}  // namespace KagiroRacing
