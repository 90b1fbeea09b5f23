/*
 * Takes a patient from the crew out through the team's pit gate, and walks people past cars,
 * colleagues and the pit wall. RescueStep drives the rescue: RescueFor ties the member to the
 * team's one pair of carriers, PickupFormation picks the line they form on, and the escorted
 * member then passes three points before the link is undone. MoveSafe does the walking: it plans
 * with PitWalkRoute and tests each step again before it changes the feet. Plan, rest state and
 * waiting times live in the member, so each call builds on the one before.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "crew/pit_crew.h"
#include "engine/core/log.h"
#include "engine/math/mathf.h"
#include "race/crew_contact_rules.h"
#include "race/race_car.h"
#include "track/circuit.h"
#include "track/pit_access.h"
#include "track/pit_lane.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector3;

namespace {

// Offsets for stages 0, 1 and 2. The sign changes between the first two, so the patient lines up
// on one side of the gate's zero offset before crossing to the other.
constexpr float StageOffset[3] = {-2.8f, 2.8f, 4.8f};

float HorizontalSquared(Vector3 a, Vector3 b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

void TurnToward(Quaternion& facing, Vector3 direction, float step) {
    direction.y = 0.0f;
    if (direction.x * direction.x + direction.z * direction.z <= 1e-12f) return;
    const Quaternion look = Quaternion::LookRotation(direction);
    facing = std::fabs(Quaternion::Dot(facing, look)) > 0.999999f
                 ? look
                 : Quaternion::RotateTowards(facing, look, step);
}

}  // namespace

size_t PitCrew::PointHash::operator()(const Vector3& p) const {
    const uint64_t x = std::bit_cast<uint32_t>(p.x), y = std::bit_cast<uint32_t>(p.y),
                   z = std::bit_cast<uint32_t>(p.z);
    return static_cast<size_t>((x * 0x9E3779B97F4A7C15ull) ^ (z * 0xC2B2AE3D27D4EB4Full) ^ (y << 17));
}

// Compares bits, as PointHash does, so equal keys have equal hashes. 0.0 and -0.0 become two
// entries, and a NaN still finds its own entry, which == would never allow.
bool PitCrew::PointEqual::operator()(const Vector3& a, const Vector3& b) const {
    return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
           std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
           std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

const TrackProjection& PitCrew::CachedProjection(Vector3 p) {
    // The whole cache goes once it holds more than 8192 points, so a returned reference can be
    // relied on only until the next call.
    if (projections.size() > 8192) projections.clear();
    auto it = projections.find(p);
    if (it == projections.end()) it = projections.emplace(p, ProjectFull(p)).first;
    return it->second;
}

// Rescue.

PitCrew::Rescue* PitCrew::RescueFor(Member& m, bool authoritativeSnapshot) {
    if (m.rescue != nullptr) return m.rescue;
    Rescue* r = nullptr;
    auto it = medicalTeams.find(m.team);
    // One record per team is kept and reused. If it serves someone else, an ordinary call gets
    // null and can try again later, while an authoritative snapshot takes the carriers away from
    // the former patient.
    if (it != medicalTeams.end()) {
        r = it->second.get();
        if (r->patient != nullptr && r->patient != &m) {
            if (!authoritativeSnapshot) return nullptr;
            r->patient->rescue = nullptr;
            r->patient = nullptr;
        } else if (r->patient == nullptr && !authoritativeSnapshot) {
            // With the carriers free, the first waiting or escorted teammate in member order gets
            // them. If members 3 and 5 both wait, the call for 5 meets 3 first and returns null;
            // the call for 3 stops at itself and goes on.
            for (const auto& other : members) {
                if (other->team != m.team) continue;
                if (other->incident == Incident::Waiting || other->incident == Incident::Escorted) {
                    if (other.get() != &m) return nullptr;
                    break;
                }
            }
        }
        r->patient = &m;
        r->stage = 0;
        r->pickupReady = false;
    } else {
        clinics.insert(m.team);
        auto made = std::make_unique<Rescue>();
        made->patient = &m;
        made->front = BuildPerson(m.team, 0, "Medical carrier front");
        made->rear = BuildPerson(m.team, 1, "Medical carrier rear");
        const Quaternion facing =
            circuit->Rotation(PitAccess::Gate(*circuit, m.team)) * Quaternion::Euler(0.0f, -90.0f, 0.0f);
        made->front->feet = made->front->standby = PitAccess::Point(*circuit, m.team, 6.2f);
        made->rear->feet = made->rear->standby = PitAccess::Point(*circuit, m.team, 3.4f);
        made->front->facing = made->rear->facing = facing;
        made->front->rotation = made->rear->rotation = facing;
        Pose(*made->front, 0.0f, 0.0f, 0.0f, false);
        Pose(*made->rear, 0.0f, 0.0f, 0.0f, false);
        r = made.get();
        medicalTeams[m.team] = std::move(made);
    }
    m.rescue = r;
    return r;
}

Vector3 PitCrew::RescueTarget(const Member& m, const Rescue& r) const {
    return PitAccess::Point(*circuit, m.team, StageOffset[std::clamp(r.stage, 0, 2)]);
}

Vector3 PitCrew::ClinicDoor(const Member& m) const {
    return PitAccess::Point(*circuit, m.team, 1.8f);
}

void PitCrew::SeparateAll(Member& m, float extra) {
    for (RaceCar* car : Cars()) m.feet = CrewContactRules::Separate(*car, m.feet, extra);
}

void PitCrew::RescueStep(Member& m, float dt) {
    Rescue* r = RescueFor(m, false);
    if (r == nullptr) return;
    const Vector3 target = RescueTarget(m, *r);
    const Vector3 to = target - m.feet;
    const Quaternion preferred =
        to.x * to.x + to.z * to.z > 0.002f ? Quaternion::LookRotation(Vector3(to.x, 0.0f, to.z)) : m.facing;
    if (m.incident == Incident::Waiting) {
        // Pushed clear of the cars first, because the carriers' slots are measured from these
        // feet.
        SeparateAll(m, 0.2f);
        if (!PickupFormation(m, *r, preferred)) return;
        const Vector3 f = r->pickup * Vector3::Forward();
        const Vector3 frontSlot = m.feet + f * 1.4f;
        const Vector3 rearSlot = m.feet - f * 1.4f;
        MoveSafe(*r->front, frontSlot, 3.6f, dt, &m, 0.0f);
        MoveSafe(*r->rear, rearSlot, 3.6f, dt, &m, 0.0f);
        // 0.12 is a squared distance here, about 0.35 m, while the arrival test further down
        // squares its 0.12 and so means 12 cm.
        if (m.age > 1.0f && (r->front->feet - frontSlot).SqrMagnitude() < 0.12f &&
            (r->rear->feet - rearSlot).SqrMagnitude() < 0.12f) {
            m.incident = Incident::Escorted;
            m.age = 0.0f;
            m.facing = r->pickup;
        }
        return;
    }
    if (m.incident != Incident::Escorted) return;
    // The positive extra selects the 2.15 radius in MoveSafe and widens the car boxes, which
    // leaves room for more than a single walker.
    MoveSafe(m, target, 2.4f, dt, nullptr, 0.42f);
    TurnToward(m.facing, preferred * Vector3::Forward(), 100.0f * dt);
    if (HorizontalSquared(m.feet, target) >= 0.12f * 0.12f) return;
    // Arrival at offsets -2.8 and 2.8 only advances the stage, and the next call gets the new
    // target. Arrival at 4.8 falls through to the delivery.
    if (r->stage < 2) {
        r->stage++;
        return;
    }
    m.incident = Incident::OffDuty;
    m.shown = false;
    r->stretcherShown = false;
    escortedCount++;
    // Both ends of the link are cleared together. The record and its carriers stay in
    // medicalTeams, ready for the team's next patient.
    r->patient = nullptr;
    m.rescue = nullptr;
    engine::Log::Info("CREW_STRETCHER_DELIVERED_VIA_GATE worker=" + std::to_string(m.index));
}

bool PitCrew::PickupFormation(Member& m, Rescue& rescue, Quaternion preferred) {
    // A chosen line holds while the patient stays within 20 cm of where it was chosen, which keeps
    // the carriers' slots from jumping between steps.
    if (rescue.pickupReady && (m.feet - rescue.pickupAt).SqrMagnitude() < 0.04f) return true;
    const std::vector<RaceCar*> cars = Cars();
    int best = -1;
    float bestCost = 0.0f;
    Quaternion winner;
    for (int i = 0; i < 24; ++i) {
        // Headings fan out from the preferred one: 0, -15, 15, -30, 30 and so on up to 165 and
        // -180, so 24 tries cover the circle once.
        const float turn = 15.0f * static_cast<float>((i + 1) / 2) * (i % 2 == 1 ? -1.0f : 1.0f);
        const Quaternion c = Quaternion::Euler(0.0f, turn, 0.0f) * preferred;
        // A 15 degree turn costs 0.045, as much as 4.5 m of distance to the carriers at 0.01 per
        // metre.
        float cost = 0.003f * std::fabs(turn);
        bool rejected = false;
        for (float side : {-1.0f, 1.0f}) {
            const Vector3 slot = m.feet + (c * Vector3::Forward()) * (side * 1.4f);
            const TrackProjection p = ProjectFull(slot);
            if (!PitAccess::Clear(*circuit, p, p, 0.42f)) rejected = true;
            for (const RaceCar* car : cars) {
                if (rejected) break;
                if (std::fabs(car->position.y - slot.y) > 2.3f) continue;
                const Vector3 local =
                    Quaternion::Inverse(Quaternion::Euler(0.0f, car->yaw, 0.0f)) * (slot - car->position);
                // The same point given twice turns the segment test into a point-in-rectangle
                // test.
                if (PitCrewRoute::Blocked(local, local, 1.65f, 3.25f)) rejected = true;
            }
            for (const auto& other : members) {
                if (rejected) break;
                if (other.get() == &m || other->incident == Incident::OffDuty) continue;
                if (std::fabs(other->feet.x - slot.x) < 0.67f && std::fabs(other->feet.z - slot.z) < 0.67f)
                    rejected = true;
            }
            if (rejected) break;
            const Member& carrier = side < 0.0f ? *rescue.rear : *rescue.front;
            cost += 0.01f * Vector3::Distance(slot, carrier.feet);
        }
        if (rejected) continue;
        if (best < 0 || cost < bestCost) {
            best = i;
            bestCost = cost;
            winner = c;
        }
    }
    if (best < 0) return false;
    rescue.pickup = winner;
    rescue.pickupAt = m.feet;
    rescue.pickupReady = true;
    return true;
}

// Walking.

bool PitCrew::ClearPeople(const Member& m, const Member* partner, Vector3 from, Vector3 next) const {
    for (const auto& other : members) {
        if (other.get() == &m || other.get() == partner || other->incident == Incident::OffDuty) continue;
        const float n = HorizontalSquared(next, other->feet);
        // Only a step that brings the two closer within about 0.58 m is refused, so people who
        // already overlap can part. From 0.36 to 0.33 squared fails, from 0.30 to 0.32 passes.
        if (n < 0.34f && HorizontalSquared(from, other->feet) - n > 1e-6f) return false;
    }
    return true;
}

// Returns true when a step was made or none is needed, false when the person is held up or the
// input is unusable. True does not mean the target is reached, so RescueStep tests the distance
// itself.
bool PitCrew::MoveSafe(Member& m, Vector3 target, float speed, float dt, const Member* partner, float extra) {
    m.networkWalk = 0.0f;
    if (!(dt > 0.0f) || circuit == nullptr) return false;
    const Vector3 from = m.feet;
    // Someone at rest costs no projections until the feet, target or extra change, for example
    // through a push by SeparateAll.
    if (m.resting && m.restFeet == from && m.restTarget == target && m.restExtra == extra) return true;
    m.resting = false;
    const float radius = extra > 0.0f ? 2.15f : 0.42f;
    const TrackProjection fromProjection = ProjectFull(from);
    const Vector3 w = PitAccess::Waypoint(*circuit, fromProjection, ProjectFull(target), target, radius);
    const Vector3 end(w.x, from.y, w.z);
    if ((end - from).SqrMagnitude() < 1e-4f) {
        m.walkStuck = 0.0f;
        m.resting = true;
        m.restFeet = from;
        m.restTarget = target;
        m.restExtra = extra;
        return true;
    }
    m.walkRetry = std::max(0.0f, m.walkRetry - dt);
    const std::vector<RaceCar*> cars = Cars();
    // A walker held up this long stops giving way to people; cars and the wall still hold it.
    const bool ignorePeople = m.walkStuck >= WalkGiveUpSeconds;
    auto wait = [&] {
        m.walkStuck += dt;
        return false;
    };

    // An existing plan survives while the waypoint drifts by up to 20 cm. After a failure
    // walkRetry holds back the next plan for 0.35 s.
    if (!m.walkPlanned || (end - m.walkGoal).SqrMagnitude() > 0.04f) {
        if (m.walkRetry > 0.0f) return wait();
        std::vector<SolidBox> obstacles;
        for (const RaceCar* car : cars) {
            if (std::fabs(car->position.y - from.y) >= 2.3f) continue;
            // Cars far from both ends are left out of the plan, as each box adds four nodes; the
            // step test below still covers them.
            if (Vector3::Distance(car->position, from) > 30.0f &&
                Vector3::Distance(car->position, end) > 30.0f)
                continue;
            obstacles.push_back(SolidBox::Make(car->position,
                                               Vector3(2.0f * (extra + 1.65f), 2.0f, 2.0f * (extra + 3.25f)),
                                               Quaternion::Euler(0.0f, car->yaw, 0.0f)));
        }
        for (const auto& other : members) {
            if (ignorePeople) break;
            if (other.get() == &m || other.get() == partner || other->incident == Incident::OffDuty) continue;
            if (Vector3::Distance(other->feet, from) > 20.0f && Vector3::Distance(other->feet, end) > 20.0f)
                continue;
            obstacles.push_back(
                SolidBox::Make(other->feet, Vector3(1.26f, 2.0f, 1.26f), Quaternion::Identity()));
        }
        const Circuit& track = *circuit;
        const float barrier = track.Pit().Barrier();
        // A walk that starts and ends on one side of the wall stays there: a detour through the
        // opening would put the walker on the other side, where the waypoint sends it back.
        const bool sameSide = (fromProjection.lateral > barrier) == (CachedProjection(end).lateral > barrier);
        auto gateClear = [&](Vector3 a, Vector3 b) {
            // Copied, because the second lookup may clear the cache.
            const TrackProjection pa = CachedProjection(a);
            const TrackProjection pb = CachedProjection(b);
            const float da = pa.lateral - barrier;
            const float db = pb.lateral - barrier;
            if (sameSide && (da > 0.0f) != (db > 0.0f)) return false;
            // Close to the wall and away from an opening, an edge may only lead further from it.
            // With radius 0.42 the limit is 0.54: going from 0.30 to 0.50 passes, the way back
            // fails.
            if (std::fabs(db) < radius + 0.12f && !PitAccess::Opening(track, pb.distance, radius + 0.15f))
                return da * db > 0.0f && std::fabs(db) > std::fabs(da) + 1e-4f;
            if (da * db < 0.0f) {
                // Interpolates where the edge meets the wall. Laterals 3 to 7 with the barrier at
                // 4 and a Delta of 8 from distance 100 give 100 + 1/4 * 8 = 102. The signs differ
                // here, so the divisor is not zero.
                const float s = pa.distance + (barrier - pa.lateral) / (pb.lateral - pa.lateral) *
                                                  track.Delta(pa.distance, pb.distance);
                if (!PitAccess::Opening(track, s, radius + 0.15f)) return false;
            }
            return true;
        };
        m.walkPlanned = m.walkRoute.Build(from, end, obstacles, gateClear);
        m.walkGoal = end;
        m.walkProgress = 0.0f;
        if (!m.walkPlanned) {
            m.walkRetry = 0.35f;
            return wait();
        }
    }

    const float d = std::min(m.walkRoute.Length(), m.walkProgress + speed * dt);
    Vector3 next = m.walkRoute.At(d);
    next.y = from.y;
    const TrackProjection nextProjection = ProjectFull(next);
    bool refused = (!ignorePeople && !ClearPeople(m, partner, from, next)) ||
                   !PitAccess::Clear(*circuit, fromProjection, nextProjection, radius);
    for (const RaceCar* car : cars) {
        if (refused) break;
        if (std::fabs(car->position.y - from.y) >= 2.3f) continue;
        const Quaternion inverse = Quaternion::Inverse(Quaternion::Euler(0.0f, car->yaw, 0.0f));
        const Vector3 a = inverse * (from - car->position);
        const Vector3 b = inverse * (next - car->position);
        const float hw = extra + 1.58f, hl = extra + 3.15f;
        if (!PitCrewRoute::Blocked(a, b, hw, hl)) continue;
        // A walker already inside the grown car may move if the depth shrinks. With extra 0 the
        // depth at x 1.40, z 0 is 0.18; a step to x 1.50 leaves 0.08 and passes, one to 1.30 gives
        // 0.28 and is refused.
        const float depthFrom = std::min(hw - std::fabs(a.x), hl - std::fabs(a.z));
        const float depthNext = std::min(hw - std::fabs(b.x), hl - std::fabs(b.z));
        if (!(depthFrom > 0.0f && depthNext < depthFrom - 1e-5f)) refused = true;
    }
    if (refused) {
        m.walkPlanned = false;
        m.walkRetry = 0.35f;
        return wait();
    }
    // Once it has given up giving way it keeps on until it arrives.
    if (!ignorePeople) m.walkStuck = 0.0f;
    m.walkProgress = d;
    const float ground = nextProjection.center.y + 0.09f;
    m.feet = Vector3(next.x, engine::Mathf::MoveTowards(from.y, ground, dt), next.z);
    const float s = (m.feet - from).Magnitude();
    m.clock += 8.5f * s;
    if (s * s > 1e-6f) {
        m.networkWalk = std::sin(m.clock);
        TurnToward(m.facing, m.feet - from, 240.0f * dt);
    } else {
        m.networkWalk = 0.0f;
    }
    return true;
}

}  // namespace KagiroRacing
