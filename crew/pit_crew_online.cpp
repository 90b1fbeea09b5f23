/*
 * Carries the crew's state between the host and its clients. CaptureOnline writes one record per
 * member, in member order; ReceiveOnline checks such a list and queues it in networkFrames.
 * RenderNetworkCrew picks the two frames around the render time, applies one through ApplyCrew and
 * blends positions and poses between them. RestoreOnlineAuthority turns the newest frame into live
 * state that StepWalks can continue from. Records are matched to members by position, so both
 * sides need the same crew in the same order.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "crew/pit_crew.h"
#include "engine/core/log.h"
#include "race/race_car.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector3;

namespace {

bool Finite(float v) {
    return std::isfinite(v);
}

Vector3 PositionOf(const OnlineCrewState& s) {
    return {s.x, s.y, s.z};
}

}  // namespace

// True as soon as one member is in an incident, walking, away from standby or crouching.
bool PitCrew::NetworkActive() const {
    for (const auto& m : members)
        if (m->incident != Incident::Working || m->networkWalk > 0.001f || m->blend > 0.001f ||
            m->crouch > 0.001f)
            return true;
    return false;
}

std::optional<std::vector<float>> PitCrew::MedicalSnapshot(const Member& m) const {
    if (m.rescue == nullptr) return std::nullopt;
    const Rescue& r = *m.rescue;
    const Vector3 f = r.front->feet;
    const Vector3 b = r.rear->feet;
    // The order is a contract with RestoreMedics and InterpolateMedics: front feet at 0 to 2, rear
    // feet at 3 to 5, front and rear yaw at 6 and 7, stage at 8.
    return std::vector<float>{f.x,
                              f.y,
                              f.z,
                              b.x,
                              b.y,
                              b.z,
                              r.front->facing.EulerAngles().y,
                              r.rear->facing.EulerAngles().y,
                              static_cast<float>(r.stage)};
}

std::vector<OnlineCrewState> PitCrew::CaptureOnline() {
    EnsureReady();
    std::vector<OnlineCrewState> states;
    states.reserve(members.size());
    for (const auto& owned : members) {
        const Member& m = *owned;
        OnlineCrewState s;
        s.state = static_cast<int32_t>(m.incident);
        // Links travel as member indices, with -1 for none. ApplyRecord looks them up as positions
        // in members, so index must match that position.
        s.helper = m.helper != nullptr ? m.helper->index : -1;
        s.patient = m.patient != nullptr ? m.patient->index : -1;
        s.x = m.feet.x;
        s.y = m.feet.y;
        s.z = m.feet.z;
        s.yaw = m.facing.EulerAngles().y;
        s.vx = m.velocity.x;
        s.vy = m.velocity.y;
        s.vz = m.velocity.z;
        s.age = m.age;
        s.ground = m.ground;
        s.clock = m.clock;
        s.blend = m.blend;
        s.crouch = m.crouch;
        s.along = m.along;
        s.ax = m.carAnchor.x;
        s.ay = m.carAnchor.y;
        s.az = m.carAnchor.z;
        s.anchorYaw = m.carRotation.EulerAngles().y;
        s.walk = m.networkWalk;
        s.progress = m.networkProgress;
        s.route = m.routeReady;
        s.tyreJob = m.networkTyreJob;
        s.medics = MedicalSnapshot(m);
        states.push_back(std::move(s));
    }
    return states;
}

bool PitCrew::ValidRecord(const OnlineCrewState& s) {
    // The range test relies on Working being the lowest and Returning the highest state. A state
    // added outside that range would be refused.
    if (s.state < static_cast<int32_t>(Incident::Working) ||
        s.state > static_cast<int32_t>(Incident::Returning))
        return false;
    for (float v : {s.x, s.y, s.z, s.yaw, s.vx, s.vy, s.vz, s.age, s.ground, s.clock, s.blend, s.crouch,
                    s.along, s.ax, s.ay, s.az, s.anchorYaw, s.walk, s.progress})
        if (!Finite(v)) return false;
    if (s.medics)
        for (float v : *s.medics)
            if (!Finite(v)) return false;
    return true;
}

bool PitCrew::ReceiveOnline(const std::vector<OnlineCrewState>* states, double time, int strikes) {
    EnsureReady();
    if (states == nullptr || states->size() != members.size()) return false;
    // Times must strictly increase, which RenderNetworkCrew needs for a non-zero span. Written
    // this way, the test also turns away NaN once a frame is queued; the finite check below covers
    // the first frame.
    if (!networkFrames.empty() && !(time > networkFrames.back().time)) return false;
    if (!std::isfinite(time)) {
        engine::Log::Warning("Crew frame refused: its time is not finite");
        return false;
    }
    // All records are checked before anything is stored, so a bad one rejects the whole frame and
    // leaves the queue as it was.
    for (size_t i = 0; i < states->size(); ++i) {
        if (!ValidRecord((*states)[i])) {
            engine::Log::Warning("Crew frame refused: record " + std::to_string(i) +
                                 " has an unknown state or a number that is not finite");
            return false;
        }
    }
    // A raised strike count plays one cry, at the first flying member, however many strikes were
    // added. The first frame is silent, so a client does not hear strikes from before it began
    // receiving.
    if (!networkFrames.empty() && heardStrikes < strikes) {
        for (const OnlineCrewState& s : *states)
            if (s.state == static_cast<int32_t>(Incident::Flying)) {
                Cry(PositionOf(s));
                break;
            }
    }
    heardStrikes = strikes;
    networkFrames.push_back({time, *states, strikes});
    // Keeps the newest eight frames; the ninth pushes out the oldest.
    if (networkFrames.size() >= 9) networkFrames.erase(networkFrames.begin());
    return true;
}

void PitCrew::ApplyRecord(Member& m, const OnlineCrewState& s) {
    // An index outside the crew, -1 included, becomes a null link, which is why ValidRecord need
    // not check these fields.
    auto link = [&](int32_t i) -> Member* { return i >= 0 && i < Count() ? members[i].get() : nullptr; };
    m.incident = static_cast<Incident>(s.state);
    m.helper = link(s.helper);
    m.patient = link(s.patient);
    m.feet = PositionOf(s);
    m.facing = Quaternion::Euler(0.0f, s.yaw, 0.0f);
    m.velocity = Vector3(s.vx, s.vy, s.vz);
    m.age = s.age;
    m.ground = s.ground;
    m.clock = s.clock;
    m.blend = s.blend;
    m.crouch = s.crouch;
    m.along = s.along;
    m.carAnchor = Vector3(s.ax, s.ay, s.az);
    m.carRotation = Quaternion::Euler(0.0f, s.anchorYaw, 0.0f);
    m.networkWalk = s.walk;
    m.networkProgress = s.progress;
    m.networkTyreJob = s.tyreJob;
    // Must follow the assignment of m.incident, which decides whether the medics are released or
    // placed.
    RestoreMedics(m, s.medics);
}

void PitCrew::ApplyCrew(const CrewFrame& frame) {
    if (frame.members.size() != members.size()) return;
    strikeCount = frame.strikes;
    for (size_t i = 0; i < members.size(); ++i) ApplyRecord(*members[i], frame.members[i]);
}

void PitCrew::RestoreMedics(Member& m, const std::optional<std::vector<float>>& values) {
    if (m.incident == Incident::OffDuty) {
        if (m.rescue != nullptr) {
            // The link is cut from both sides, so PoseMarshals sees a rescue without a patient and
            // shows its carriers idle.
            m.rescue->patient = nullptr;
            m.rescue->stretcherShown = false;
            m.rescue = nullptr;
        }
        return;
    }
    if (!values || values->size() != 9) return;
    Rescue* r = RescueFor(m, true);
    if (r == nullptr) return;
    const std::vector<float>& v = *values;
    r->front->feet = Vector3(v[0], v[1], v[2]);
    r->front->facing = Quaternion::Euler(0.0f, v[6], 0.0f);
    r->rear->feet = Vector3(v[3], v[4], v[5]);
    r->rear->facing = Quaternion::Euler(0.0f, v[7], 0.0f);
    // Clamped while still a float, since converting a value outside the range of int is undefined.
    // A value of 7.9 becomes 7 and then 2.
    r->stage = static_cast<int>(std::clamp(std::trunc(v[8]), 0.0f, 2.0f));
}

// Blends just the carriers' positions; their facing and stage stay as set by the applied frame.
void PitCrew::InterpolateMedics(Member& m, const std::optional<std::vector<float>>& a,
                                const std::optional<std::vector<float>>& b, float t) {
    if (!a || !b || a->size() != 9 || b->size() != 9 || m.rescue == nullptr) return;
    t = std::clamp(t, 0.0f, 1.0f);
    const std::vector<float>& x = *a;
    const std::vector<float>& y = *b;
    m.rescue->front->feet = Vector3::LerpUnclamped(Vector3(x[0], x[1], x[2]), Vector3(y[0], y[1], y[2]), t);
    m.rescue->rear->feet = Vector3::LerpUnclamped(Vector3(x[3], x[4], x[5]), Vector3(y[3], y[4], y[5]), t);
}

bool PitCrew::RenderNetworkCrew() {
    const CrewOnlineView* online = game != nullptr ? game->CrewOnline() : nullptr;
    if (online == nullptr || !online->Active() || online->IsHost()) return false;
    // True tells RenderCrew that the crew is handled here. Even with no frame received yet, a
    // client must not pose members from its own local state.
    if (networkFrames.empty()) return true;
    const double t = online->CrewRenderTime();
    const size_t n = networkFrames.size();
    size_t a = 0;
    size_t i = 1;
    while (i < n && t > networkFrames[i].time) a = i++;
    size_t b = a;
    float w = 1.0f;
    if (i < n) {
        b = i;
        const double span = networkFrames[b].time - networkFrames[a].time;
        w = static_cast<float>(std::clamp((t - networkFrames[a].time) / span, 0.0, 1.0));
    } else {
        a = b = n - 1;
    }
    const CrewFrame& A = networkFrames[a];
    const CrewFrame& B = networkFrames[b];
    // States and links cannot be blended, so they come from the earlier frame until the later one
    // is reached. The loop below then overwrites what can be.
    ApplyCrew(w >= 1.0f ? B : A);
    const std::vector<Vector3> cameras = game->CameraPositions();
    for (size_t k = 0; k < members.size(); ++k) {
        Member& m = *members[k];
        const OnlineCrewState& ra = A.members[k];
        const OnlineCrewState& rb = B.members[k];
        m.feet = Vector3::LerpUnclamped(PositionOf(ra), PositionOf(rb), w);
        // Takes the short way round. From 350 to 10 the difference is -340, which becomes 20, so
        // halfway gives 360 and not 180.
        float d = std::fmod(rb.yaw - ra.yaw, 360.0f);
        if (d < 0.0f) d += 360.0f;
        if (d > 180.0f) d -= 360.0f;
        m.facing = Quaternion::Euler(0.0f, ra.yaw + w * d, 0.0f);
        m.clock = ra.clock + w * (rb.clock - ra.clock);
        // Age restarts at 0 when a member is struck or lands, so blending it across two different
        // states would give a meaningless value.
        if (ra.state == rb.state) m.age = ra.age + w * (rb.age - ra.age);
        InterpolateMedics(m, ra.medics, rb.medics, w);
        if (m.incident != Incident::Working) {
            IncidentPose(m);
            continue;
        }
        m.visualPosition = Vector3::Zero();
        m.visualRotation = Quaternion::Identity();
        float nearest = std::numeric_limits<float>::infinity();
        for (const Vector3& c : cameras) nearest = std::min(nearest, (m.feet - c).SqrMagnitude());
        // Squared distances: members are shown within 160 m and posed in detail within 40 m. With
        // no camera the distance stays infinite and they are hidden.
        m.shown = nearest < 25600.0f;
        m.detailed = nearest < 1600.0f;
        if (m.detailed)
            Pose(m, ra.crouch + w * (rb.crouch - ra.crouch), ra.walk + w * (rb.walk - ra.walk),
                 m.networkProgress, m.networkTyreJob);
    }
    return true;
}

// Lets a former client run the crew itself from the newest frame. Without queued frames nothing
// changes.
void PitCrew::RestoreOnlineAuthority() {
    if (networkFrames.empty()) return;
    const CrewFrame newest = networkFrames.back();
    ApplyCrew(newest);
    const std::vector<RaceCar*> cars = Cars();
    for (size_t i = 0; i < members.size() && i < newest.members.size(); ++i) {
        Member& m = *members[i];
        // The record does not carry the car, so the first car of the member's team is linked.
        m.car = nullptr;
        for (const RaceCar* car : cars)
            if (car->teamId == m.team) {
                m.car = car;
                break;
            }
        // Rebuilds the path from the sent anchor and yaw with the same steps as Walk, so the
        // received along value still marks the same spot on it. If the sender had no route, none
        // is built.
        Vector3 local = Quaternion::Inverse(m.carRotation) * (m.standby - m.carAnchor);
        local.y = 0.0f;
        m.routeReady =
            newest.members[i].route && m.path.Build(local, PitCrewRoute::Work(m.role),
                                                    PitCrewRoute::HalfWidth, PitCrewRoute::HalfLength);
    }
    networkFrames.clear();
}

// With the queue empty, the next finite time is accepted even if it is lower than before, and that
// frame plays no cry.
void PitCrew::ResetNetwork() {
    networkFrames.clear();
    heardStrikes = 0;
}

}  // namespace KagiroRacing
