#include <gtest/gtest.h>

#include <algorithm>

#include "tests/crew/crew_fixture.h"
#include "track/pit_access.h"

namespace KagiroRacing::Testing {
namespace {

using engine::Quaternion;
using engine::Vector3;

// Feet strictly inside a car's drawn footprint of the crew's route extents.
bool InsideCar(const PitCrew::Member& m, const RaceCar& car) {
    const Vector3 local = Quaternion::Inverse(car.BodyRotation()) * (m.feet - car.position);
    return PitCrewRoute::Blocked(local, local, PitCrewRoute::HalfWidth, PitCrewRoute::HalfLength);
}

class PitStopTest : public ::testing::Test {
protected:
    PitStopTest() : car(w.AddBoxedCar(Team)) {
        // A camera beside the box: the full bodies are posed.
        w.session.cameras = {car.position + Vector3(8.0f, 2.0f, 0.0f)};
        w.crew.EnsureReady();
    }
    // One frame; false when a person of the team stood inside the car.
    bool Frame(float dt = CrewWorld::Dt) {
        CrewFrame(w.crew, dt);
        bool clear = w.crew.BodyOverlaps() == 0;
        for (int r = 0; r < 6; ++r) clear = clear && !InsideCar(w.Member(Team, r), car);
        return clear;
    }
    static constexpr int Team = 2;
    CrewWorld w;
    RaceCar& car;
};

TEST_F(PitStopTest, TheCrewWalksOutServicesTheCarAndWalksBack) {
    car.pit.Phase = PitPhase::Selecting;
    // Selection: all six come to the car and crouch.
    float reached[6] = {-1, -1, -1, -1, -1, -1};
    float t = 0.0f;
    for (int frame = 0; frame < 240; ++frame) {
        ASSERT_TRUE(Frame()) << "frame " << frame;
        t += CrewWorld::Dt;
        for (int r = 0; r < 6; ++r)
            if (reached[r] < 0.0f && w.Member(Team, r).blend > 0.99f) reached[r] = t;
    }
    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(r);
        const PitCrew::Member& m = w.Member(Team, r);
        EXPECT_GT(reached[r], 0.0f);
        // Walked out at 6.7 m/s along its planned route.
        EXPECT_NEAR(reached[r], m.path.Length() / 6.7f, 0.05f);
        EXPECT_FLOAT_EQ(m.crouch, 1.0f);
        const Vector3 local = Quaternion::Inverse(m.carRotation) * (m.feet - m.carAnchor);
        EXPECT_NEAR(local.x, PitCrewRoute::Work(r).x, 1e-3f);
        EXPECT_NEAR(local.z, PitCrewRoute::Work(r).z, 1e-3f);
        EXPECT_FALSE(m.pose.wheelShown);
        EXPECT_TRUE(m.pose.toolShown);
    }
    EXPECT_EQ(w.crew.ReadyWorkers(), 6);

    // A four-second tyre change: the repair pair leaves at once, the wheel men at half time.
    car.pit.Phase = PitPhase::Servicing;
    car.pit.Service = PitService::Tyres;
    car.pit.Duration = car.pit.Remaining = 4.0f;
    float left[6] = {-1, -1, -1, -1, -1, -1};
    float home[6] = {-1, -1, -1, -1, -1, -1};
    bool wheelSeen = false;
    t = 0.0f;
    for (int frame = 0; frame < 600; ++frame) {
        if (car.pit.Phase == PitPhase::Servicing) {
            car.pit.Remaining = std::max(0.0f, car.pit.Remaining - CrewWorld::Dt);
            if (car.pit.Remaining <= 0.0f) car.pit.Phase = PitPhase::Driving;
        }
        ASSERT_TRUE(Frame()) << "frame " << frame;
        t += CrewWorld::Dt;
        for (int r = 0; r < 6; ++r) {
            const PitCrew::Member& m = w.Member(Team, r);
            if (left[r] < 0.0f && m.along < m.path.Length() - 1e-3f) left[r] = t;
            if (left[r] > 0.0f && home[r] < 0.0f && m.along <= 0.0f) home[r] = t;
            wheelSeen = wheelSeen || m.pose.wheelShown;
        }
    }
    EXPECT_NEAR(left[4], CrewWorld::Dt, 1e-4f);
    EXPECT_NEAR(left[5], CrewWorld::Dt, 1e-4f);
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(left[r], 2.0f, 2.0f * CrewWorld::Dt) << r;
    // Back along the same route at 8.7 m/s.
    for (int r = 0; r < 6; ++r)
        EXPECT_NEAR(home[r] - left[r], w.Member(Team, r).path.Length() / 8.7f, 2.0f * CrewWorld::Dt) << r;
    EXPECT_TRUE(wheelSeen);
    // Everyone is back at standby, standing, facing the lane.
    for (int r = 0; r < 6; ++r) {
        const PitCrew::Member& m = w.Member(Team, r);
        EXPECT_FLOAT_EQ(m.along, 0.0f) << r;
        EXPECT_NEAR(Horizontal(m.feet, m.standby), 0.0f, 1e-3f) << r;
        EXPECT_FLOAT_EQ(m.crouch, 0.0f) << r;
    }
    EXPECT_EQ(w.crew.ReadyWorkers(), 0);
}

TEST_F(PitStopTest, NobodyServesACreepingOrRetiredCarAndPauseFreezesTheWalk) {
    struct Case {
        const char* name;
        float speed;
        bool retired;
    };
    for (const Case& c : {Case{"creeping", 0.1f, false}, Case{"retired", 0.0f, true}}) {
        SCOPED_TRACE(c.name);
        car.pit.Phase = PitPhase::Selecting;
        car.speed = c.speed;
        car.retired = c.retired;
        for (int frame = 0; frame < 60; ++frame) Frame();
        for (int r = 0; r < 6; ++r) EXPECT_FLOAT_EQ(w.Member(Team, r).along, 0.0f);
    }
    car.speed = 0.0f;
    car.retired = false;
    for (int frame = 0; frame < 30; ++frame) Frame();
    const float along = w.Member(Team, 0).along;
    ASSERT_GT(along, 0.0f);
    // Paused: nobody walks, the level of detail still follows the camera and a member shown in full
    // again is posed.
    w.session.state = RaceState::Paused;
    const std::vector<Vector3> near = w.session.cameras;
    w.session.cameras = {w.Member(Team, 0).feet + Vector3(45.0f, 0.0f, 0.0f)};
    Frame();
    EXPECT_FLOAT_EQ(w.Member(Team, 0).along, along);
    EXPECT_FALSE(w.Member(Team, 0).detailed);
    w.Member(Team, 0).pose.hips = Vector3::Zero();
    w.session.cameras = near;
    Frame();
    EXPECT_FLOAT_EQ(w.Member(Team, 0).along, along);
    EXPECT_TRUE(w.Member(Team, 0).detailed);
    EXPECT_GT(w.Member(Team, 0).pose.hips.y, 0.5f);
}

TEST_F(PitStopTest, AMemberWhoseStepWouldEnterAnotherCarStandsStill) {
    // A car of another team parked across the front-left wheel man's way to the car.
    const float box = w.Pit().BoxDistance(Team);
    RaceCar& parked = w.AddCar(5, box + 6.5f, w.Pit().OuterLimit() - 0.6f);
    car.pit.Phase = PitPhase::Selecting;
    for (int frame = 0; frame < 240; ++frame) {
        CrewFrame(w.crew, CrewWorld::Dt);
        for (int r = 0; r < 6; ++r)
            ASSERT_FALSE(InsideCar(w.Member(Team, r), parked)) << r << " at frame " << frame;
    }
    EXPECT_LT(w.Member(Team, 0).blend, 0.99f);
    EXPECT_GT(w.Member(Team, 2).blend, 0.99f);
}

TEST_F(PitStopTest, TheMarshalStepsOutWithTheFlagWhileThePenaltyRuns) {
    RaceCar& penalised = w.AddCar(3, w.Pit().BoxDistance(3) - 30.0f, w.Pit().LaneCenter());
    penalised.inPitLane = true;
    penalised.crewPenaltyRemaining = 6.0f;
    const PitCrew::Marshal& marshal = w.crew.marshals.at(3);
    for (int frame = 0; frame < 23; ++frame) CrewFrame(w.crew, CrewWorld::Dt);  // 0.383 s
    EXPECT_EQ(w.crew.VisibleMarshals(), 0);
    CrewFrame(w.crew, CrewWorld::Dt);
    CrewFrame(w.crew, CrewWorld::Dt);  // 0.417 s
    EXPECT_EQ(w.crew.VisibleMarshals(), 1);
    for (int frame = 0; frame < 900; ++frame) CrewFrame(w.crew, CrewWorld::Dt);
    const Circuit& c = *w.circuit;
    const TrackProjection p = c.Project(marshal.person->feet);
    EXPECT_NEAR(w.Pit().Signed(p.distance), w.Pit().Signed(penalised.distance) + 6.0f, 0.05f);
    EXPECT_NEAR(p.lateral, w.Pit().OuterLimit() - 0.65f, 0.05f);
    EXPECT_FLOAT_EQ(marshal.raise, 1.0f);
    // Raised above the head.
    EXPECT_NEAR(marshal.flagPosition.y, 1.68f, 1e-4f);

    // The penalty ends: back to standby with the flag down.
    penalised.crewPenaltyRemaining = 0.0f;
    for (int frame = 0; frame < 1200; ++frame) CrewFrame(w.crew, CrewWorld::Dt);
    EXPECT_EQ(w.crew.VisibleMarshals(), 0);
    EXPECT_NEAR(Horizontal(marshal.person->feet, marshal.person->standby), 0.0f, 0.05f);
    EXPECT_FLOAT_EQ(marshal.raise, 0.0f);

    // A flag point inside a stopped car's footprint moves 4.2 m along that car.
    RaceCar& blocker = w.AddCar(6, w.Pit().Signed(penalised.distance) + 6.0f, w.Pit().OuterLimit() - 0.65f);
    penalised.crewPenaltyRemaining = 30.0f;
    for (int frame = 0; frame < 1200; ++frame) CrewFrame(w.crew, CrewWorld::Dt);
    const Vector3 ahead = blocker.position + blocker.Forward() * 4.2f;
    EXPECT_NEAR(Horizontal(marshal.person->feet, ahead), 0.0f, 0.05f);
}

}  // namespace
}  // namespace KagiroRacing::Testing
