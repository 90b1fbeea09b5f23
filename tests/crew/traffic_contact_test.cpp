/*
 * Tests what happens between cars and the crew: limits that keep AI cars off people, and the
 * strikes that follow when a car does hit someone. The limit tests place people around a car that
 * stands still and ask for its speed cap and its cleared move. The strike tests set a car's
 * previous and current position, run SimulateContacts once and read the results from the car, the
 * person, the log and the recorded screams. Further steps of SimulateContacts carry a thrown
 * person through the flight to the landing. Unneeded people are taken off duty, because anyone on
 * duty could change a result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/crew/crew_fixture.h"
#include "track/pit_lane.h"

namespace KagiroRacing::Testing {
namespace {

using engine::Vector3;

// Stands for no speed cap at all.
constexpr float Inf = std::numeric_limits<float>::infinity();

// A crew with every member off duty but the ones a test puts back.
class LimitsTest : public ::testing::Test {
protected:
    LimitsTest() : car(w.AddCar(0, 400.0f, 0.0f)) {
        w.crew.EnsureReady();
        for (auto& m : w.crew.members) m->incident = PitCrew::Incident::OffDuty;
        // Taken once from the starting position. Person places people relative to this box, so a
        // test that moved the car would have to take it again.
        box = car.Box(car.position);
    }
    // Puts a member back to work at an offset from the car's centre, measured along the car's own
    // axes. The height is counted from the car's position, not from the box centre, so zero means
    // level with the car.
    PitCrew::Member& Person(int i, float ahead, float side, float up = 0.0f) {
        PitCrew::Member& m = *w.crew.members[i];
        m.incident = PitCrew::Incident::Working;
        m.feet = box.center + box.forward * ahead + box.right * side;
        m.feet.y = car.position.y + up;
        return m;
    }
    CrewWorld w;
    // Refers to a car created through w, so w has to be declared before it: members are
    // initialised in order of declaration.
    RaceCar& car;
    SolidBox box;
};

TEST_F(LimitsTest, SpeedCapFromThePeopleAhead) {
    // The expected speeds depend on this half length. With the front 2.76 m from the centre, a
    // person at 4.3 m is only 1.54 m ahead of it, and the cap is already 0.
    ASSERT_NEAR(box.halfZ, 2.76f, 1e-4f);
    struct Case {
        const char* name;
        float ahead, side, up;
        bool offDuty;
        float cap;
    };
    // Just far enough to the side to fall outside the band in which people slow a car.
    const float wide = box.halfX + 0.77f;
    // A person stops counting somewhere between 0.19 and 0.3 m behind the centre, so one beside
    // the front half of the car still holds it. Being too high, too far away or off duty also
    // removes the cap.
    const Case cases[] = {
        {"centred 10 m ahead", 10.0f, 0.0f, 0.0f, false, 14.659f},
        {"4.3 m ahead", 4.3f, 0.0f, 0.0f, false, 0.0f},
        {"just behind the centre", -0.19f, 0.0f, 0.0f, false, 0.0f},
        {"0.3 m behind", -0.3f, 0.0f, 0.0f, false, Inf},
        {"beside the lane band", 10.0f, wide, 0.0f, false, Inf},
        {"2.3 m up", 10.0f, 0.0f, 2.3f, false, Inf},
        {"off duty", 10.0f, 0.0f, 0.0f, true, Inf},
        {"100.5 m ahead", 100.5f, 0.0f, 0.0f, false, Inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PitCrew::Member& m = Person(3, c.ahead, c.side, c.up);
        if (c.offDuty) m.incident = PitCrew::Incident::OffDuty;
        const float cap = w.crew.SafeAICrewSpeed(car);
        // The difference of two infinities is not a number, so a missing cap is checked by its
        // kind and not by a tolerance.
        if (std::isinf(c.cap))
            EXPECT_TRUE(std::isinf(cap)) << cap;
        else
            EXPECT_NEAR(cap, c.cap, 1e-3f);
        m.incident = PitCrew::Incident::OffDuty;
    }
    Person(3, 10.0f, 0.0f);
    Person(9, 30.0f, 0.0f);
    // The nearest person decides: the one at 30 m must neither raise nor lower the cap set at 10
    // m.
    EXPECT_NEAR(w.crew.SafeAICrewSpeed(car), 14.659f, 1e-3f);
}

TEST_F(LimitsTest, MovesAreClearedOfPeopleBoxes) {
    const Vector3 f = box.forward, r = box.right;
    // Head on: shortened to the contact and 1 mm back.
    Person(0, 5.0f, 0.0f);
    // Free distance up to the contact: 5 m less 0.34 m for the person and less 2.76 + 0.18 m for
    // the car's front leaves 1.72 m of the 4 m asked for.
    const float gap = 5.0f - 0.34f - (box.halfZ + 0.18f);
    Vector3 move = w.crew.ClearAIMove(car, f * 4.0f);
    // The sweep keeps its own small skin.
    EXPECT_NEAR(Vector3::Dot(move, f), gap - 0.001f, 0.02f);
    // Strictly less, because a move that ended exactly at the contact would leave the car touching
    // the person.
    EXPECT_LT(Vector3::Dot(move, f), gap);
    w.crew.members[0]->incident = PitCrew::Incident::OffDuty;
    // Overlapping the side: sliding along it or moving away stays as it is.
    Person(1, 0.0f, box.halfX + 0.22f + 0.34f - 0.1f);
    // The two overlap by 0.1 m here. If every move were refused in that state, a car that once
    // touched somebody could never leave.
    EXPECT_EQ(w.crew.ClearAIMove(car, f * 0.5f), f * 0.5f);
    EXPECT_EQ(w.crew.ClearAIMove(car, r * -0.5f), r * -0.5f);
    // ... but the part into the person goes.
    EXPECT_NEAR(Vector3::Dot(w.crew.ClearAIMove(car, r * 0.5f + f * 0.5f), r), 0.0f, 1e-5f);
    w.crew.members[1]->incident = PitCrew::Incident::OffDuty;
    // Beside and 0.3 m behind the centre: no speed cap, but a move toward the person is cut short.
    Person(2, -0.3f, box.halfX + 1.2f);
    EXPECT_TRUE(std::isinf(w.crew.SafeAICrewSpeed(car)));
    move = w.crew.ClearAIMove(car, r * 1.0f);
    // From 1.2 m beside the car, the two margins and the 1 mm step back leave about 0.639 m of the
    // 1 m move. The speed cap alone would not have held the car back here.
    EXPECT_NEAR(Vector3::Dot(move, r), 1.2f - 0.22f - 0.34f - 0.001f, 0.02f);
}

// Strikes: a car of the test's choosing runs into member 7 (team 1, role 1) in one step.
class StrikeTest : public ::testing::Test {
protected:
    StrikeTest() {
        w.crew.EnsureReady();
        // The cars are parked 40 m apart from 900 m on, away from the person, so a car strikes
        // only after a test has aimed it.
        for (int i = 0; i < 4; ++i) cars.push_back(&w.AddCar(i, 900.0f + 40.0f * i, 0.0f));
        // Only the struck person stands in the lane.
        for (auto& m : w.crew.members)
            if (m->index != 7) m->incident = PitCrew::Incident::OffDuty;
    }
    PitCrew::Member& Target() { return *w.crew.members[7]; }
    // Puts a car so that its front reaches the person in this step at a speed.
    void Aim(RaceCar& car, float speed) {
        // The car's centre ends 2.9 m from the person on the side it comes from, which is behind
        // them when driving forward and ahead of them when reversing. The previous position lies
        // one step's travel further back, so speed and movement agree.
        const Vector3 f = car.Forward();
        const float s = speed >= 0.0f ? 1.0f : -1.0f;
        car.speed = speed;
        car.position = Target().feet - f * (s * 2.9f);
        car.position.y = 0.0f;
        car.previousPosition = car.position - f * (speed * CrewWorld::Dt);
    }
    CrewWorld w;
    std::vector<RaceCar*> cars;
};

TEST_F(StrikeTest, AStrikeAtSpeedPenalisesLaunchesScreamsAndLogsOnce) {
    LogWatch log;
    Aim(*cars[3], 12.0f);
    w.crew.SimulateContacts(CrewWorld::Dt);
    // Stops the test here if there was no strike, since the checks below read its results.
    ASSERT_EQ(log.Count("CREW_CONTACT"), 1);
    EXPECT_EQ(log.Count("CREW_CONTACT car=3 worker=7 speed=12 penalty=6"), 1);
    EXPECT_EQ(w.crew.StrikeCount(), 1);
    EXPECT_EQ(cars[3]->CrewStrikes, 1);
    EXPECT_FLOAT_EQ(cars[3]->LastCrewPenalty, 6.0f);
    EXPECT_TRUE(cars[3]->CrewControlsLocked());
    const PitCrew::Member& m = Target();
    EXPECT_EQ(m.incident, PitCrew::Incident::Flying);
    // The launch gives 4.76 m/s upward, and the same step already takes off one step of gravity.
    EXPECT_NEAR(m.velocity.y, 4.76f - 9.81f * CrewWorld::Dt, 1e-4f);
    EXPECT_NEAR(std::hypot(m.velocity.x, m.velocity.z), 5.08f, 1e-3f);
    EXPECT_FALSE(m.pose.toolShown || m.pose.wheelShown);
    ASSERT_EQ(w.voice.cries.size(), 1u);
    EXPECT_FLOAT_EQ(w.voice.cries[0].second, 1.0f);
    EXPECT_EQ(w.crew.ScreamCount(), 1);
    // The flight: never under the ground, lands as Waiting; then lying, not struck again by the car
    // that stands still.
    cars[3]->speed = 0.0f;
    float highest = 0.0f;
    int steps = 0;
    // The step limit ends the loop if the person never lands; the check for Waiting then fails
    // instead of the test hanging.
    while (m.incident == PitCrew::Incident::Flying && steps++ < 600) {
        w.crew.SimulateContacts(CrewWorld::Dt);
        EXPECT_GE(m.feet.y, m.ground - 1e-6f);
        highest = std::max(highest, m.feet.y - m.ground);
    }
    EXPECT_EQ(m.incident, PitCrew::Incident::Waiting);
    // The peak of a throw is the square of the upward speed over twice gravity: 4.76² / 19.62 is
    // about 1.155 m. The tolerance covers the error of moving in whole steps.
    EXPECT_NEAR(w.crew.HighestFlight(), 4.76f * 4.76f / (2.0f * 9.81f), 0.06f);
    EXPECT_FLOAT_EQ(w.crew.HighestFlight(), highest);
    EXPECT_EQ(log.Count("CREW_CONTACT"), 1);
}

TEST_F(StrikeTest, StrikeTable) {
    struct Case {
        const char* name;
        float speed;
        bool done;
        bool strike;
        float dv, up, out;
    };
    // The launch grows with speed v: upward 3.2 + 0.13v up to 5.8, outward 2.2 + 0.24v up to 7.0.
    // At 10 m/s that is 4.5 and 4.6, whichever way the car drives. The car's own speed change is
    // 0.095v against its travel, at most 2.4: 20 m/s gives -1.9, 30 m/s would give -2.85 and is
    // held at -2.4. Contact starts to count between 0.1 and 0.12 m/s, and a finished car strikes
    // nobody.
    const Case cases[] = {
        {"0.1 m/s", 0.1f, false, false, 0, 0, 0},
        {"0.12 m/s", 0.12f, false, true, -0.0114f, 3.2156f, 2.2288f},
        {"finished car at 20", 20.0f, true, false, 0, 0, 0},
        {"20 m/s", 20.0f, false, true, -1.9f, 5.8f, 7.0f},
        {"30 m/s", 30.0f, false, true, -2.4f, 5.8f, 7.0f},
        {"reversing at 10", -10.0f, false, true, 0.95f, 4.5f, 4.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each row, so the strike count starts at 0 and no thrown person carries
        // over from the row before.
        CrewWorld fresh;
        fresh.crew.EnsureReady();
        for (auto& other : fresh.crew.members)
            if (other->index != 7) other->incident = PitCrew::Incident::OffDuty;
        RaceCar& car = fresh.AddCar(0, 900.0f, 0.0f);
        PitCrew::Member& m = *fresh.crew.members[7];
        const Vector3 f = car.Forward();
        const float s = c.speed >= 0.0f ? 1.0f : -1.0f;
        car.speed = c.speed;
        car.position = m.feet - f * (s * 2.9f);
        car.position.y = 0.0f;
        car.previousPosition = car.position - f * (c.speed * CrewWorld::Dt);
        car.progress.finished = c.done;
        fresh.crew.SimulateContacts(CrewWorld::Dt);
        EXPECT_EQ(fresh.crew.StrikeCount(), c.strike ? 1 : 0);
        if (!c.strike) continue;
        EXPECT_NEAR(car.contactResponse.Pending, c.dv, 1e-4f);
        // Adds back the gravity of the step in which the strike happened, to compare with the
        // launch speed itself.
        EXPECT_NEAR(m.velocity.y + 9.81f * CrewWorld::Dt, c.up, 1e-3f);
        EXPECT_NEAR(std::hypot(m.velocity.x, m.velocity.z), c.out, 1e-3f);
    }
}

TEST_F(StrikeTest, TwoCarsOnOnePersonInOneStepStrikeOnce) {
    LogWatch log;
    Aim(*cars[1], 8.0f);
    Aim(*cars[2], 9.0f);
    w.crew.SimulateContacts(CrewWorld::Dt);
    EXPECT_EQ(w.crew.StrikeCount(), 1);
    // Car 1 gets the strike although car 2 is faster, and car 2 goes without a penalty for
    // somebody already hit.
    EXPECT_EQ(log.Count("CREW_CONTACT car=1 worker=7"), 1);
    EXPECT_EQ(cars[2]->CrewStrikes, 0);
}

TEST_F(StrikeTest, ScreamPitchCyclesAndAMutedOrMissingScream) {
    // Screams take turns at normal, slightly raised and slightly lowered pitch, so that strikes in
    // a row do not sound alike.
    const float expected[] = {1.0f, 1.055f, 0.945f};
    for (int k = 0; k < 3; ++k) {
        PitCrew::Member& m = *w.crew.members[7 + k];
        m.incident = PitCrew::Incident::Working;
        cars[0]->speed = 10.0f;
        cars[0]->position = m.feet - cars[0]->Forward() * 2.9f;
        cars[0]->position.y = 0.0f;
        cars[0]->previousPosition = cars[0]->position - cars[0]->Forward() * (10.0f * CrewWorld::Dt);
        // Also takes the person thrown in the previous round off duty, which leaves exactly one
        // who can be hit.
        for (auto& other : w.crew.members)
            if (other.get() != &m) other->incident = PitCrew::Incident::OffDuty;
        w.crew.SimulateContacts(CrewWorld::Dt);
        ASSERT_EQ(w.voice.cries.size(), static_cast<size_t>(k + 1));
        EXPECT_NEAR(w.voice.cries[k].second, expected[k], 1e-6f);
        // Heard from car 0, the human car, at a few metres: loud.
        EXPECT_NEAR(
            w.voice.cries[k].first,
            std::min(0.9f, 0.85f * PitCrew::DistanceGain(Vector3::Distance(m.feet, cars[0]->position))),
            0.05f);
    }
    EXPECT_EQ(w.crew.ScreamCount(), 3);
    // Muted: volume 0, still counted. Missing clip: nothing counted, the strike stands.
    w.session.muted = true;
    PitCrew::Member& a = *w.crew.members[20];
    a.incident = PitCrew::Incident::Working;
    cars[1]->speed = 10.0f;
    cars[1]->position = a.feet - cars[1]->Forward() * 2.9f;
    cars[1]->position.y = 0.0f;
    cars[1]->previousPosition = cars[1]->position - cars[1]->Forward() * (10.0f * CrewWorld::Dt);
    w.crew.SimulateContacts(CrewWorld::Dt);
    EXPECT_FLOAT_EQ(w.voice.cries.back().first, 0.0f);
    // A muted scream is still handed to the voice at volume 0 and moves the counter on.
    EXPECT_EQ(w.crew.ScreamCount(), 4);
    w.voice.clip = false;
    LogWatch log;
    PitCrew::Member& b = *w.crew.members[30];
    b.incident = PitCrew::Incident::Working;
    cars[2]->speed = 10.0f;
    cars[2]->position = b.feet - cars[2]->Forward() * 2.9f;
    cars[2]->position.y = 0.0f;
    cars[2]->previousPosition = cars[2]->position - cars[2]->Forward() * (10.0f * CrewWorld::Dt);
    w.crew.SimulateContacts(CrewWorld::Dt);
    // Without a clip the scream count stays at 4 while the strikes reach 5: three in the loop, one
    // muted and this one. Sound must never decide whether a contact counts.
    EXPECT_EQ(w.crew.ScreamCount(), 4);
    EXPECT_EQ(w.crew.StrikeCount(), 5);
    EXPECT_EQ(log.Count("CREW_CONTACT car=2 worker=30"), 1);
}

TEST(CrewFlight, ThrownAtTheWallItStopsShortOfIt) {
    CrewWorld w;
    w.crew.EnsureReady();
    PitCrew::Member& m = w.Member(3, 0);
    m.incident = PitCrew::Incident::Flying;
    m.velocity = Vector3(6.0f, 4.0f, 1.0f);  // +x is toward the wall on the start straight
    // People are kept 0.72 m short of the barrier, so a thrown body does not end up inside it.
    const float wall = w.Pit().Barrier() - 0.72f;
    for (int step = 0; step < 120 && m.incident == PitCrew::Incident::Flying; ++step) {
        w.crew.SimulateContacts(CrewWorld::Dt);
        EXPECT_LE(w.circuit->Project(m.feet).lateral, wall + 1e-3f);
    }
    EXPECT_EQ(m.incident, PitCrew::Incident::Waiting);
    // The throw is strong enough to reach the limit, so the person comes down exactly on it; a
    // landing short of it would leave the stop untested.
    EXPECT_NEAR(w.circuit->Project(m.feet).lateral, wall, 1e-3f);
}

TEST(CrewContacts, NothingMovesOutsideTheRaceOrWithoutTime) {
    for (RaceState state : {RaceState::Countdown, RaceState::Paused, RaceState::Finished, RaceState::Menu}) {
        CrewWorld w;
        w.session.state = state;
        w.crew.SimulateContacts(CrewWorld::Dt);
        // Nobody called EnsureReady, so a count of 0 shows that outside the race the call returns
        // before it even builds the roster.
        EXPECT_EQ(w.crew.Count(), 0);
    }
    CrewWorld w;
    w.crew.EnsureReady();
    PitCrew::Member& m = w.Member(0, 0);
    m.incident = PitCrew::Incident::Flying;
    m.velocity = Vector3(0.0f, 3.0f, 0.0f);
    const Vector3 feet = m.feet;
    // A step of no length must leave a person in mid-flight exactly where they are.
    w.crew.SimulateContacts(0.0f);
    EXPECT_EQ(m.feet, feet);
}

}  // namespace
}  // namespace KagiroRacing::Testing
