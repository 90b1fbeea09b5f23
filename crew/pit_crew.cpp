/*
 * Builds the pit lane's people, keeps them matched to the loaded circuit and grid, answers queries
 * about them and computes body poses from a few animation values. EnsureReady compares the circuit
 * and the generation numbers with those of the last build; on a change, Rebuild clears everything,
 * creates the crew in team-then-role order and then adds the marshals, which depend on that order.
 * Pose turns its inputs into joints, using Elbow for knees and elbows and Segment for limb parts.
 * Each frame RenderCrew runs before the visuals mirror the result.
 */
#include "crew/pit_crew.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "crew/crew_projection.h"
#include "crew/pit_crew_visuals.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/math/mathf.h"
#include "race/race_car.h"
#include "race/race_setup.h"
#include "track/circuit.h"
#include "track/pit_lane.h"

namespace KagiroRacing {

using engine::Log;
using engine::Quaternion;
using engine::Vector3;

namespace {

// Offsets along the lane from the team's box, indexed by role. Roles 0, 1 and 4 wait on the
// positive side and 2, 3 and 5 on the negative, with neighbours 0.9 apart.
constexpr float StandbyOffset[PitCrew::Roles] = {10.0f, 10.9f, -10.0f, -10.9f, 11.8f, -11.8f};
const Vector3 Lift(0.0f, 0.09f, 0.0f);

float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

PitCrew::Member::Member() = default;

PitCrew::PitCrew() {
    SetExecutionPriority(500);
    networkFrames.reserve(9);
}

// Defined here because the header only declares CrewVisuals, and the unique_ptr needs the full
// type to delete it.
PitCrew::~PitCrew() = default;

void PitCrew::Awake() {
    visuals = std::make_unique<CrewVisuals>(*this, Object());
    voice = visuals->Voice();
}

void PitCrew::LateUpdate() {
    const auto begin = std::chrono::steady_clock::now();
    RenderCrew(engine::Time::DeltaTime());
    if (visuals) visuals->Mirror();
    if (DrawTimed)
        DrawTimed(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
}

void PitCrew::OnDestroy() {
    // The scene takes the crew's objects with the component's own object; only the rest is freed here.
    visuals.reset();
    // The pointer came from the visuals object just destroyed, so it is dropped before Clear,
    // which in turn skips the visuals because they are already null.
    voice = nullptr;
    Clear();
}

std::vector<RaceCar*> PitCrew::Cars() const {
    return game != nullptr ? game->CarList() : std::vector<RaceCar*>{};
}

TrackProjection PitCrew::ProjectFull(Vector3 p) const {
    // Dereferences circuit, so a build must have set it first.
    return CrewProjection::Of(*circuit).Project(p);
}

// Gives 1 at the source, 0.5 at 22 metres and 0.2 at 44, without ever reaching zero.
float PitCrew::DistanceGain(float metres) {
    const float r = metres / 22.0f;
    return 1.0f / (1.0f + r * r);
}

// Roster.

void PitCrew::EnsureReady() {
    if (game == nullptr) return;
    const Circuit* track = game->LoadedCircuit();
    if (track == nullptr) return;
    const bool gridEmpty = game->CarList().empty();
    // While the car list is empty, a changed grid generation alone does not cause a rebuild; a
    // changed circuit still does.
    if (built && circuit == track && builtCircuitGeneration == game->CircuitGeneration() &&
        (gridEmpty || builtGridGeneration == game->GridGeneration()))
        return;
    Rebuild();
    strikeCount = escortedCount = screamCount = 0;
    highestFlight = 0.0f;
    // Stored after the rebuild, so the next call with the same generations returns early.
    builtCircuitGeneration = game->CircuitGeneration();
    builtGridGeneration = game->GridGeneration();
    if (voice != nullptr) voice->Stop();
}

std::unique_ptr<PitCrew::Member> PitCrew::BuildPerson(int team, int role, const std::string& name) {
    auto m = std::make_unique<Member>();
    m->team = team;
    m->role = role;
    m->name = name;
    m->detailed = true;
    return m;
}

void PitCrew::Rebuild() {
    // EnsureReady has already checked that the game and its circuit exist; this method
    // dereferences both without a test.
    Clear();
    circuit = game->LoadedCircuit();
    built = true;
    buildCount++;
    const PitLane& pit = circuit->Pit();
    for (int t = 0; t < Teams; ++t) {
        const float box = pit.BoxDistance(t);
        for (int r = 0; r < Roles; ++r) {
            auto m = BuildPerson(t, r, RaceSetup::Teams[t] + " technician " + std::to_string(r + 1));
            m->rotation = circuit->Rotation(box);
            m->standby = circuit->Point(box + StandbyOffset[r], pit.OuterLimit() + 0.3f) + Lift;
            m->feet = m->standby;
            // A quarter turn from the lane's direction makes the waiting crew face across it,
            // while marshals keep the lane's own rotation.
            m->facing = m->rotation * Quaternion::Euler(0.0f, -90.0f, 0.0f);
            Pose(*m, 0.0f, 0.0f, 0.0f, false);
            // Taken before the push, so the size equals the slot this person is about to occupy.
            m->index = static_cast<int>(members.size());
            members.push_back(std::move(m));
        }
    }
    InitializeMedicalPosts();
}

void PitCrew::InitializeMedicalPosts() {
    const PitLane& pit = circuit->Pit();
    for (int t = 0; t < Teams; ++t) {
        // Relies on Rebuild having filled all teams: team 2 starts at 2 * 6 = 12.
        Member& first = *members[static_cast<size_t>(t) * Roles];
        // The link is cut at both ends, so neither the medical team nor the member still refers to
        // the other.
        if (Rescue* r = RescueFor(first, false)) r->patient = nullptr;
        first.rescue = nullptr;
        Marshal marshal;
        marshal.person = BuildPerson(t, 0, "Permanent pit marshal / team " + std::to_string(t));
        Member& p = *marshal.person;
        const float box = pit.BoxDistance(t);
        p.rotation = circuit->Rotation(box);
        p.standby = circuit->Point(box + 8.0f, pit.OuterLimit() - 0.65f) + Lift;
        p.feet = p.standby;
        p.facing = p.rotation;
        Pose(p, 0.0f, 0.0f, 0.0f, false);
        marshals[t] = std::move(marshal);
    }
}

void PitCrew::Clear() {
    members.clear();
    ResetNetwork();
    ClearRescue();
    serviceCars.fill(nullptr);
    projections.clear();
    // The circuit pointer keeps its old value; this flag is what makes the next EnsureReady
    // rebuild.
    built = false;
    if (visuals) visuals->Clear();
}

void PitCrew::ClearRescue() {
    marshals.clear();
    clinics.clear();
    medicalTeams.clear();
    visibleMarshals = 0;
}

const char* PitCrew::IncidentName(Incident incident) {
    switch (incident) {
        case Incident::Working:
            return "Working";
        case Incident::Flying:
            return "Flying";
        case Incident::Waiting:
            return "Waiting";
        case Incident::Helping:
            return "Helping";
        case Incident::Escorted:
            return "Escorted";
        case Incident::OffDuty:
            return "OffDuty";
        case Incident::Returning:
            return "Returning";
    }
    return "Working";
}

Vector3 PitCrew::MemberPosition(int i) const {
    if (members.empty()) {
        Log::Warning("PitCrew::MemberPosition(" + std::to_string(i) + "): the crew is not built");
        return Vector3::Zero();
    }
    // An index outside the roster is clamped: -1 gives the first person and Count() the last.
    return members[std::clamp(i, 0, Count() - 1)]->feet;
}

std::string PitCrew::MemberState(int i) const {
    if (members.empty()) {
        Log::Warning("PitCrew::MemberState(" + std::to_string(i) + "): the crew is not built");
        return "";
    }
    return IncidentName(members[std::clamp(i, 0, Count() - 1)]->incident);
}

bool PitCrew::PlaceForReview(int i, Vector3 position) {
    // Runs before the range check because it may replace the roster that the index refers to.
    EnsureReady();
    if (i < 0 || i >= Count()) {
        Log::Warning("PitCrew::PlaceForReview: no member " + std::to_string(i) + " of " +
                     std::to_string(Count()));
        return false;
    }
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
        Log::Warning("PitCrew::PlaceForReview: the position of member " + std::to_string(i) +
                     " is not finite");
        return false;
    }
    members[i]->feet = position;
    // The stored route was made for the previous position, so it no longer counts as ready.
    members[i]->routeReady = false;
    return true;
}

int PitCrew::UniqueMeshes() const {
    return visuals ? visuals->UniqueMeshes() : 0;
}

int PitCrew::ReadyWorkers() const {
    int n = 0;
    for (const auto& m : members) n += m->blend > 0.99f ? 1 : 0;
    return n;
}

// Counts pairs of person and car, so someone inside two footprints adds 2. Each car's inverse
// rotation is computed once and reused for the whole crew.
int PitCrew::BodyOverlaps() const {
    int n = 0;
    if (game == nullptr) return 0;
    struct Drawn {
        Vector3 position;
        Quaternion inverse;
    };
    std::vector<Drawn> drawn;
    for (const RaceCar* car : Cars()) {
        Drawn d;
        Quaternion rotation;
        game->DrawnPose(*car, d.position, rotation);
        d.inverse = Quaternion::Inverse(rotation);
        drawn.push_back(d);
    }
    for (const auto& m : members) {
        if (m->incident == Incident::OffDuty) continue;
        for (const Drawn& d : drawn) {
            const Vector3 offset = m->feet - d.position;
            // Farther than the footprint's corner: outside it.
            if (std::fabs(offset.y) > 2.0f || offset.x * offset.x + offset.z * offset.z > 16.0f) continue;
            const Vector3 local = d.inverse * offset;
            if (PitCrewRoute::Blocked(local, local, 1.5f, 3.1f)) n++;
        }
    }
    return n;
}

int PitCrew::FlyingCount() const {
    return static_cast<int>(std::count_if(members.begin(), members.end(),
                                          [](const auto& m) { return m->incident == Incident::Flying; }));
}

int PitCrew::AssistedCount() const {
    return static_cast<int>(std::count_if(members.begin(), members.end(),
                                          [](const auto& m) { return m->incident == Incident::Escorted; }));
}

int PitCrew::StretcherCount() const {
    int n = 0;
    for (const auto& m : members) n += m->rescue != nullptr && m->rescue->stretcherShown ? 1 : 0;
    return n;
}

// The pointers remain owned by the roster and dangle after Clear, so the list must not be kept
// across a rebuild. Both maps iterate in ascending team number.
std::vector<PitCrew::Member*> PitCrew::People() const {
    std::vector<Member*> people;
    for (const auto& m : members) people.push_back(m.get());
    for (const auto& [team, marshal] : marshals) people.push_back(marshal.person.get());
    for (const auto& [team, rescue] : medicalTeams) {
        people.push_back(rescue->front.get());
        people.push_back(rescue->rear.get());
    }
    return people;
}

// Pose.

Vector3 PitCrew::Elbow(Vector3 a, Vector3 b, float upper, float lower, Vector3 bend) {
    // Law of cosines: x is how far along the line from a to b the joint lies, y how far it stands
    // off. Two parts of 0.43 spanning 0.6 give x = 0.3 and y = 0.308.
    const Vector3 d = b - a;
    float length = d.Magnitude();
    const Vector3 n = length > 1e-5f ? d / length : Vector3::Zero();
    Vector3 p = bend;
    // Removing the part of bend that runs along the limb leaves a direction at right angles to it,
    // so the joint keeps its distance from a.
    if (n != Vector3::Zero()) p = bend - n * Vector3::Dot(bend, n);
    const float pl = p.Magnitude();
    p = pl > 1e-5f ? p / pl : Vector3::Zero();
    // The lower bound prevents a division by zero and the upper one keeps the joint slightly bent.
    // A target 1.0 away from two 0.43 parts is solved as 0.859; Segment then stretches the second
    // part to meet it.
    length = std::clamp(length, 0.001f, upper + lower - 0.001f);
    const float x = (upper * upper - lower * lower + length * length) / (2.0f * length);
    const float y = std::sqrt(std::max(0.0f, upper * upper - x * x));
    return a + n * x + p * y;
}

void PitCrew::Segment(LimbPose& limb, Vector3 a, Vector3 b) {
    limb.position = (a + b) * 0.5f;
    limb.rotation = Quaternion::FromToRotation(Vector3::Up(), b - a);
    limb.length = (b - a).Magnitude();
}

void PitCrew::Pose(Member& m, float crouch, float walk, float action, bool tyreJob) {
    BodyPose& p = m.pose;
    // Just the hands use the clamped value; hips, torso and legs follow the raw crouch. A crouch
    // of 1 lowers the hips from 0.91 to 0.57.
    const float c = Clamp01(crouch);
    const float h = 0.91f - 0.34f * crouch;
    p.hips = Vector3(0.0f, h, 0.0f);
    p.body = Vector3(0.0f, h + 0.3f, 0.1f * crouch);
    p.bodyRotation = Quaternion::Euler(24.0f * crouch, 0.0f, 0.0f);
    p.head = Vector3(0.0f, h + 0.72f, 0.25f * crouch);
    p.headRotation = Quaternion::Euler(12.0f * crouch, 0.0f, 0.0f);
    for (int side = 0; side < 2; ++side) {
        const float u = side == 0 ? -1.0f : 1.0f;
        const float kneel = side == 0 ? -0.19f : 0.18f;
        const Vector3 hip(0.11f * u, h, 0.0f);
        // With walk = 1 the left foot goes back 0.14 and the right one forward, while the hands
        // swing the opposite way. Crouching adds a staggered stance, left foot behind.
        const Vector3 foot(0.145f * u, 0.075f, 0.14f * u * walk + kneel * crouch);
        const Vector3 knee = Elbow(hip, foot, 0.43f, 0.43f, Vector3(0.0f, 0.0f, 1.0f));
        Segment(side == 0 ? p.leftThigh : p.rightThigh, hip, knee);
        Segment(side == 0 ? p.leftShin : p.rightShin, knee, foot);
        (side == 0 ? p.leftFoot : p.rightFoot) = foot;

        const Vector3 shoulder(0.24f * u, h + 0.45f, 0.02f);
        // Blends from a hanging hand at c = 0 to a working one at c = 1, where the walk terms
        // cancel and a small shake driven by action remains.
        const Vector3 hand(
            0.28f * u + c * (0.14f * u - 0.28f * u), h + 0.03f - 0.12f * c,
            -0.1f * u * walk + c * (0.52f + 0.012f * std::sin(68.0f * action) + 0.1f * u * walk));
        const Vector3 elbow = Elbow(shoulder, hand, 0.3f, 0.29f, Vector3(u, 0.05f, -0.3f));
        Segment(side == 0 ? p.leftUpper : p.rightUpper, shoulder, elbow);
        Segment(side == 0 ? p.leftLower : p.rightLower, elbow, hand);
        (side == 0 ? p.leftHand : p.rightHand) = hand;
        (side == 0 ? p.leftHandRotation : p.rightHandRotation) = Quaternion::Euler(85.0f * c, 0.0f, 0.0f);
    }
    m.posedWith = {crouch, walk, action, tyreJob ? 1.0f : 0.0f};
    p.toolShown = crouch > 0.35f;
    // Only roles 0 to 3 carry a wheel, in the middle part of the action. A crouch of 0.4 shows the
    // tool but not yet the wheel.
    p.wheelShown = tyreJob && m.role >= 0 && m.role < 4 && action > 0.28f && action < 0.73f && crouch > 0.5f;
    p.wheelRoll = 280.0f * action;
}

void PitCrew::SupportArm(Member& m, bool right, Vector3 hand) {
    const float s = right ? 1.0f : -1.0f;
    // The fixed height suits a nearly upright body: Pose puts the shoulder at 1.36 when standing
    // and at 1.3 near a crouch of 0.18.
    const Vector3 shoulder(0.24f * s, 1.3f, 0.02f);
    const Vector3 elbow = Elbow(shoulder, hand, 0.3f, 0.29f, Vector3(s, 0.05f, -0.3f));
    BodyPose& p = m.pose;
    // The arm no longer matches the recorded arguments, so an impossible crouch is stored to keep
    // a later comparison from skipping the full pose.
    m.posedWith[0] = -1.0f;
    Segment(right ? p.rightUpper : p.leftUpper, shoulder, elbow);
    Segment(right ? p.rightLower : p.leftLower, elbow, hand);
    (right ? p.rightHand : p.leftHand) = hand;
}

float PitCrew::FabricValue(int i, int j) {
    // Integer halving makes checks of 2 by 2: rows 0 and 1 give 0.94 in columns 0 and 1, then 0.83
    // in columns 2 and 3. The sine shifts this by at most 0.035.
    const float base = ((i / 2 + j / 2) % 2 == 0) ? 0.94f : 0.83f;
    return base + 0.035f * std::sin(0.43f * static_cast<float>(i) + 0.77f * static_cast<float>(j));
}

int PitCrew::DetailLevel(float d, bool wasDetailed, float along) {
    // The negated test also hides a person whose distance is NaN.
    if (!(d < 160.0f)) return 0;
    // The gap between 20 and 26 stops flicker at the border: at 23 a full body stays full and a
    // silhouette stays a silhouette.
    if (d < 20.0f || (wasDetailed && d < 26.0f) || (along > 0.0f && d < 40.0f)) return 2;
    return 1;
}

float PitCrew::NearestCamera(Vector3 feet, const std::vector<Vector3>& cameras) const {
    // Without cameras the result stays infinite, which DetailLevel treats as hidden.
    float best = std::numeric_limits<float>::infinity();
    for (const Vector3& c : cameras) best = std::min(best, Vector3::Distance(feet, c));
    return best;
}

}  // namespace KagiroRacing
