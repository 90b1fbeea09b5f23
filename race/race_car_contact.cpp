/*
 * Resolves contacts between cars and turns hits on cars, walls, rails and crew into impulses,
 * damage and penalties. Positions are corrected at once, while velocity changes wait in
 * contactResponse until AdvanceContact feeds them into the car. ContactVelocity includes that
 * queue and decides the impulse; Velocity leaves it out and gives the damage speed in car and wall
 * hits. Those hits meet in ReceiveImpact, which can retire the car. Crew contacts instead lock the
 * controls for a time that StepCrewPenalty counts down.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "engine/core/log.h"
#include "track/circuit.h"
#include "race/crash_rules.h"
#include "race/crew_contact_rules.h"
#include "race/race_car.h"
#include "race/vehicle_physics.h"
#include "world/solid_box.h"
#include "world/world_solids.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector3;

namespace {
float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Whether two yaw boxes, one moving by up to reach against the other, cannot come within 0.18 m (the
// widest contact margin) of each other. Any overlap test of theirs passes only with the centres closer
// than sqrt(2) x (both half extents + margin) across; the metre on top covers rounding.
bool FarApart(const SolidBox& a, const SolidBox& b, float reach) {
    Vector3 between = b.center - a.center;
    between.y = 0.0f;
    // For two uncrushed cars with straight wheels and no reach this is about 1.4143 x 8.14 + 1, or
    // 12.5 m.
    const float r = 1.4143f * (a.halfX + a.halfZ + b.halfX + b.halfZ + 0.18f) + reach + 1.0f;
    return between.SqrMagnitude() > r * r;
}
}  // namespace

// Takes this step's share of both queues, the world vector and the push along the heading, and
// lets SetVelocity split the sum into speed and drift.
void RaceCar::AdvanceContact(float dt) {
    Vector3 v = contactResponse.StepVector(dt);
    float s = contactResponse.Step(dt);
    SetVelocity(Velocity() + v + Forward() * s);
}

void RaceCar::WallImpulse(Vector3 normal, float time, bool fresh) {
    // The normal points from the car into the wall, so a positive product means closing.
    float closing = std::max(0.0f, Vector3::Dot(normal, ContactVelocity()));
    if (closing == 0.0f) return;
    if (fresh) ReceiveImpact(std::max(0.0f, Vector3::Dot(normal, Velocity())), normal, time);
    // A closing speed of 10 queues -10.8 along the normal, leaving 0.8 away from the wall. Another
    // call before the queue drains then sees no closing speed and returns.
    contactResponse.Add(normal * (-(1.0f + CollisionRestitution) * closing));
}

// The time must be exactly the value stored in motionTime, as cars are matched by equality. Each
// pass corrects pairs one after another, and pushing one pair apart can press a car into a third,
// hence the repeats. The cap of 24 bounds the work in a dense pack.
void RaceCar::Collide(const std::vector<RaceCar*>& cars, float time) {
    const int count = static_cast<int>(cars.size());
    auto moved = [time](const RaceCar& car) { return car.motionTime == time; };
    bool anything = true;
    for (int pass = 0; pass < 24 && anything; ++pass) {
        anything = false;
        // One bit per list index; a pass allocates nothing for up to 64 cars.
        std::uint64_t mask = 0;
        std::vector<bool> moreMask(count > 64 ? count - 64 : 0, false);
        auto mark = [&](int k) {
            if (k < 64)
                mask |= std::uint64_t{1} << k;
            else
                moreMask[k - 64] = true;
        };
        auto marked = [&](int k) {
            return k < 64 ? ((mask >> k) & 1u) != 0 : static_cast<bool>(moreMask[k - 64]);
        };
        for (int i = 0; i < count; ++i) {
            for (int j = i + 1; j < count; ++j) {
                RaceCar& a = *cars[i];
                RaceCar& b = *cars[j];
                bool heldA = a.pit.Locked();
                bool heldB = b.pit.Locked();
                // Two held cars have no inverse mass between them, so going on would divide by a
                // zero w.
                if (heldA && heldB) continue;
                // A held car counts as immovable: the other takes the whole correction. Cars of
                // equal mass take half each.
                float wa = heldA ? 0.0f : 1.0f / std::max(a.Mass, 1.0f);
                float wb = heldB ? 0.0f : 1.0f / std::max(b.Mass, 1.0f);
                float w = wa + wb;

                // A pair whose boxes stay apart by more than they reach, plus both moves when they may
                // sweep, can neither sweep nor overlap nor be near enough to keep touching.
                const bool sweeps = pass == 0 && (moved(a) || moved(b));
                if (FarApart(a.Box(a.position), b.Box(b.position), 0.0f)) {
                    bool apart = true;
                    if (sweeps) {
                        const Vector3 startA = moved(a) ? a.motionStart : a.position;
                        const Vector3 startB = moved(b) ? b.motionStart : b.position;
                        // The motion of a as seen from b, which lets one sweep stand for both
                        // moves.
                        const Vector3 relative = (a.position - startA) - (b.position - startB);
                        apart = FarApart(a.Box(startA), b.Box(startB), relative.Magnitude());
                    }
                    if (apart) {
                        // Forgetting the contact makes the next one count as a fresh hit with
                        // damage.
                        a.touching.erase(b.id);
                        b.touching.erase(a.id);
                        continue;
                    }
                }

                bool swept = false;
                Vector3 n;
                if (sweeps) {
                    Vector3 startA = moved(a) ? a.motionStart : a.position;
                    Vector3 startB = moved(b) ? b.motionStart : b.position;
                    SolidBox boxA = a.Box(startA);
                    SolidBox boxB = b.Box(startB);
                    Vector3 overlapNormal;
                    float depth;
                    // Boxes that already overlap at the start have no moment of first contact to
                    // find; the plain overlap test below handles them.
                    if (!SolidBox::Overlap(boxA, boxB, overlapNormal, depth, 0.0f)) {
                        Vector3 relative = (a.position - startA) - (b.position - startB);
                        float t;
                        if (SolidBox::Sweep(boxA, boxB, relative, t, n)) {
                            // The travel past first contact along n, plus a millimetre. Moving 2 m
                            // along n with contact at t = 0.75 gives 0.501 m, shared by inverse
                            // mass.
                            float sep = (1.0f - t) * std::max(0.0f, Vector3::Dot(relative, n)) + 0.001f;
                            a.position -= n * (sep * wa / w);
                            b.position += n * (sep * wb / w);
                            swept = true;
                            anything = true;
                        }
                    }
                }

                Vector3 overlapNormal;
                float depth;
                // Uses the positions after any sweep correction, and its normal replaces the
                // sweep's when both apply.
                bool overlapping = SolidBox::Overlap(
                    a.Box(a.position), b.Box(b.position), overlapNormal, depth, 0.0f);
                if (overlapping) {
                    n = overlapNormal;
                    // The extra 2.5 cm leaves a gap, so rounding does not report the same overlap
                    // in the next pass.
                    float d = depth + 0.025f;
                    a.position -= n * (d * wa / w);
                    b.position += n * (d * wb / w);
                    anything = true;
                }

                if (swept || overlapping) {
                    float closing = Vector3::Dot(a.ContactVelocity() - b.ContactVelocity(), n);
                    if (closing > 0.0f) {
                        float impact = std::max(0.0f, Vector3::Dot(a.Velocity() - b.Velocity(), n));
                        // Damage falls only on a new contact, so this test must come before the
                        // inserts below. Cars that stay pressed together still exchange impulses.
                        if (a.touching.count(b.id) == 0) {
                            // Converts the closing speed into the speed at which this car alone
                            // would carry its share of the energy. Equal free cars each get half
                            // the closing speed; a free car hitting a held one gets all of it.
                            a.ReceiveImpact(impact * std::sqrt((1.0f / w) / a.Mass * (heldB ? 1.0f : 0.5f)),
                                            n, time);
                            b.ReceiveImpact(impact * std::sqrt((1.0f / w) / b.Mass * (heldA ? 1.0f : 0.5f)),
                                            -n, time);
                        }
                        // 1.08 is one plus CollisionRestitution. Closing at 10, equal free cars
                        // are each queued a change of 5.4, so they part at 0.8.
                        float impulse = 1.08f * closing / w;
                        if (!heldA) a.contactResponse.Add(-n * (impulse * wa));
                        if (!heldB) b.contactResponse.Add(n * (impulse * wb));
                    }
                    a.touching.insert(b.id);
                    b.touching.insert(a.id);
                    mark(i);
                    mark(j);
                } else {
                    Vector3 ignored;
                    float ignoredDepth;
                    // The wider margin lets a contact survive the small gap left by the
                    // correction. Without it, cars rubbing along would take impact damage again
                    // and again.
                    if (!SolidBox::Overlap(a.Box(a.position), b.Box(b.position),
                                           ignored, ignoredDepth, 0.18f)) {
                        a.touching.erase(b.id);
                        b.touching.erase(a.id);
                    }
                }
            }
        }
        // Being pushed by another car can drive a car into a wall, so marked cars are checked
        // against the solids. The impulse is not fresh, and therefore adds no damage.
        for (int i = 0; i < count; ++i) {
            RaceCar& car = *cars[i];
            if (!marked(i) || car.pit.Locked()) continue;
            Vector3 normal;
            if (car.ResolveSolids(car.position, normal)) car.WallImpulse(normal, time, false);
        }
    }
    for (RaceCar* car : cars) {
        car->RefreshProjection();
        // The motion has been used; a second call at the same time must not sweep it again.
        car->motionTime = std::numeric_limits<float>::quiet_NaN();
    }
}

void RaceCar::TouchRail(Vector3 normal, float closing, float time) {
    // More than 0.12 s without contact makes this a new hit. Each touch renews the timer, so a
    // long scrape is charged once.
    if (time - lastRailTouch > 0.12f) {
        lastRailTouch = time;
        lastRailNormal = normal;
        if (closing > 0.0f) ReceiveImpact(closing, normal, time);
        return;
    }
    Vector3 previous = lastRailNormal;
    lastRailTouch = time;
    lastRailNormal = normal;
    // Within one scrape only a sharp change of face hurts again: below 0.5 the unit normals differ
    // by more than 60 degrees, as when a corner follows a straight rail.
    if (closing > 0.0f && Vector3::Dot(normal, previous) < 0.5f) ReceiveImpact(closing, normal, time);
}

void RaceCar::SetRailScrape(float slideSpeed, float frictionWork, float dt) {
    railSlideSpeed = slideSpeed;
    // Work over time gives power: 600 J in 0.02 s is 30000 W. The floor on dt prevents a division
    // by zero.
    railScrapePower = frictionWork / std::max(dt, 0.001f);
}

float RaceCar::RailScrapeGain(float time) const {
    // The negated comparisons also turn NaN into silence.
    if (!(time - lastRailTouch < 0.09f) || !(railSlideSpeed > 0.7f)) return 0.0f;
    // Reaches its peak of 0.72 at a slide of 3 m/s and 120000 W. At the same slide, 30000 W gives
    // sqrt(0.25) x 0.72 = 0.36.
    return Clamp01(railSlideSpeed / 3.0f) * std::sqrt(Clamp01(railScrapePower / 120000.0f)) * 0.72f;
}

float RaceCar::RailScrapePitch() const {
    return 0.72f + 0.73f * Clamp01(railSlideSpeed / 70.0f);
}

// Turns part of a hard, glancing rail hit into upward speed and returns the energy that took, or
// zero when nothing was added. The lift is limited to 4.2 m/s and to 6 percent of the work given,
// on top of any upward speed the car already has.
float RaceCar::AddRailLift(Vector3 normal, float delta, float work, float closing, float dent, float) {
    // Zero for a head-on hit, one when the rail is square to the car's side.
    float a = Clamp01(1.0f - std::fabs(Vector3::Dot(normal, Forward())));
    // Starts above a closing speed of 12 and is full at 28. With closing 20, a dent of 0.2, delta
    // 10 and a side-on rail, the lift before the limits is 0.5 x 0.5 x 10 x 0.45 = 1.125 m/s.
    float c = Clamp01((closing - 12.0f) / 16.0f);
    float e = Clamp01(dent / 0.4f);
    float vs0 = std::max(VerticalSpeed, 0.0f);
    float lift = std::min(4.2f, vs0 + c * e * delta * 0.45f * a);
    // A negative work would give a NaN root: clamp the radicand.
    lift = std::min(lift, std::sqrt(std::max(0.0f, 2.0f * work * 0.06f / Mass + vs0 * vs0)));
    if (!(lift > vs0)) return 0.0f;
    VerticalSpeed = lift;
    // Only the yaw is undone, so the tilt already in the body does not feed back into the kick.
    Vector3 local = Quaternion::Inverse(Quaternion::AngleAxis(yaw, Vector3::Up())) * normal;
    float dv = lift - vs0;
    pitchSpeed -= 7.0f * local.z * dv;
    rollSpeed += 12.0f * local.x * dv;
    return 0.5f * Mass * (lift * lift - vs0 * vs0);
}

// Returns true only for the impact that retires the car. The direction points from the car towards
// what it hit.
bool RaceCar::ReceiveImpact(float relativeSpeed, Vector3 contactDirection, float time) {
    Vector3 local = Quaternion::Inverse(BodyRotation()) * contactDirection;
    if (relativeSpeed > 0.3f) {
        // 0.9936 is 1 - 0.08 squared, the share of energy not returned at CollisionRestitution,
        // and has to follow that constant. At 10 m/s an 800 kg car absorbs 39744 J.
        crush.Add(Mass * 0.5f * relativeSpeed * relativeSpeed * 0.9936f, local);
    }
    // Stands after the crush, so a retired or finished car still deforms but takes no further
    // damage.
    if (retired || progress.finished) return false;
    collisions.Record(relativeSpeed);
    if (!damage.Apply(relativeSpeed, time)) return false;
    char line[256];
    std::snprintf(line, sizeof line, "COLLISION_DAMAGE slot=%d grade=%s relativeKph=%.2f index=%.4f", id,
                  CrashRules::Name(damage.LastImpactGrade), relativeSpeed * 3.6f,
                  BasePerformanceIndex() * ersMultiplier);
    engine::Log::Info(line);
    if (damage.Grade != DamageGrade::Severe) return false;

    retiredAt = time;
    retired = true;
    // Read straight from progress because ClassificationDistance already returns the stored value
    // once retired is set.
    retirementDistance = progress.RaceDistance(distance);
    lostWheels = CrashRules::WheelsAt(local);
    retireDirection = contactDirection;
    brake = steer = throttle = 0.0f;
    std::snprintf(line, sizeof line, "CAR_RETIRED slot=%d team=%s impact=%.1fkm/h wheels=%d at=%.3f", id,
                  team.c_str(), relativeSpeed * 3.6f, lostWheels, time);
    engine::Log::Info(line);
    return true;
}

void RaceCar::PenalizeCrewContact(float impact) {
    float p = CrewContactRules::Penalty(impact);
    throttle = 0.0f;
    reverseHeld = false;
    CrewStrikes++;
    // A lighter touch cannot shorten a running penalty: with 2 s left, a new 1.5 s leaves 2 s,
    // while LastCrewPenalty shows 1.5.
    crewPenaltyRemaining = std::max(crewPenaltyRemaining, p);
    LastCrewPenalty = p;
}

// Still returns true in the step that ends the penalty, but with the brake released: 0.01 s left
// and a dt of 0.02 gives zero time and zero brake.
bool RaceCar::StepCrewPenalty(float dt) {
    if (!(crewPenaltyRemaining > 0.0f)) return false;
    throttle = 0.0f;
    reverseHeld = false;
    crewPenaltyRemaining = std::max(0.0f, crewPenaltyRemaining - dt);
    brake = crewPenaltyRemaining > 0.0f ? 1.0f : 0.0f;
    // Centres the wheel at 4 units a second, so a steer of 1 takes a quarter of a second.
    steer = VehiclePhysics::MoveToward(steer, 0.0f, 4.0f * dt);
    return true;
}

}  // namespace KagiroRacing
