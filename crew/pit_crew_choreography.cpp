/*
 * Walks the pit crew and marshals on the simulation step, then turns their state into visible
 * poses on the frame. StepWalks moves the marshals, records in serviceCars which car stands in
 * each team's box, and lets Walk advance the working members along their routes. RenderCrew later
 * reads the same member fields and poses the working members through PoseMember and those in an
 * incident through IncidentPose. ServiceOf serves both sides, so movement and pose agree on what
 * the car wants, and it depends on the serviceCars left by the last StepWalks. On an online client
 * the walking is skipped, and RenderNetworkCrew poses the members from received frames.
 */
#include <algorithm>
#include <cmath>

#include "ai/ai_pilot.h"
#include "crew/pit_crew.h"
#include "engine/math/mathf.h"
#include "race/race_car.h"
#include "track/circuit.h"
#include "track/pit_lane.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector3;

namespace {

const Vector3 Lift(0.0f, 0.09f, 0.0f);

// Returns a borrowed pointer into the car's pilot, or null when the car has no pilot or one that
// is not an AIPilot. Callers use null to mean that the car's own pit state decides everything.
const AIPitStrategy* PitStrategyOf(const RaceCar& car) {
    const auto* pilot = dynamic_cast<const AIPilot*>(car.pilot.get());
    return pilot != nullptr ? &pilot->aiPit : nullptr;
}

float HorizontalDistance(Vector3 a, Vector3 b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// Drops pitch and roll, so a car body leaning on its springs does not tilt the walking route laid
// out around it.
Quaternion YawOnly(Quaternion q) {
    return Quaternion::Euler(0.0f, q.EulerAngles().y, 0.0f);
}

// Turns toward a horizontal direction by at most step degrees.
void TurnToward(Quaternion& facing, Vector3 direction, float step) {
    direction.y = 0.0f;
    // A direction shorter than about 0.03 m (squared length 0.001) leaves the facing as it is,
    // since a look rotation needs a usable direction.
    if (direction.x * direction.x + direction.z * direction.z <= 0.001f) return;
    const Quaternion look = Quaternion::LookRotation(direction);
    // The absolute value is needed because q and -q are the same rotation, and their dot product
    // may be close to -1 as well as 1.
    if (std::fabs(Quaternion::Dot(facing, look)) > 0.999999f)
        facing = look;
    else
        facing = Quaternion::RotateTowards(facing, look, step);
}

void HideTools(PitCrew::Member& m) {
    m.pose.toolShown = false;
    m.pose.wheelShown = false;
}

// Incident poses write an extra offset and tilt here. Without this reset before posing, a member
// back at work would keep the tilt of its last fall.
void ResetVisual(PitCrew::Member& m) {
    m.visualPosition = Vector3::Zero();
    m.visualRotation = Quaternion::Identity();
}

}  // namespace

void PitCrew::StepWalks(float dt) {
    if (game == nullptr || !(dt > 0.0f)) return;
    // Only a running race walks.
    if (game->State() != RaceState::Racing && game->State() != RaceState::Finishing) return;
    // A client mirrors the host's members and moves its marshals with the frame.
    const CrewOnlineView* online = game->CrewOnline();
    if (online != nullptr && online->Active() && !online->IsHost()) return;
    EnsureReady();
    if (!built || circuit == nullptr) return;
    const std::vector<RaceCar*> cars = Cars();
    StepMarshals(cars, dt);

    const PitLane& pit = circuit->Pit();
    // Rebuilt from scratch on each step, so a car that leaves its box is forgotten at once. If two
    // cars of one team are in the box, the later one in the list wins. The pointers stay until the
    // next step because PoseMember reads them on the frame.
    serviceCars.fill(nullptr);
    for (RaceCar* car : cars)
        if (car->teamId >= 0 && car->teamId < Teams && car->inPitLane &&
            pit.InBox(car->teamId, car->distance, car->lateral))
            serviceCars[car->teamId] = car;
    // Members in an incident are moved by SimulateContacts instead. Walking them here too would
    // move them twice in a step.
    for (const auto& m : members)
        if (m->incident == Incident::Working) Walk(*m, cars, dt);
}

void PitCrew::RenderCrew(float dt) {
    // Runs before the early returns, because going back to the menu must still stop the voice.
    UpdateIncidentAudio();
    if (game == nullptr || game->State() == RaceState::Menu) {
        rootShown = false;
        return;
    }
    rootShown = true;
    if (game->LoadedCircuit() == nullptr) return;
    EnsureReady();
    if (!built) return;
    // A zero step while paused freezes crouching and marshal movement but still lets everything be
    // posed and drawn.
    const float step = game->State() == RaceState::Paused ? 0.0f : dt;
    const std::vector<RaceCar*> cars = Cars();
    for (RaceCar* car : cars) {
        if (car->pit.Phase == PitPhase::Servicing && car->pit.ChangesTyres()) {
            // Progress runs from 0 to 1 as the time runs out: with a Duration of 8 and 6 Remaining
            // it is 1 - 6/8 = 0.25. A zero Duration gives 0 instead of a division by zero.
            const float progress =
                car->pit.Duration > 0.0f ? 1.0f - car->pit.Remaining / car->pit.Duration : 0.0f;
            game->WheelPitPose(*car, true, progress, car->lostWheels);
        } else {
            game->WheelPitPose(*car, false, 0.0f, car->lostWheels);
        }
    }
    // A client has no crew step: its marshals move with the frame.
    const CrewOnlineView* online = game->CrewOnline();
    if (online != nullptr && online->Active() && !online->IsHost()) StepMarshals(cars, step);
    PoseMarshals();
    if (RenderNetworkCrew()) return;

    const std::vector<Vector3> cameras = game->CameraPositions();
    for (const auto& m : members) {
        if (m->incident != Incident::Working)
            IncidentPose(*m);
        else
            PoseMember(*m, step, cameras);
    }
}

// Tells a member what the car in its team's box wants now. No car, a finished car or one moving at
// 0.1 or faster gives the default Service, on which Walk sends the member home.
PitCrew::Service PitCrew::ServiceOf(const Member& m) const {
    Service ask;
    const RaceCar* c = serviceCars[m.team];
    if (c == nullptr || c->Done() || std::fabs(c->speed) >= 0.1f) return ask;
    ask.car = c;
    ask.choosing = c->pit.Phase == PitPhase::Selecting;
    const AIPitStrategy* ai = PitStrategyOf(*c);
    const bool runs = c->pit.Phase == PitPhase::Servicing || (ai != nullptr && ai->Servicing());
    if (runs) {
        const bool controlled = ai != nullptr && ai->Controlled();
        ask.progress = controlled ? ai->ServiceProgress()
                                  : (c->pit.Duration > 0.0f ? 1.0f - c->pit.Remaining / c->pit.Duration : 0.0f);
        // Under a controlling AI strategy the whole crew has a job. Otherwise roles 0 to 3 work
        // when tyres are changed, and roles from 4 up when damage is repaired.
        ask.job = controlled ? true : (m.role >= 4 ? c->pit.RepairsDamage() : c->pit.ChangesTyres());
    }
    // Members start walking back at half of the service, while job stays set: with a Duration of 8
    // they turn at 4 Remaining. During selection they approach whatever the progress is.
    ask.approach = ask.choosing || (ask.job && ask.progress < 0.5f);
    return ask;
}

// Moves a member by changing one number, along, the distance covered on its path. The feet are
// derived from it, so the way home is the same path run back to 0, still anchored where the car
// stood when the route was built.
void PitCrew::Walk(Member& m, const std::vector<RaceCar*>& cars, float dt) {
    const Service ask = ServiceOf(m);
    const RaceCar* c = ask.car;

    // A member at standby plans its route to a car that stands where the old one did not.
    if (ask.approach && m.along <= 0.001f) {
        const Vector3 position = c->position;
        // Planning is limited to members at standby because a new path under a member halfway
        // along would make its feet jump. A car that shifts by 0.1 m or less keeps the old route.
        // A failed Build leaves routeReady false, and it is tried again on the next step.
        if (!m.routeReady || m.car != c || Vector3::Distance(position, m.carAnchor) > 0.1f) {
            m.car = c;
            m.carAnchor = position;
            m.carRotation = YawOnly(c->BodyRotation());
            // The path is built in the car's own frame, where the car is a box around the origin.
            // World points come back as carAnchor + carRotation * point.
            Vector3 start = Quaternion::Inverse(m.carRotation) * (m.standby - m.carAnchor);
            start.y = 0.0f;
            m.routeReady = m.path.Build(start, PitCrewRoute::Work(m.role), PitCrewRoute::HalfWidth,
                                        PitCrewRoute::HalfLength);
        }
    }

    const Vector3 before = m.feet;
    if (m.routeReady) {
        const float target = ask.approach ? m.path.Length() : 0.0f;
        const float speed = ask.approach ? ApproachSpeed : RetreatSpeed;
        const float along = engine::Mathf::MoveTowards(m.along, target, speed * dt);
        Vector3 q = m.carAnchor + m.carRotation * m.path.At(along);
        q.y = m.standby.y;
        bool refused = false;
        for (const RaceCar* car : cars) {
            const Vector3 position = car->position;
            if (std::fabs(position.y - m.standby.y) > 2.0f || Vector3::Distance(position, q) > 12.0f)
                continue;
            // Both ends of the step are moved into this car's frame, so one axis-aligned box test
            // works for a car at any yaw. Cars over 2 m away in height or 12 m in distance are
            // skipped first.
            const Quaternion inverse = Quaternion::Inverse(Quaternion::Euler(0.0f, car->yaw, 0.0f));
            if (PitCrewRoute::Blocked(inverse * (m.feet - position), inverse * (q - position),
                                      PitCrewRoute::HalfWidth, PitCrewRoute::HalfLength)) {
                refused = true;
                break;
            }
        }
        // Held up by people this long, the member stops giving way to them (never to cars).
        if (!refused && along != m.along && m.routeStuck < WalkGiveUpSeconds) {
            for (const auto& other : members) {
                if (other.get() == &m) continue;
                const float near = HorizontalDistance(q, other->feet);
                // Being near is not enough to hold a member; the step must also bring it closer.
                // Two members who already stand within 0.6 m can therefore still walk apart.
                if (near < 0.6f && near < Vector3::Distance(m.feet, other->feet)) {
                    refused = true;
                    m.routeStuck += dt;
                    break;
                }
            }
        }
        // A step that is taken clears the waiting time, so after pushing past someone the member
        // gives way again from the next step on.
        if (!refused && along != m.along) m.routeStuck = 0.0f;
        // A refused step changes neither along nor feet, which keeps the two in agreement for the
        // next try.
        if (!refused) {
            m.along = along;
            m.feet = q;
        }
        m.blend = m.path.Length() > 0.001f ? m.along / m.path.Length() : 0.0f;
    }

    // Gait and facing.
    const float moved = HorizontalDistance(before, m.feet);
    // The gait clock runs on distance, not time, so the legs stop when the feet do. One full swing
    // of sin(clock) takes 2π / 8.5, about 0.74 m.
    m.clock += 8.5f * moved;
    m.walking = moved > 0.001f;
    Vector3 direction;
    // A walking member faces its movement, one out at the car faces the car, and one at standby
    // faces the negative X side of its rest rotation.
    if (m.walking)
        direction = m.feet - before;
    else if (m.car != nullptr && m.along > 0.0f)
        direction = m.carAnchor - m.feet;
    else
        direction = m.rotation * Vector3(-1.0f, 0.0f, 0.0f);
    TurnToward(m.facing, direction, 660.0f * dt);
}

void PitCrew::PoseMember(Member& m, float dt, const std::vector<Vector3>& cameras) {
    ResetVisual(m);
    const Service ask = ServiceOf(m);

    // Level of detail.
    const int level = DetailLevel(NearestCamera(m.feet, cameras), m.wasDetailed, m.along);
    if (level == 0) {
        m.shown = false;
        return;
    }
    m.shown = true;
    m.detailed = level == 2;

    // Crouching waits until the member has all but reached the work spot (blend above 0.99). At 7
    // per second it takes about 0.14 s.
    const float crouchTarget = (ask.choosing || ask.job) && m.blend > 0.99f ? 1.0f : 0.0f;
    const float oldCrouch = m.crouch;
    m.crouch = engine::Mathf::MoveTowards(m.crouch, crouchTarget, 7.0f * dt);
    // These three values are stored because CaptureOnline sends them to clients, which pose their
    // members from them.
    m.networkWalk = m.walking ? std::sin(m.clock) : 0.0f;
    m.networkProgress = ask.progress;
    m.networkTyreJob = ask.job && m.role < 4;
    // Pose is skipped while nothing it depends on changes. A member that was not detailed before
    // gets one fresh pose, since its old one may be out of date.
    if (m.detailed && (ask.job || m.walking || m.crouch != oldCrouch || !m.wasDetailed))
        Pose(m, m.crouch, m.networkWalk, ask.progress, ask.job && m.role < 4);
    m.wasDetailed = m.detailed;
}

// Sends a team's marshal out while one of its cars has its crew controls locked, and back to
// standby otherwise. On a client RenderCrew calls this with the frame time, as StepWalks returns
// before reaching it there.
void PitCrew::StepMarshals(const std::vector<RaceCar*>& cars, float dt) {
    visibleMarshals = 0;
    const PitLane& pit = circuit->Pit();
    for (auto& [team, marshal] : marshals) {
        Member& p = *marshal.person;
        const RaceCar* c = nullptr;
        for (const RaceCar* car : cars)
            if (car->teamId == team && car->CrewControlsLocked()) {
                c = car;
                break;
            }
        // The marshal reacts after 0.4 s of unbroken lock; the timer falls to 0 as soon as no car
        // of the team is locked.
        marshal.reaction = c != nullptr ? marshal.reaction + dt : 0.0f;
        const bool out = marshal.reaction > 0.4f && c != nullptr;
        Vector3 target = p.standby;
        if (out) {
            // The marshal aims 6 m ahead of the car, but stays 8 m inside both ends of the lane.
            // With EntryEnd 50 and ExitStart 250, a car at 248 gives min(254, 242) = 242, and one
            // at 20 gives max(58, 26) = 58.
            const float s = std::max(pit.EntryEnd() + 8.0f,
                                     std::min(pit.Signed(c->distance) + 6.0f, pit.ExitStart() - 8.0f));
            target = circuit->Point(s, pit.OuterLimit() - 0.65f) + Lift;
            visibleMarshals++;
        }
        // Never inside a car's footprint: 4.2 m ahead of or behind it instead.
        for (const RaceCar* car : cars) {
            const Quaternion r = Quaternion::Euler(0.0f, car->yaw, 0.0f);
            const Vector3 v = Quaternion::Inverse(r) * (target - car->position);
            if (std::fabs(v.y) < 2.3f && std::fabs(v.x) < 1.75f && std::fabs(v.z) < 3.45f)
                target = car->position + r * Vector3(v.x, v.y, v.z < 0.0f ? -4.2f : 4.2f);
        }
        const Vector3 before = p.feet;
        MoveSafe(p, target, 2.6f, dt, nullptr, 0.0f);
        p.walking = HorizontalDistance(before, p.feet) > 0.001f;
        if (out && !p.walking) {
            const Vector3 to = c->position - p.feet;
            if (std::sqrt(to.x * to.x + to.z * to.z) > 0.1f) TurnToward(p.facing, to, 180.0f * dt);
        }
        marshal.raise = engine::Mathf::MoveTowards(marshal.raise, out ? 1.0f : 0.0f, 2.5f * dt);
    }
}

void PitCrew::PoseMarshals() {
    for (auto& [team, marshal] : marshals) {
        Member& p = *marshal.person;
        p.shown = true;
        p.detailed = true;
        ResetVisual(p);
        const float walk = p.walking ? std::sin(p.clock) : 0.0f;
        const float k = std::clamp(marshal.raise, 0.0f, 1.0f);
        // The hand rises with the flag, from a height of 1.02 at k = 0 to 1.68 at k = 1.
        const Vector3 hand(0.32f, 1.02f + 0.66f * k, 0.1f);
        // The same walk and flag height give the same pose.
        if (walk != marshal.posedWalk || marshal.raise != marshal.posedRaise) {
            Pose(p, 0.0f, walk, 0.0f, false);
            SupportArm(p, true, hand);
            marshal.posedWalk = walk;
            marshal.posedRaise = marshal.raise;
        }
        HideTools(p);
        marshal.flagPosition = hand;
        // The swing follows the frame clock and grows with raise, so a lowered flag hangs still.
        // The roll goes from 155 degrees when down to 155 - 169 = -14 when up.
        marshal.flagRotation = Quaternion::Euler(
            0.0f, 12.0f * marshal.raise * std::sin(8.0f * game->FrameClock()), 155.0f - 169.0f * k);
    }
    // Carriers with a patient are posed by RescuePose from that patient's side; the rest are shown
    // waiting here.
    for (auto& [team, rescue] : medicalTeams)
        if (rescue->patient == nullptr) {
            ShowIdle(*rescue->front);
            ShowIdle(*rescue->rear);
        }
}

void PitCrew::ShowIdle(Member& m) {
    m.shown = true;
    m.detailed = true;
    ResetVisual(m);
    if (m.posedWith != std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}) Pose(m, 0.0f, 0.0f, 0.0f, false);
    HideTools(m);
}

void PitCrew::IncidentPose(Member& m) {
    m.shown = m.incident != Incident::OffDuty;
    if (m.incident == Incident::OffDuty) {
        // An off-duty member is hidden, but its rescue still needs this call, which hides the
        // carriers and the stretcher.
        RescuePose(m);
        return;
    }
    m.detailed = true;
    ResetVisual(m);
    switch (m.incident) {
        case Incident::Flying: {
            Pose(m, 0.18f, std::sin(14.0f * m.age), 0.0f, false);
            m.visualRotation =
                Quaternion::Euler(-std::min(170.0f * m.age, 64.0f), 0.0f, 22.0f * std::sin(5.0f * m.age));
            const Vector3 pivot(0.0f, 0.85f, 0.0f);
            // Shifts the body so that the point 0.85 above the feet stays in place and the member
            // tumbles around its middle instead of its soles.
            m.visualPosition = pivot - m.visualRotation * pivot;
            break;
        }
        case Incident::Waiting:
            Pose(m, 0.9f, 0.0f, 0.0f, false);
            m.visualRotation = Quaternion::Euler(0.0f, 0.0f, 18.0f);
            break;
        case Incident::Escorted:
            Pose(m, 0.3f, 0.35f * std::sin(m.clock), 0.0f, false);
            m.visualRotation = Quaternion::Euler(5.0f, 0.0f, -9.0f);
            SupportArm(m, true, Vector3(0.51f, 1.19f, 0.0f));
            break;
        case Incident::Helping:
            if (m.patient != nullptr && m.patient->incident == Incident::Escorted) {
                Pose(m, 0.05f, 0.5f * std::sin(m.clock), 0.0f, false);
                SupportArm(m, false, Vector3(-0.45f, 1.12f, -0.08f));
                break;
            }
            // A helper whose patient is not being escorted walks with the plain gait below.
            [[fallthrough]];
        default:
            Pose(m, 0.0f, std::sin(m.clock), 0.0f, false);
            break;
    }
    // Comes after the switch because for an escorted member with a rescue it replaces the limping
    // pose with one lying on the stretcher.
    RescuePose(m);
    HideTools(m);
}

void PitCrew::RescuePose(Member& m) {
    const bool lying = m.incident == Incident::Waiting || m.incident == Incident::Escorted;
    if (!lying && m.rescue == nullptr) return;
    Rescue* r = RescueFor(m, false);
    if (r == nullptr) return;
    r->front->shown = r->rear->shown = lying;
    r->stretcherShown = m.incident == Incident::Escorted;
    if (!lying) return;
    const bool carried = m.incident == Incident::Escorted;
    if (carried) {
        r->stretcherPosition = m.feet;
        r->stretcherRotation = m.facing;
        const Vector3 f = m.facing * Vector3::Forward();
        // The patient's feet position is the centre of the stretcher, and the carriers are placed
        // 1.4 m ahead and behind it. Moving the patient therefore moves the whole group.
        r->front->feet = m.feet + f * 1.4f;
        r->rear->feet = m.feet - f * 1.4f;
        r->front->facing = r->rear->facing = m.facing;
        Pose(m, 0.0f, 0.0f, 0.0f, false);
        m.visualRotation = Quaternion::Euler(90.0f, 0.0f, 0.0f);
        m.visualPosition = Vector3(0.0f, 0.94f, -0.86f);
    }
    for (Member* carrier : {r->front.get(), r->rear.get()}) {
        carrier->detailed = true;
        ResetVisual(*carrier);
        // While carrying, both medics use the patient's clock, which keeps them in step with each
        // other.
        Pose(*carrier, 0.0f, carried ? std::sin(m.clock) : carrier->networkWalk, 0.0f, false);
        HideTools(*carrier);
        if (carried) {
            // Hands reach toward the stretcher: backward for the front carrier, forward for the
            // rear one.
            const float z = carrier == r->front.get() ? -0.24f : 0.24f;
            SupportArm(*carrier, true, Vector3(0.33f, 0.85f, z));
            SupportArm(*carrier, false, Vector3(-0.33f, 0.85f, z));
        }
    }
}

void PitCrew::UpdateIncidentAudio() {
    if (voice == nullptr || game == nullptr) return;
    voice->SetMuted(game->Muted());
    const bool paused = game->State() == RaceState::Paused;
    // Pause and Resume are sent on the change of state alone, which audioWasPaused remembers
    // between frames.
    if (paused && !audioWasPaused) voice->Pause();
    if (!paused && audioWasPaused) voice->Resume();
    audioWasPaused = paused;
    if (game->State() == RaceState::Menu) voice->Stop();
}

}  // namespace KagiroRacing
