/*
 * Steps the crew through rescues and walks home and checks every movement against the pit wall and
 * the cars. WalkWatch compares a person's position before and after a step, so each loop saves the
 * old feet, advances the crew and only then calls it. The rescue test follows two patients from
 * the lane to the medical room, and the walking tests set a member to Returning and wait for
 * Working. The last test calls MoveSafe directly to see how a refused step delays the next plan.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/random/random.h"
#include "tests/crew/crew_fixture.h"
#include "track/pit_access.h"

namespace KagiroRacing::Testing {
namespace {

using engine::Quaternion;
using engine::Vector3;

// Follows people step by step: a crossing of the wall line must lie in a gate opening narrowed by the
// walker's margin, and no step may pass through a parked car's step rectangle.
class WalkWatch {
public:
    // Keeps a reference to the world, so the watch must not outlive it.
    explicit WalkWatch(const CrewWorld& w) : w(w) {}
    void Step(const PitCrew::Member& m, Vector3 from, float margin, float extra, const std::string& who) {
        const Circuit& c = *w.circuit;
        const float wall = w.Pit().Barrier();
        const TrackProjection a = c.Project(from), b = c.Project(m.feet);
        // The product is negative only when the two ends lie on opposite sides of the wall line.
        if ((a.lateral - wall) * (b.lateral - wall) < 0.0f) {
            // Finds where along the track the step meets the wall by linear interpolation. Going
            // from 0.02 m short of it to 0.04 m beyond, the crossing lies a third of the way from
            // a to b.
            const float s =
                a.distance + (wall - a.lateral) / (b.lateral - a.lateral) * c.Delta(a.distance, b.distance);
            // One centimetre less than the walker's margin, so rounding at the edge of the opening
            // does not fail the check.
            EXPECT_TRUE(PitAccess::Opening(c, s, margin - 0.01f))
                << who << " crossed the wall at " << w.Pit().Signed(s);
            crossings++;
        }
        for (const RaceCar* car : w.session.cars) {
            // Only the yaw is undone, so the test is made in the car's flat frame, with its width
            // and length along the axes.
            const Quaternion inverse = Quaternion::Inverse(Quaternion::Euler(0.0f, car->yaw, 0.0f));
            const Vector3 p = inverse * (from - car->position), q = inverse * (m.feet - car->position);
            // The half width and half length grow by extra for a wider party: with 0.42 they are
            // 1.99 m and 3.56 m, again less a centimetre of tolerance.
            const float hw = extra + 1.58f - 0.01f, hl = extra + 3.15f - 0.01f;
            const bool inside = PitCrewRoute::Blocked(p, p, hw, hl);
            // A person who starts inside the rectangle may walk out of it. For anyone else the
            // whole segment is tested, so a step that jumps across a corner is caught too.
            if (!inside) {
                EXPECT_FALSE(PitCrewRoute::Blocked(p, q, hw, hl)) << who << " walked into car " << car->id;
            }
        }
    }
    int crossings = 0;

private:
    const CrewWorld& w;
};

TEST(CrewRescue, TheMedicsCarryAStruckManThroughTheGateIntoTheMedicalRoom) {
    CrewWorld w;
    LogWatch log;
    WalkWatch watch(w);
    w.crew.EnsureReady();
    PitCrew::Member& struck = w.Member(2, 4);
    PitCrew::Member& second = w.Member(2, 5);
    const PitCrew::Rescue& medics = *w.crew.medicalTeams.at(2);
    // The repair man stands in the lane, as a capture tool puts him, and a car of team 4 runs into him.
    const float s = w.Pit().BoxDistance(2) + 20.0f;
    // Index 16 is role 4 of team 2, with six members to a team: 2 * 6 + 4. The log lines below
    // name workers by this index.
    ASSERT_TRUE(
        w.crew.PlaceForReview(16, w.circuit->Point(s, w.Pit().BoxLateral()) + Vector3(0.0f, 0.09f, 0.0f)));
    RaceCar& car = w.AddCar(4, s - 2.9f, w.Pit().BoxLateral(), 12.0f);
    // Gives the car a movement for its first step, 12 m/s over 1/60 s or 0.2 m, as if it had been
    // driving already.
    car.previousPosition = car.position - car.Forward() * (12.0f * CrewWorld::Dt);
    // Another man of the team already lies waiting: the medics fetch him first, then the struck man.
    second.incident = PitCrew::Incident::Waiting;
    w.crew.SimulateContacts(CrewWorld::Dt);
    ASSERT_EQ(struck.incident, PitCrew::Incident::Flying);
    ASSERT_EQ(log.Count("CREW_CONTACT car=0 worker=16"), 1);
    // The shorter text matches a contact with anybody, so this also shows that the car hit no one
    // else.
    ASSERT_EQ(log.Count("CREW_CONTACT"), 1);
    // Speed and previous position are both reset, so the car stands as a parked obstacle from here
    // on and has no movement left to strike with.
    car.speed = 0.0f;
    car.previousPosition = car.position;

    bool landed = false, carried = false;
    float deliveredAt = -1.0f, secondDeliveredAt = -1.0f;
    float t = 0.0f;
    for (int step = 0; step < 60 * 120 && deliveredAt < 0.0f; ++step) {
        // Both patients and both carriers are recorded before the step, since the simulation
        // overwrites their feet.
        std::vector<std::pair<const PitCrew::Member*, Vector3>> before;
        for (const PitCrew::Member* m : {&struck, &second, medics.front.get(), medics.rear.get()})
            before.emplace_back(m, m->feet);
        w.crew.SimulateContacts(CrewWorld::Dt);
        w.crew.RenderCrew(CrewWorld::Dt);
        t += CrewWorld::Dt;
        for (const auto& [m, from] : before) {
            // The patient's feet stand for the stretcher party; the carriers walk alone.
            const bool party = m->incident == PitCrew::Incident::Escorted;
            if (m == medics.front.get() || m == medics.rear.get()) {
                // The carriers' own positions follow the stretcher now, and the wider check on the
                // patient covers the party.
                if (medics.stretcherShown) continue;  // placed beside the stretcher
                watch.Step(*m, from, 0.57f, 0.0f, m->name);
            } else if (party) {
                // The party needs far more room than a lone walker: a gate margin of 2.3 m instead
                // of 0.57 m, and 0.42 m more around each car.
                watch.Step(*m, from, 2.3f, 0.42f, "stretcher");
            }
        }
        EXPECT_EQ(w.crew.BodyOverlaps(), 0);
        landed = landed || struck.incident == PitCrew::Incident::Waiting;
        if (struck.incident == PitCrew::Incident::Escorted) {
            carried = true;
            EXPECT_EQ(w.crew.StretcherCount(), 1);
            EXPECT_EQ(w.crew.AssistedCount(), 1);
            // With one stretcher to a team, the first patient must be delivered before the struck
            // man is lifted.
            EXPECT_EQ(second.incident, PitCrew::Incident::OffDuty);
        }
        if (deliveredAt < 0.0f && struck.incident == PitCrew::Incident::OffDuty) deliveredAt = t;
        if (secondDeliveredAt < 0.0f && second.incident == PitCrew::Incident::OffDuty) secondDeliveredAt = t;
    }
    EXPECT_TRUE(landed);
    EXPECT_TRUE(carried);
    ASSERT_GT(deliveredAt, 0.0f);
    EXPECT_GT(deliveredAt, secondDeliveredAt);
    EXPECT_GT(secondDeliveredAt, 0.0f);
    EXPECT_EQ(log.Count("CREW_STRETCHER_DELIVERED_VIA_GATE worker=16"), 1);
    EXPECT_EQ(log.Count("CREW_STRETCHER_DELIVERED_VIA_GATE worker=17"), 1);
    // EscortedCount keeps its total after the deliveries, whereas StretcherCount tells how many
    // are out now and falls back to zero.
    EXPECT_EQ(w.crew.EscortedCount(), 2);
    EXPECT_EQ(w.crew.StretcherCount(), 0);
    EXPECT_FALSE(struck.shown);
    // Inside the medical room, 4.8 m beyond the wall at the gate.
    EXPECT_LT(Horizontal(second.feet, PitAccess::Point(*w.circuit, 2, 4.8f)), 0.12f);
    EXPECT_LT(Horizontal(struck.feet, PitAccess::Point(*w.circuit, 2, 4.8f)), 0.12f);
    // Each of the two patients ends beyond the wall, which takes at least one crossing apiece.
    EXPECT_GE(watch.crossings, 2);
    std::printf("rescue: delivered after %.1f s and %.1f s\n", deliveredAt, secondDeliveredAt);
}

TEST(CrewWalk, WalksHomeNeverThroughACarOrTheWallOutsideAGate) {
    // A fixed seed, so that a failing walker can be met again under the same number.
    engine::Random random(16);
    int home = 0;
    const int walkers = 24;
    for (int k = 0; k < walkers; ++k) {
        CrewWorld w;
        w.crew.EnsureReady();
        // The remainders by 8 and by 6 repeat together only after 24, so the 24 walkers are 24
        // different members, three from each team.
        const int team = k % 8;
        PitCrew::Member& m = w.Member(team, k % 6);
        const float box = w.Pit().BoxDistance(team);
        // Cars standing in the lane about the walker's way home.
        for (int c = 0; c < 3; ++c)
            w.AddCar((team + 1 + c) % 8, box + random.Range(-25.0f, 25.0f),
                     random.Range(w.Pit().LaneCenter() - 2.0f, w.Pit().BoxLateral()));
        // Somewhere in the lane or behind the wall.
        const bool beyond = k % 3 == 0;
        // Every third walker starts 1 to 6 m behind the wall and can get home only through a gate.
        const float lateral = beyond ? w.Pit().Barrier() + random.Range(1.0f, 6.0f)
                                     : random.Range(w.Pit().LaneCenter() - 3.0f, w.Pit().OuterLimit());
        m.feet = w.circuit->Point(box + random.Range(-30.0f, 30.0f), lateral) + Vector3(0.0f, 0.09f, 0.0f);
        m.incident = PitCrew::Incident::Returning;
        WalkWatch watch(w);
        for (int step = 0; step < 60 * 40 && m.incident == PitCrew::Incident::Returning; ++step) {
            const Vector3 from = m.feet;
            w.crew.SimulateContacts(CrewWorld::Dt);
            watch.Step(m, from, 0.57f, 0.0f, "walker " + std::to_string(k));
            // Height may change by at most 1 m/s, about 0.017 m a step, so a walker cannot jump
            // between levels of the ground.
            ASSERT_LE(std::fabs(m.feet.y - from.y), CrewWorld::Dt + 1e-5f);
        }
        if (m.incident == PitCrew::Incident::Working) home++;
        if (beyond) {
            EXPECT_GE(watch.crossings, 1) << k;
        }
    }
    EXPECT_EQ(home, walkers);
}

TEST(CrewWalk, TwoWalkersHeadOnBothGetHome) {
    CrewWorld w;
    w.crew.EnsureReady();
    PitCrew::Member& a = w.Member(1, 0);
    PitCrew::Member& b = w.Member(1, 2);
    const float s = w.Pit().BoxDistance(1);
    const float lane = w.Pit().OuterLimit() - 1.0f;
    // Both start on one line, 8 m apart, and each home lies 2 m behind the other's start. Each has
    // to walk 10 m and pass the other on the way.
    a.feet = w.circuit->Point(s - 4.0f, lane) + Vector3(0.0f, 0.09f, 0.0f);
    b.feet = w.circuit->Point(s + 4.0f, lane) + Vector3(0.0f, 0.09f, 0.0f);
    a.standby = w.circuit->Point(s + 6.0f, lane) + Vector3(0.0f, 0.09f, 0.0f);
    b.standby = w.circuit->Point(s - 6.0f, lane) + Vector3(0.0f, 0.09f, 0.0f);
    a.incident = b.incident = PitCrew::Incident::Returning;
    for (int step = 0; step < 60 * 20; ++step) {
        w.crew.SimulateContacts(CrewWorld::Dt);
        EXPECT_GT(Horizontal(a.feet, b.feet), 0.5f);
    }
    EXPECT_EQ(a.incident, PitCrew::Incident::Working);
    EXPECT_EQ(b.incident, PitCrew::Incident::Working);
}

TEST(CrewWalk, AWalkerHeldUpByAPersonGivesWayNoLongerAfterTwentySeconds) {
    CrewWorld w;
    w.crew.EnsureReady();
    PitCrew::Member& walker = w.Member(3, 0);
    PitCrew::Member& stander = w.Member(3, 1);
    // Someone stands on the walker's home point: no route ends there.
    stander.feet = walker.standby;
    walker.feet = walker.standby + Vector3(0.0f, 0.0f, -5.0f);
    walker.incident = PitCrew::Incident::Returning;
    float t = 0.0f;
    // The 40 s bound is twice the expected wait, so a walker that never gives up ends the loop and
    // fails below.
    while (walker.incident == PitCrew::Incident::Returning && t < 40.0f) {
        w.crew.SimulateContacts(CrewWorld::Dt);
        t += CrewWorld::Dt;
    }
    EXPECT_EQ(walker.incident, PitCrew::Incident::Working);
    EXPECT_GT(t, PitCrew::WalkGiveUpSeconds);
    // The extra 3 s leave time to finish the walk once the person is no longer given way to.
    EXPECT_LT(t, PitCrew::WalkGiveUpSeconds + 3.0f);
}

TEST(CrewWalk, ARefusedStepBacksOffBeforeTheNextPlan) {
    CrewWorld w;
    w.crew.EnsureReady();
    PitCrew::Member& m = w.Member(0, 0);
    PitCrew::Member& other = w.Member(0, 1);
    m.feet = m.standby + Vector3(0.0f, 0.0f, -4.0f);
    // Sixteen metres behind the walker and away from its path, so the first call can plan and step
    // freely.
    other.feet = m.standby + Vector3(0.0f, 0.0f, -20.0f);
    ASSERT_TRUE(w.crew.MoveSafe(m, m.standby, 2.0f, CrewWorld::Dt, nullptr, 0.0f));
    ASSERT_TRUE(m.walkPlanned);
    // Someone steps right in front of the walker: the step is refused and the plan dropped.
    other.feet = m.feet + Vector3(0.0f, 0.0f, 0.5f);
    EXPECT_FALSE(w.crew.MoveSafe(m, m.standby, 2.0f, CrewWorld::Dt, nullptr, 0.0f));
    EXPECT_FALSE(m.walkPlanned);
    // The refusal starts a countdown of 0.35 s, which spares the crew a new search on every step
    // while the way is blocked.
    EXPECT_FLOAT_EQ(m.walkRetry, 0.35f);
    // No plan during the back-off, then a new one around the person.
    int waited = 0;
    while (!w.crew.MoveSafe(m, m.standby, 2.0f, CrewWorld::Dt, nullptr, 0.0f) && waited < 100) waited++;
    // 0.35 s is 21 steps of 1/60 s; the count of refused calls may differ from that by two.
    EXPECT_NEAR(waited * CrewWorld::Dt, 0.35f, 2.0f * CrewWorld::Dt);
    EXPECT_TRUE(m.walkPlanned);
    // A straight walk needs no more than two points, so a third shows that the new route bends
    // round the person.
    EXPECT_GT(m.walkRoute.path.size(), 2u);
}

}  // namespace
}  // namespace KagiroRacing::Testing
