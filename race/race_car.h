#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "race/ai_tier.h"
#include "race/car_pilot.h"
#include "engine/math/color.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"
#include "race/collision_feedback.h"
#include "race/contact_response.h"
#include "race/crush_state.h"
#include "race/damage_state.h"
#include "race/ers_controller.h"
#include "race/lap_progress.h"
#include "race/online_car_state.h"
#include "race/pit_stop.h"
#include "race/race_timeline.h"
#include "race/tyre_kind.h"
#include "race/tyre_set.h"
#include "track/track_projection.h"
#include "world/contact_body.h"
#include "world/solid_box.h"

namespace KagiroRacing {

class Circuit;
class RaceContext;
class BreakableBarriers;

// What the car's last step did, recorded for whoever follows the car after it (drawing, sound).
struct CarStepRecord {
    enum class Ending { Driven, Coasting, Held, PitRoute };
    Ending ending = Ending::Held;
    // Retired when the step began.
    bool startedRetired = false;
    // Put back on the circuit during the step.
    bool recovered = false;
    // The speed when the motion began.
    float startSpeed = 0.0f;
    // The body's rotation when the step began (or where a recovery put it).
    engine::Quaternion startRotation;
};

// One car of a race: its motion on the circuit, the driver's inputs, its race state and the parts it
// owns. Owned parts live as long as the car and are reset in place. It reads the race's circuit, world
// and weather through its race context. Main thread only.
class RaceCar {
public:
    static constexpr float CollisionRestitution = 0.08f;

    RaceCar(RaceContext& context, int number, int selectedTeam);
    ~RaceCar();
    RaceCar(const RaceCar&) = delete;
    RaceCar& operator=(const RaceCar&) = delete;

    // Fields in declaration order.
    float Mass = 800.0f;
    engine::Vector3 driftVelocity;
    ContactResponse contactResponse;
    float crewPenaltyRemaining = 0.0f;
    float LastCrewPenalty = 0.0f;
    int CrewStrikes = 0;
    CrushState crush;
    float ImpactHeight = 0.0f;
    float VerticalSpeed = 0.0f;
    float impactPitch = 0.0f;
    float impactRoll = 0.0f;
    float pitchSpeed = 0.0f;
    float rollSpeed = 0.0f;
    ERSController onlineERS;
    std::string networkId;
    std::string networkGap;
    int networkRank = 0;
    int networkFinishOrder = 0;
    int networkRetireOrder = 0;
    int networkInputAck = 0;
    int remoteImpacts = 0;
    RaceContext* race;
    const Circuit* track;
    int id;
    int teamId;
    std::string team;
    engine::Color color;
    engine::Color accent;
    int GridSlot = 0;
    engine::Vector3 position;
    float yaw = 0.0f;
    float speed = 0.0f;
    float steer = 0.0f;
    float throttle = 0.0f;
    float brake = 0.0f;
    float distance = 0.0f;
    float lateral = 0.0f;
    float finishTime = -1.0f;
    double finishSeconds = -1.0;
    int finalRank = 0;
    int index = 0;
    bool automatic;
    AITier aiTier = AITier::None;
    float aiPace = 1.0f;
    float aiLane = 0.0f;
    LapProgress progress;
    TyreSet tyres;
    PitStop pit;
    bool reverseHeld = false;
    bool inPitLane = false;
    RaceTimeline timeline;
    CollisionFeedback collisions;
    bool aiPhysics = false;
    float aiPerformance = 1.0f;
    DamageState damage;
    // The AI's parts of this car (planner, pit visits, pace), when an AI may drive it.
    std::unique_ptr<CarPilot> pilot;
    bool wallContact = false;
    std::set<int> touching;
    float ersMultiplier = 1.0f;
    float MaxObservedSpeed = 0.0f;
    int wallHits = 0;
    int resets = 0;
    float stuck = 0.0f;
    bool retired = false;
    float retiredAt = -1.0f;
    float retirementDistance = 0.0f;
    float surfaceMultiplier = 1.0f;
    int lostWheels = 0;
    engine::Vector3 previousPosition;
    engine::Vector3 motionStart;
    float motionTime = std::numeric_limits<float>::quiet_NaN();
    float lastRailTouch = -10.0f;
    float railScrapePower = 0.0f;
    float railSlideSpeed = 0.0f;
    engine::Vector3 lastRailNormal;
    // The direction of the impact that retired the car.
    engine::Vector3 retireDirection;
    CarStepRecord lastStep;

    // A scripted route (an AI pit visit) carries the car: onto its start, then one move a step, turned
    // to the route's heading, at the route's speed, in the pit lane on the plain surface.
    void StartRoute(engine::Vector3 at);
    void MoveOnRoute(engine::Vector3 move, float heading, float routeSpeed, float time);

    // Lifecycle.
    void Reset(int raceLaps, TyreKind initialTyre, int gridSlot);
    // Puts the car back on the circuit; false when it may not be moved now.
    bool Recover();
    // The car stands where it is: no motion since the step began.
    void ClearMotion();

    // Derived values.
    engine::Vector3 Forward() const;
    engine::Vector3 Velocity() const;
    engine::Vector3 ContactVelocity() const;
    float GroundSpeed() const { return Velocity().Magnitude(); }
    void SetVelocity(engine::Vector3 v);
    bool OffRoad() const;
    bool Done() const { return retired || progress.finished; }
    float ClassificationDistance() const;
    float BasePerformanceIndex() const;
    float PerformanceIndex() const { return BasePerformanceIndex() * ersMultiplier; }
    float DisplayIndex() const { return BasePerformanceIndex() * ersMultiplier * surfaceMultiplier; }
    float EffectiveMaxSpeed() const;
    float MotionScale() const { return aiPhysics ? aiPerformance : 1.0f; }
    float BrakingForce() const;
    float SteeringLimit() const;
    bool eliteAI() const { return aiTier == AITier::SuperProfessional; }
    float DrivingGrip(float v) const;
    // The car as the world sees it for contacts, at its current position.
    ContactBody Body() const;
    // Its collision box if it stood at a position.
    SolidBox Box(engine::Vector3 at) const;

    // The step.
    void Tick(float dt, float time, double exactTime, bool deferProgress);
    void UpdateProgress(double exactTime);
    void RefreshProjection();
    // The circuit's projection of the position about the current sample (34 samples each way).
    TrackProjection ProjectHere();
    void ApplySurface();
    void StepSuspension(float dt);
    bool Airborne() const { return ImpactHeight > 0.025f || VerticalSpeed > 0.35f; }

    // Contacts.
    void AdvanceContact(float dt);
    // The guardrails, then the world solids, against the car's new position.
    bool ResolveRails(float time, float dt);
    bool ResolveSolids(engine::Vector3 from, engine::Vector3& normal);
    void WallImpulse(engine::Vector3 normal, float time, bool fresh);
    static void Collide(const std::vector<RaceCar*>& cars, float time);
    void TouchRail(engine::Vector3 normal, float closing, float time);
    void SetRailScrape(float slideSpeed, float frictionWork, float dt);
    float RailScrapeGain(float time) const;
    float RailScrapePitch() const;
    float AddRailLift(engine::Vector3 normal, float delta, float work, float closing, float dent, float time);

    // Impacts.
    bool ReceiveImpact(float relativeSpeed, engine::Vector3 contactDirection, float time);

    // Crew contacts.
    void PenalizeCrewContact(float impact);
    bool StepCrewPenalty(float dt);
    bool CrewControlsLocked() const { return crewPenaltyRemaining > 0.0f; }

    // Pose and online state.
    engine::Quaternion BodyRotation() const { return BodyRotation(yaw); }
    // The body's rotation at the car's place on the circuit, turned to a heading.
    engine::Quaternion BodyRotation(float heading) const;
    OnlineCarState CaptureOnline() const;
    void ApplyOnline(const OnlineCarState& s);
    void RestorePrediction(const OnlineCarState& s);

    // The pilot's controls for the step: released while the car is done, held in its box or by the
    // crew, or has no pilot.
    CarInput AI(const std::vector<RaceCar*>& cars, float dt);

private:
    bool RailContact(BreakableBarriers& rails, int side, bool outer, int towards, float time, float dt);
    void PlaceOnTrack(float d, float lateralOffset);
    void CoastDown(float dt, float time);
    void ClearRailContact();
    void ClearSuspension();

    // The collision box about the origin and its centre's offset from the position, kept for the
    // heading, steer, speed and crush it was made from (the box depends on nothing else).
    struct BoxShape {
        float yaw = std::numeric_limits<float>::quiet_NaN();
        float steer = 0.0f;
        float speed = 0.0f;
        float crushFront = 0.0f;
        float crushRear = 0.0f;
        SolidBox box;
        engine::Vector3 shift;
    };
    mutable BoxShape boxShape;

    // The last ProjectHere: the position and hint it scored and what it found.
    bool projectionKept = false;
    engine::Vector3 projectedPosition;
    int projectedHint = 0;
    TrackProjection projection;
};

}  // namespace KagiroRacing
