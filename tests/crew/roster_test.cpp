/*
 * Builds the pit crew in a test world and checks the people it creates, where they stand and when
 * the roster is thrown away and built again. The tests make a CrewWorld, let EnsureReady create
 * the roster, then read the members, marshals and medical teams directly or change the session
 * behind them. EnsureReady has to run before members are indexed, because the roster is empty
 * until then. The last two tests cover the footprint overlap count and the accessors that take a
 * member index.
 */
#include <gtest/gtest.h>

#include "race/race_setup.h"
#include "tests/crew/crew_fixture.h"
#include "track/pit_access.h"

namespace KagiroRacing::Testing {
namespace {

using engine::Vector3;

TEST(CrewRoster, EveryPersonStandsAtItsHomePoint) {
    CrewWorld w;
    w.crew.EnsureReady();
    ASSERT_EQ(w.crew.Count(), 48);
    const Circuit& c = *w.circuit;
    // Along-track offsets from the team's box, in role order. Roles 0 and 1 stand 10.0 and 10.9 m
    // past it, roles 2 and 3 the same distances before it, and roles 4 and 5 at 11.8 m on either
    // side.
    const float offsets[6] = {10.0f, 10.9f, -10.0f, -10.9f, 11.8f, -11.8f};
    for (int t = 0; t < 8; ++t) {
        const float box = w.Pit().BoxDistance(t);
        for (int r = 0; r < 6; ++r) {
            // The trace number is the flat member index, six people to a team: team 2, role 3 is
            // member 15.
            SCOPED_TRACE(t * 6 + r);
            const PitCrew::Member& m = w.Member(t, r);
            EXPECT_EQ(m.team, t);
            EXPECT_EQ(m.role, r);
            EXPECT_EQ(m.index, t * 6 + r);
            EXPECT_EQ(m.incident, PitCrew::Incident::Working);
            EXPECT_EQ(m.rescue, nullptr);
            const TrackProjection p = c.Project(m.feet);
            EXPECT_NEAR(c.Delta(box, p.distance), offsets[r], 0.01f);
            // Crew stand 0.3 m beyond the lane's outer limit, while the marshal below stands 0.65
            // m inside it, so the two are 0.95 m apart sideways.
            EXPECT_NEAR(p.lateral, w.Pit().OuterLimit() + 0.3f, 1e-3f);
            EXPECT_NEAR(m.feet.y - p.center.y, 0.09f, 1e-4f);
            // Facing the lane: toward lower lateral offsets.
            EXPECT_LT(Vector3::Dot(m.facing * Vector3::Forward(), c.Rights()[p.index]), -0.99f);
        }
        EXPECT_EQ(w.Member(t, 0).name, RaceSetup::Teams[t] + " technician 1");
        ASSERT_TRUE(w.crew.marshals.count(t));
        const PitCrew::Member& marshal = *w.crew.marshals.at(t).person;
        EXPECT_EQ(marshal.name, "Permanent pit marshal / team " + std::to_string(t));
        const TrackProjection mp = c.Project(marshal.feet);
        EXPECT_NEAR(c.Delta(box, mp.distance), 8.0f, 0.01f);
        EXPECT_NEAR(mp.lateral, w.Pit().OuterLimit() - 0.65f, 1e-3f);
        ASSERT_TRUE(w.crew.medicalTeams.count(t));
        const PitCrew::Rescue& r = *w.crew.medicalTeams.at(t);
        EXPECT_EQ(r.patient, nullptr);
        EXPECT_EQ(r.front->name, "Medical carrier front");
        EXPECT_EQ(r.rear->name, "Medical carrier rear");
        // Both carriers wait on the gate's axis beyond the wall, 6.2 m and 3.4 m from it, which
        // leaves 2.8 m between them for the stretcher's length.
        EXPECT_NEAR((r.front->feet - PitAccess::Point(c, t, 6.2f)).Magnitude(), 0.0f, 1e-4f);
        EXPECT_NEAR((r.rear->feet - PitAccess::Point(c, t, 3.4f)).Magnitude(), 0.0f, 1e-4f);
        EXPECT_TRUE(w.crew.clinics.count(t));
    }
    EXPECT_EQ(w.crew.marshals.size(), 8u);
    EXPECT_EQ(w.crew.medicalTeams.size(), 8u);
}

TEST(CrewRoster, RebuildsOnANewGridOrCircuitOnly) {
    struct Case {
        const char* name;
        bool newGrid;
        bool newCircuit;
        bool withGame;
        bool cars;
        bool rebuilt;
    };
    // A rebuild needs a game, plus either a new circuit or a new grid that has cars on it. A
    // raised grid generation with no cars keeps the roster, and without a game even both changes
    // together do nothing.
    const Case cases[] = {
        {"same circuit, empty grid", true, false, true, false, false},
        {"same circuit, same grid", false, false, true, true, false},
        {"same circuit, new grid", true, false, true, true, true},
        {"other circuit", false, true, true, false, true},
        {"no game", true, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrewWorld w;
        // The session gets only a raw pointer to this circuit, so it has to stay alive here while
        // the crew rebuilds on it.
        auto other = StadiumCircuit("silverstone");
        if (c.cars) w.AddBoxedCar(0);
        w.crew.EnsureReady();
        const int builds = w.crew.buildCount;
        // A strike to see the counters restart.
        RaceCar& striker = c.cars ? *w.session.cars[0] : w.AddCar(0, 0.0f, 0.0f);
        PitCrew::Member& m = w.Member(0, 0);
        striker.speed = 5.0f;
        // The car's step runs from 3 m beside the person to exactly on their feet, so its path
        // must touch them.
        striker.previousPosition = m.feet + Vector3(-3.0f, 0.0f, 0.0f);
        striker.position = m.feet;
        w.crew.SimulateContacts(CrewWorld::Dt);
        const int strikes = w.crew.StrikeCount();
        ASSERT_GE(strikes, 1);
        // The striker was needed only for the contact. Leaving it in the list would turn the empty
        // grid case into one with cars.
        if (!c.cars) w.session.cars.clear();
        if (c.newGrid) w.session.gridGeneration++;
        if (c.newCircuit) {
            w.session.circuitGeneration++;
            w.session.track = other.get();
        }
        if (!c.withGame) w.crew.game = nullptr;
        w.crew.EnsureReady();
        EXPECT_EQ(w.crew.buildCount != builds, c.rebuilt);
        // The strike counter tells a real rebuild from a kept roster: it restarts at 0 with the
        // new people and otherwise keeps its earlier value.
        EXPECT_EQ(w.crew.StrikeCount(), c.rebuilt ? 0 : strikes);
        if (c.rebuilt) {
            EXPECT_EQ(w.crew.Count(), 48);
            EXPECT_EQ(w.crew.members[0]->incident, PitCrew::Incident::Working);
        }
    }
}

TEST(CrewRoster, BodyOverlapsCountsFeetStrictlyInsideTheFootprint) {
    struct Case {
        float side, along, up;
        int overlaps;
    };
    // The limits are 1.5 m to the side and 3.1 m along, and a person exactly on either one is not
    // counted. The height limit lies between 1.99 and 2.01 m.
    const Case cases[] = {{1.5f, 0.0f, 0.0f, 0},  {0.0f, 3.1f, 0.0f, 0},  {1.49f, 0.0f, 0.0f, 1},
                          {0.0f, 3.09f, 0.0f, 1}, {0.0f, 0.0f, 2.01f, 0}, {0.0f, 0.0f, 1.99f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " " << c.along << " " << c.up);
        CrewWorld w;
        // At 400 m the car is clear of everyone's home point, so the count can only come from the
        // one member moved to it.
        RaceCar& car = w.AddCar(0, 400.0f, 0.0f);
        w.crew.EnsureReady();
        // The stadium's straight runs along +z: right is +x.
        w.crew.members[5]->feet = car.position + Vector3(c.side, c.up, c.along);
        EXPECT_EQ(w.crew.BodyOverlaps(), c.overlaps);
    }
}

TEST(CrewRoster, ReviewReadOutsRefuseIndicesOutsideTheRoster) {
    CrewWorld w;
    LogWatch log;
    EXPECT_EQ(w.crew.MemberState(3), "");
    EXPECT_EQ(w.crew.MemberPosition(0), Vector3::Zero());
    w.crew.EnsureReady();
    // Reads clamp a bad index to the nearest end of the roster, so 99 answers for member 47.
    // Placing refuses a bad index instead, since clamping would move the wrong person.
    EXPECT_EQ(w.crew.MemberState(-5), "Working");
    EXPECT_EQ(w.crew.MemberPosition(99), w.crew.members[47]->feet);
    EXPECT_FALSE(w.crew.PlaceForReview(48, Vector3(1.0f, 2.0f, 3.0f)));
    EXPECT_FALSE(w.crew.PlaceForReview(-1, Vector3(1.0f, 2.0f, 3.0f)));
    EXPECT_FALSE(w.crew.PlaceForReview(0, Vector3(std::nanf(""), 0.0f, 0.0f)));
    // The two clamped reads and the three refused placements make five warnings. The bound is a
    // minimum, so further warnings do not fail the test.
    EXPECT_GE(log.warnings, 5);
    // A route planned from the old spot no longer fits after a move, so placing a member has to
    // clear this flag.
    w.crew.members[0]->routeReady = true;
    EXPECT_TRUE(w.crew.PlaceForReview(0, Vector3(1.0f, 2.0f, 3.0f)));
    EXPECT_EQ(w.crew.MemberPosition(0), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(w.crew.members[0]->routeReady);
}

}  // namespace
}  // namespace KagiroRacing::Testing
