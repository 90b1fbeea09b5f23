/*
 * Advances one car by one time step. Tick runs the penalty, contact and suspension first, then
 * branches: a finished car coasts, a car locked in the pit box is held, and a car whose pilot
 * takes it along a route ends there. Other cars, retired ones included, go on through speed,
 * heading, motion, rail and solid contacts, wear and lap progress. The track projection (index,
 * distance, lateral) is shared by these stages, so code that moves the car has to refresh it
 * before the next stage reads it.
 */
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

#include "track/circuit.h"
#include "race/ers_drive.h"
#include "track/pit_lane.h"
#include "race/race_car.h"
#include "race/vehicle_physics.h"
#include "race/race_context.h"
#include "track/pit_access.h"

namespace KagiroRacing {

using engine::Vector3;

namespace {
constexpr float Rad2Deg = 57.29578f;
constexpr float Deg2Rad = 0.017453292f;
}  // namespace

// Reuses the last projection when the car has not moved and its index is still the projected one;
// an index set from elsewhere, as ApplyOnline does, forces a full search. Positions are compared
// bit by bit, so even NaN counts as unmoved. The kept hint is updated last because Reproject needs
// the old one.
TrackProjection RaceCar::ProjectHere() {
    const bool same = projectionKept && index == projection.index &&
                      std::bit_cast<std::uint32_t>(position.x) == std::bit_cast<std::uint32_t>(projectedPosition.x) &&
                      std::bit_cast<std::uint32_t>(position.y) == std::bit_cast<std::uint32_t>(projectedPosition.y) &&
                      std::bit_cast<std::uint32_t>(position.z) == std::bit_cast<std::uint32_t>(projectedPosition.z);
    // Not moved since: only the samples the window gains around the nearest one are new.
    projection = same ? track->Reproject(position, projection, projectedHint, 34) : track->Project(position, index, 34);
    projectionKept = true;
    projectedPosition = position;
    projectedHint = index;
    return projection;
}

void RaceCar::StartRoute(Vector3 at) {
    position = at;
}

// Moves the car by a given offset instead of integrating its controls. The start pose is stored
// before the move, and the projection is refreshed after it.
void RaceCar::MoveOnRoute(Vector3 move, float heading, float routeSpeed, float time) {
    previousPosition = motionStart = position;
    motionTime = time;
    position += move;
    yaw = heading;
    RefreshProjection();
    inPitLane = true;
    surfaceMultiplier = 1.0f;
    speed = routeSpeed;
    MaxObservedSpeed = std::max(MaxObservedSpeed, speed);
}

void RaceCar::RefreshProjection() {
    TrackProjection p = ProjectHere();
    index = p.index;
    distance = p.distance;
    lateral = p.lateral;
}

void RaceCar::ApplySurface() {
    // Paved pit ground counts as full surface even where its lateral lies beyond the track's half
    // width.
    surfaceMultiplier = track->Pit().IsPaved(distance, lateral)
                            ? 1.0f
                            : race->rules.vehicle.SurfaceMultiplier(lateral, track->HalfWidth());
}

void RaceCar::StepSuspension(float dt) {
    float spring;
    float damping;
    bool landed = false;
    if (ImpactHeight > 0.0f || VerticalSpeed > 0.0f) {
        // Height uses the speed from before this step's gravity, with 4.905 as half of 9.81. From
        // height 0 at 1 m/s, a 0.1 s step gives 0.1 - 0.04905 = 0.05095 m and leaves 0.019 m/s.
        ImpactHeight += VerticalSpeed * dt - 4.905f * dt * dt;
        VerticalSpeed -= 9.81f * dt;
        if (ImpactHeight <= 0.0f) {
            ImpactHeight = 0.0f;
            VerticalSpeed = 0.0f;
            pitchSpeed *= 0.3f;
            rollSpeed *= 0.3f;
            landed = true;
        }
    }
    if (landed) {
        spring = 100.0f;
        damping = 15.0f;
    } else if (ImpactHeight > 0.025f || VerticalSpeed > 0.35f) {
        // In the air no spring pulls the body level, so a tilt lasts until landing and its rate
        // fades just slightly.
        spring = 0.0f;
        damping = 2.0f;
    } else {
        spring = 100.0f;
        damping = 15.0f;
    }
    // The rate is updated before the angle, which keeps the spring steadier than using the old
    // rate. A pitch of 10 at rest with dt 0.02 gets rate -20 and becomes 9.6.
    pitchSpeed += (-spring * impactPitch - damping * pitchSpeed) * dt;
    impactPitch = std::clamp(impactPitch + pitchSpeed * dt, -18.0f, 18.0f);
    rollSpeed += (-spring * impactRoll - damping * rollSpeed) * dt;
    impactRoll = std::clamp(impactRoll + rollSpeed * dt, -24.0f, 24.0f);
}

void RaceCar::UpdateProgress(double exactTime) {
    // Where the pit lane may cross a checkpoint, the car is passed on as if on the centre line,
    // since its real lateral is far to the side.
    float lateralForGates = track->Pit().CanCrossCheckpoint(distance, lateral, inPitLane) ? 0.0f : lateral;
    if (retired) return;
    // A negative finishTime means not finished yet, so the first finish is kept and later calls
    // cannot overwrite it.
    if (progress.UpdatePrecise(distance, lateralForGates, exactTime) && finishTime < 0.0f) {
        finishTime = progress.lapStart;
        finishSeconds = progress.lapStartedAt;
    }
}

void RaceCar::CoastDown(float dt, float time) {
    motionStart = previousPosition = position;
    lastStep.ending = CarStepRecord::Ending::Coasting;
    lastStep.startRotation = BodyRotation();
    motionTime = time;
    brake = steer = throttle = 0.0f;
    reverseHeld = false;
    speed = VehiclePhysics::MoveToward(speed, 0.0f, 10.0f * dt);
    Vector3 d = track->Direction(distance);
    // The same angle convention as BodyRotation: direction (1, 0, 0) gives 90 degrees.
    yaw = std::atan2(d.x, d.z) * Rad2Deg;
    position += Forward() * speed * dt;
    Vector3 normal;
    if (ResolveSolids(motionStart, normal)) WallImpulse(normal, time, false);
    RefreshProjection();
    // Must follow RefreshProjection, since the road height is read at the new distance.
    position.y = track->Point(distance, 0.0f).y + 0.1f + ImpactHeight;
    lastStep.startSpeed = speed;
}

void RaceCar::Tick(float dt, float time, double exactTime, bool deferProgress) {
    // A negative exactTime means none was given; the float time is used instead.
    const double tStar = exactTime >= 0.0 ? exactTime : static_cast<double>(time);

    lastStep.startedRetired = retired;
    lastStep.recovered = false;

    // Penalty, contact release, suspension.
    bool penalised = StepCrewPenalty(dt);
    AdvanceContact(dt);
    StepSuspension(dt);

    // Retired and finished cars.
    if (retired) {
        // A retired car leaves the pit before the lock test below and then goes on through the
        // step to slide to rest.
        pit.Leave();
        reverseHeld = false;
        brake = steer = throttle = 0.0f;
    } else if (progress.finished) {
        CoastDown(dt, time);
        return;
    }

    // The previous pose.
    previousPosition = position;
    lastStep.ending = CarStepRecord::Ending::Driven;
    lastStep.startRotation = BodyRotation();

    // Held in the pit box.
    if (pit.Locked()) {
        speed = steer = throttle = brake = 0.0f;
        driftVelocity = Vector3::Zero();
        contactResponse.Reset();
        reverseHeld = false;
        // The stop runs with speed 0, and this branch has no aiPhysics test, so pit work advances
        // here for AI cars too.
        pit.Tick(track->Pit().InBox(teamId, distance, lateral), 0.0f, dt, tyres, &damage);
        if (damage.Grade != DamageGrade::Light && damage.Grade != DamageGrade::Medium) crush.Reset();
        if (!deferProgress) UpdateProgress(tStar);
        ClearMotion();
        lastStep.ending = CarStepRecord::Ending::Held;
        return;
    }

    // AI pit routing and the stuck test.
    if (retired) {
        stuck = 0.0f;
    } else {
        // The same limits by which StepSuspension tells ground from air.
        bool onGround = ImpactHeight <= 0.025f && VerticalSpeed <= 0.35f;
        // A true result ends the step here, so the pilot is handed the time and deferProgress that
        // the skipped UpdateProgress would have used.
        if (onGround && !penalised && pilot && pilot->StepRoute(*this, dt, tStar, deferProgress)) {
            lastStep.ending = CarStepRecord::Ending::PitRoute;
            return;
        }
        if (retired) {
            stuck = 0.0f;
        } else if (std::fabs(speed) < 2.0f && automatic && !penalised && !(pilot && pilot->RoutePlanned()) &&
                   BasePerformanceIndex() * ersMultiplier > 0.0f) {
            // Counts unbroken time below 2 m/s; one step that fails a condition starts it again
            // from 0. Past 4 s the car is recovered.
            stuck += dt;
            if (stuck > 4.0f) {
                Recover();
                stuck = 0.0f;
            }
        } else {
            stuck = 0.0f;
        }
    }

    // Motion start, surface, brake wear.
    motionStart = position;
    motionTime = time;
    ApplySurface();
    const float fs = speed;
    lastStep.startSpeed = fs;
    if (!aiPhysics) tyres.AddBraking(fs, reverseHeld, fs > 0.15f && brake > 0.0f, dt);

    // Speed and slide.
    bool airborne = Airborne();
    bool offRoad = OffRoad();
    if (airborne) {
        // The exponential makes the air drag independent of step length: two half steps slow the
        // car as much as one whole step.
        SetVelocity(Velocity() * std::exp(-0.015f * dt));
    } else if (retired) {
        SetVelocity(Vector3::MoveTowards(Velocity(), Vector3::Zero(), (offRoad ? 7.0f : 4.0f) * dt));
    } else {
        if (penalised)
            speed = VehiclePhysics::MoveToward(speed, 0.0f, 16.0f * dt);
        else
            speed = race->rules.vehicle.IntegrateSpeed(speed, throttle, brake, dt, offRoad,
                                                   BasePerformanceIndex() * ersMultiplier, MotionScale());
        speed = ERSDrive::Apply(race->rules.vehicle, speed, throttle, brake, dt, offRoad, BasePerformanceIndex(), ersMultiplier);
        driftVelocity = Vector3::MoveTowards(driftVelocity, Vector3::Zero(), DrivingGrip(speed) * dt);
    }

    // Heading.
    float w = 0.0f;
    if (!airborne) {
        // Turn rate of a bicycle model, then limited so that speed times turn rate stays within
        // grip. At 20 m/s and 10 degrees w is about 1.01 rad/s; a grip of 15 limits it to 0.75.
        // The floor of 5 avoids dividing by zero at rest.
        w = speed / 3.5f * std::tan(steer * SteeringLimit() * Deg2Rad);
        float limit = DrivingGrip(speed) / std::max(std::fabs(speed), 5.0f);
        w = std::clamp(w, -limit, limit);
    }
    yaw += w * Rad2Deg * dt;

    // Motion and projection.
    position += (Forward() * speed + driftVelocity) * dt;
    TrackProjection p = ProjectHere();
    index = p.index;
    distance = p.distance;
    lateral = p.lateral;
    position.y = p.center.y + 0.1f + ImpactHeight;
    ApplySurface();

    // Pit-lane flag.
    if (track->Pit().Opening(distance))
        inPitLane = lateral > track->Definition().Barrier;
    else if (!track->Pit().InRange(distance))
        inPitLane = false;

    // Guardrails, then world solids.
    bool railTouch = ResolveRails(time, dt);
    // wallContact still holds the previous step's result here, so a long scrape counts as one hit.
    // It is replaced after both contact tests.
    if (railTouch && !wallContact) wallHits++;
    Vector3 normal;
    bool solidHit = ResolveSolids(motionStart, normal);
    if (solidHit) {
        if (!wallContact) wallHits++;
        WallImpulse(normal, time, !wallContact);
        RefreshProjection();
    }
    wallContact = railTouch || solidHit;

    // Wear and pit stop.
    if (!aiPhysics) {
        if (std::fabs(speed) > 1e-4f || retired) {
            // Measured after the contacts have corrected the position, so wear follows the
            // distance really covered.
            float m = Vector3::Distance(motionStart, position);
            tyres.AddDistance(m, race->weather.IsRaining);
            damage.AddDistance(m);
        }
        if (!retired)
            pit.Tick(inPitLane && track->Pit().InBox(teamId, distance, lateral), speed, dt, tyres, &damage);
    }

    // Progress.
    MaxObservedSpeed = std::max(MaxObservedSpeed, speed);
    if (!deferProgress) UpdateProgress(tStar);
}

bool RaceCar::ResolveSolids(Vector3 from, Vector3& normal) {
    ContactBody body = Body();
    const bool hit = race->world.solids.Resolve(body, from, normal);
    // Resolve works on a copy of the body, so its position has to be copied back.
    position = body.position;
    return hit;
}

bool RaceCar::ResolveRails(float time, float dt) {
    BreakableBarriers& rails = race->world.barriers;
    const PitLane& pitLane = track->Pit();
    // Tick changes inPitLane at the openings and clears it outside the pit range. In between, the
    // flag remembers on which side of the dividing rail the car is, and so which pair of rails can
    // touch it.
    bool inRange = pitLane.InRange(distance);
    bool opening = pitLane.Opening(distance);
    bool touched = false;
    if (inRange && inPitLane && !opening) {
        touched |= RailContact(rails, +1, false, -1, time, dt);
        touched |= RailContact(rails, +1, true, +1, time, dt);
    } else {
        touched |= RailContact(rails, -1, false, -1, time, dt);
        touched |= RailContact(rails, +1, inRange && opening, +1, time, dt);
    }
    return touched;
}

// Tests one rail and pushes the car off it. towards is the sign of the rail's direction along
// touch->right, so +1 with an overlap of 0.2 moves the car 0.2 against right. Returns whether
// there was contact, even when no push was needed.
bool RaceCar::RailContact(BreakableBarriers& rails, int side, bool outer, int towards, float time, float dt) {
    const auto touch = rails.Reach(Body(), side, outer, towards);
    if (!touch) return false;
    float w;
    if (rails.Destructible) {
        // A car already moving away has a negative closing speed, which is cut to 0 so that it
        // does not count as a blow.
        TouchRail(touch->normal, std::max(touch->closing, 0.0f), time);
        const BreakableBarriers::Push push = rails.Absorb(*touch, Body(), dt);
        SetVelocity(push.velocity);
        AddRailLift(touch->normal, push.delta, push.absorbed, std::max(touch->closing, 0.0f), touch->dent, time);
        SetRailScrape(push.slide, push.frictionWork, dt);
        w = push.overlap;
        if (w <= 0.0f) return true;
    } else {
        WallImpulse(touch->normal, time, true);
        w = std::max(touch->penetration, 0.0f);
    }
    position -= touch->right * static_cast<float>(touch->towards) * w;
    // The second rail test and the rest of Tick read distance and lateral, which the push has
    // changed.
    RefreshProjection();
    return true;
}

}  // namespace KagiroRacing
