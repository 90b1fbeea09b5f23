#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ai/pit_traffic.h"
#include "crew/crew_session.h"
#include "crew/online_crew_state.h"
#include "crew/pit_crew_route.h"
#include "engine/core/component.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"
#include "track/track_projection.h"

namespace KagiroRacing {

class Circuit;
class RaceCar;
class CrewVisuals;

// The people of the pit lane: per team six crew who service the team's car in its box, a marshal with a
// red stop flag and a two-person medical team with a stretcher and a medical room behind the team's gate.
// Every person's state (feet, facing, incident, routes, pose) lives in plain fields that the race step
// reads; the scene mirrors them for drawing (CrewVisuals), so the rules run without any scene. Main
// thread only.
class PitCrew : public engine::Component, public PitTraffic {
public:
    static constexpr float ApproachSpeed = 6.7f;
    static constexpr float RetreatSpeed = 8.7f;
    static constexpr int Teams = 8;
    static constexpr int Roles = 6;
    // A walker that has waited this long stops giving way to other people.
    static constexpr float WalkGiveUpSeconds = 20.0f;

    enum class Incident : int32_t {
        Working = 0,
        Flying = 1,
        Waiting = 2,
        Helping = 3,
        Escorted = 4,
        OffDuty = 5,
        Returning = 6
    };

    // One limb part placed between two points: midpoint, the y axis turned onto the limb, its length.
    struct LimbPose {
        engine::Vector3 position;
        engine::Quaternion rotation;
        float length = 1.0f;
    };

    // The local pose of a body under its "Detailed articulated model", as the pose code sets it.
    struct BodyPose {
        engine::Vector3 hips, body, head;
        engine::Quaternion bodyRotation, headRotation;
        LimbPose leftUpper, leftLower, rightUpper, rightLower;
        LimbPose leftThigh, leftShin, rightThigh, rightShin;
        engine::Vector3 leftHand, rightHand, leftFoot, rightFoot;
        engine::Quaternion leftHandRotation, rightHandRotation;
        bool toolShown = false;
        bool wheelShown = false;
        float wheelRoll = 0.0f;
    };

    struct Rescue;

    // One person: a crew member, a marshal or a medic.
    class Member {
    public:
        Member();

        // The person's root: feet point and facing.
        std::string name;
        engine::Vector3 feet;
        engine::Quaternion facing;
        // Drawing state: root shown, full body (else the silhouette), the full body's local pose.
        bool shown = true;
        bool detailed = true;
        engine::Vector3 visualPosition;
        engine::Quaternion visualRotation;
        BodyPose pose;

        float networkWalk = 0.0f;
        float networkProgress = 0.0f;
        bool networkTyreJob = false;
        Incident incident = Incident::Working;
        float age = 0.0f;
        float ground = 0.0f;
        engine::Vector3 velocity;
        Member* helper = nullptr;
        Member* patient = nullptr;
        Rescue* rescue = nullptr;
        PitWalkRoute walkRoute;
        engine::Vector3 walkGoal;
        bool walkPlanned = false;
        float walkProgress = 0.0f;
        float walkRetry = 0.0f;
        // Seconds the walker has waited without a step.
        float walkStuck = 0.0f;
        // The last walk that found the walker at its end point: nothing to do while it stands there.
        bool resting = false;
        // The arguments of the last pose, to skip a pose that would come out the same.
        std::array<float, 4> posedWith{-1.0f, -1.0f, -1.0f, -1.0f};
        engine::Vector3 restFeet, restTarget;
        float restExtra = 0.0f;
        PitCrewRoute path;
        bool routeReady = false;
        // Seconds the pit-stop walk has been held up by people in a row.
        float routeStuck = 0.0f;
        // The person's feet moved in its last step.
        bool walking = false;
        bool wasDetailed = false;
        float along = 0.0f;
        int team = 0;
        int role = 0;
        float clock = 0.0f;
        float blend = 0.0f;
        float crouch = 0.0f;
        engine::Vector3 carAnchor;
        engine::Quaternion carRotation;
        engine::Vector3 standby;
        engine::Quaternion rotation;
        const RaceCar* car = nullptr;
        // Index in members; -1 for marshals and medics.
        int index = -1;
    };

    // The medical team of one team.
    struct Rescue {
        std::unique_ptr<Member> front;
        std::unique_ptr<Member> rear;
        Member* patient = nullptr;
        bool stretcherShown = false;
        engine::Vector3 stretcherPosition;
        engine::Quaternion stretcherRotation;
        int stage = 0;
        bool pickupReady = false;
        engine::Vector3 pickupAt;
        engine::Quaternion pickup;
    };

    // The permanent marshal of one team and its flag (local to the person's full body).
    struct Marshal {
        std::unique_ptr<Member> person;
        engine::Vector3 flagPosition;
        engine::Quaternion flagRotation;
        float reaction = 0.0f;
        float raise = 0.0f;
        // The walk and flag height of the last pose.
        float posedWalk = -2.0f;
        float posedRaise = -1.0f;
    };

    // One received crew frame of an online client.
    struct CrewFrame {
        double time = 0.0;
        std::vector<OnlineCrewState> members;
        int strikes = 0;
    };

    PitCrew();
    ~PitCrew() override;

    CrewSession* game = nullptr;
    std::vector<std::unique_ptr<Member>> members;
    const Circuit* circuit = nullptr;
    bool built = false;
    // Raised by every rebuild.
    int buildCount = 0;
    std::array<const RaceCar*, Teams> serviceCars{};
    CrewVoice* voice = nullptr;
    std::vector<CrewFrame> networkFrames;
    int heardStrikes = 0;
    std::map<int, std::unique_ptr<Rescue>> medicalTeams;
    std::map<int, Marshal> marshals;
    std::set<int> clinics;
    bool rootShown = true;
    bool audioWasPaused = false;
    // When set, it is told how long each frame's drawing of the crew took, in milliseconds.
    std::function<void(double)> DrawTimed;

    // Component callbacks: the drawing is made on the object; the after-frame pass runs at 500.
    void Awake() override;
    void LateUpdate() override;
    void OnDestroy() override;

    // Roster.
    void EnsureReady();
    int Count() const { return static_cast<int>(members.size()); }
    engine::Vector3 MemberPosition(int i) const;
    std::string MemberState(int i) const;
    // Puts member i at a position; false (logged) for an index outside the roster.
    bool PlaceForReview(int i, engine::Vector3 position);
    int UniqueMeshes() const;
    int ReadyWorkers() const;
    int BodyOverlaps() const;
    static const char* IncidentName(Incident incident);

    // Counters.
    int StrikeCount() const { return strikeCount; }
    int EscortedCount() const { return escortedCount; }
    int ScreamCount() const { return screamCount; }
    float HighestFlight() const { return highestFlight; }
    int VisibleMarshals() const { return visibleMarshals; }
    int FlyingCount() const;
    int AssistedCount() const;
    int StretcherCount() const;
    bool ScreamPlaying() const { return voice != nullptr && voice->Playing(); }

    // Pose.
    static void Pose(Member& m, float crouch, float walk, float action, bool tyreJob);
    static engine::Vector3 Elbow(engine::Vector3 a, engine::Vector3 b, float upper, float lower,
                                 engine::Vector3 bend);
    static void Segment(LimbPose& limb, engine::Vector3 a, engine::Vector3 b);
    static void SupportArm(Member& m, bool right, engine::Vector3 hand);
    // Grey value of the suit fabric at row i, column j.
    static float FabricValue(int i, int j);
    // The level of detail of a working member at distance d: 0 hidden, 1 silhouette, 2 full body.
    static int DetailLevel(float d, bool wasDetailed, float along);

    // The fixed step's walks: every working member's pit-stop walk and turn, the marshals' moves
    // (the end of the contact step). A client mirroring a host has none.
    void StepWalks(float dt);
    // The after-frame pass: posing and level of detail.
    void RenderCrew(float dt);

    // AI limits.
    void PrepareTraffic(const std::vector<RaceCar*>& cars);
    void PrepareTraffic();
    float SafeAICrewSpeed(const RaceCar& car) const override;
    engine::Vector3 ClearAIMove(const RaceCar& car, engine::Vector3 move) const override;

    // The contact step.
    void SimulateContacts(float dt);

    // Rescue.
    Rescue* RescueFor(Member& m, bool authoritativeSnapshot);
    void RescueStep(Member& m, float dt);
    engine::Vector3 RescueTarget(const Member& m, const Rescue& r) const;
    bool PickupFormation(Member& m, Rescue& rescue, engine::Quaternion preferred);
    void SeparateAll(Member& m, float extra);
    engine::Vector3 ClinicDoor(const Member& m) const;

    // Walking.
    bool MoveSafe(Member& m, engine::Vector3 target, float speed, float dt, const Member* partner,
                  float extra);
    bool ClearPeople(const Member& m, const Member* partner, engine::Vector3 from,
                     engine::Vector3 next) const;

    // Online mirroring.
    bool NetworkActive() const;
    std::vector<OnlineCrewState> CaptureOnline();
    std::optional<std::vector<float>> MedicalSnapshot(const Member& m) const;
    // Takes a received frame; false (logged) when it is dropped.
    bool ReceiveOnline(const std::vector<OnlineCrewState>* states, double time, int strikes);
    bool RenderNetworkCrew();
    void ApplyCrew(const CrewFrame& frame);
    void RestoreMedics(Member& m, const std::optional<std::vector<float>>& values);
    void InterpolateMedics(Member& m, const std::optional<std::vector<float>>& a,
                           const std::optional<std::vector<float>>& b, float t);
    void RestoreOnlineAuthority();
    void ResetNetwork();
    // Whether a received record may be applied: a known state and finite numbers.
    static bool ValidRecord(const OnlineCrewState& s);

    // Empties the walking planner's projection cache.
    void ForgetProjections() { projections.clear(); }
    // Every person: members, then marshals, then medics.
    std::vector<Member*> People() const;
    // The scream heard from a point.
    void Cry(engine::Vector3 at);
    // Loudness of a voice at a distance (the crash sounds' law).
    static float DistanceGain(float metres);

private:
    friend class CrewVisuals;

    void Rebuild();
    std::unique_ptr<Member> BuildPerson(int team, int role, const std::string& name);
    void InitializeMedicalPosts();
    void Clear();
    void ClearRescue();
    // What a member's team car asks of it: the car in the box, choosing tyres, a job and its progress.
    struct Service {
        const RaceCar* car = nullptr;
        bool choosing = false;
        bool job = false;
        bool approach = false;
        float progress = 0.0f;
    };
    Service ServiceOf(const Member& m) const;
    void Walk(Member& m, const std::vector<RaceCar*>& cars, float dt);
    void PoseMember(Member& m, float dt, const std::vector<engine::Vector3>& cameras);
    void StepMarshals(const std::vector<RaceCar*>& cars, float dt);
    void PoseMarshals();
    void IncidentPose(Member& m);
    void RescuePose(Member& m);
    void UpdateIncidentAudio();
    void Hit(Member& m, RaceCar& car, engine::Vector3 normal, float impact);
    void FlightStep(Member& m, float dt);
    void ShowIdle(Member& m);
    TrackProjection ProjectFull(engine::Vector3 p) const;
    float NearestCamera(engine::Vector3 feet, const std::vector<engine::Vector3>& cameras) const;
    std::vector<RaceCar*> Cars() const;
    void ApplyRecord(Member& m, const OnlineCrewState& s);

    int strikeCount = 0;
    int escortedCount = 0;
    int screamCount = 0;
    float highestFlight = 0.0f;
    int visibleMarshals = 0;
    // Centre-line projections of the walking planner's points, by exact point; kept for one build.
    struct PointHash {
        size_t operator()(const engine::Vector3& p) const;
    };
    struct PointEqual {
        bool operator()(const engine::Vector3& a, const engine::Vector3& b) const;
    };
    std::unordered_map<engine::Vector3, TrackProjection, PointHash, PointEqual> projections;
    const TrackProjection& CachedProjection(engine::Vector3 p);
    uint64_t builtCircuitGeneration = 0;
    uint64_t builtGridGeneration = 0;
    std::unique_ptr<CrewVisuals> visuals;
};

}  // namespace KagiroRacing
