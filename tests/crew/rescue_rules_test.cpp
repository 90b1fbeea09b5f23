// The rescue's fixed rules: the order in which the pick-up headings are tried, the one-second wait
// before the lift, the carriers' and the stretcher's speeds, a team's patients carried one at a time in
// roster order, and the flight's explicit Euler steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "tests/crew/crew_fixture.h"

namespace KagiroRacing::Testing {
namespace {

using engine::Quaternion;
using engine::Vector3;

constexpr int Team = 2;

// A patient of team 2 lying in the open lane, everybody else off duty.
struct LyingPatient {
    LyingPatient() {
        w.crew.EnsureReady();
        patientPointer = &w.Member(Team, 4);
        rescue = w.crew.medicalTeams.at(Team).get();
        for (const auto& m : w.crew.members) m->incident = PitCrew::Incident::OffDuty;
        patient().incident = PitCrew::Incident::Waiting;
        const float s = w.Pit().BoxDistance(Team) + 20.0f;
        feet = w.circuit->Point(s, w.Pit().BoxLateral()) + Vector3(0.0f, 0.09f, 0.0f);
        EXPECT_TRUE(w.crew.PlaceForReview(patient().index, feet));
    }
    // A slot of a heading turned from the lane's forward direction.
    Vector3 Slot(float turn, float side) const {
        return feet + (Quaternion::Euler(0.0f, turn, 0.0f) * Vector3(0, 0, 1)) * (1.4f * side);
    }
    CrewWorld w;
    PitCrew::Member* patientPointer = nullptr;
    PitCrew::Member& patient() { return *patientPointer; }
    PitCrew::Rescue* rescue = nullptr;
    Vector3 feet;
};

float TurnOf(Quaternion q) {
    const Vector3 f = q * Vector3(0, 0, 1);
    return std::atan2(f.x, f.z) * 180.0f / 3.14159265f;
}

TEST(CrewPickup, HeadingsAreTriedFifteenDegreesApartTurningLeftFirst) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> blocked;  // a person at the slot of (turn, side)
        float winner;
        std::optional<float> carriers = std::nullopt;  // the heading whose slots they stand in; else at the patient
    };
    // A person at a slot also blocks the slots of the next headings on either side (0.37 m apart, inside
    // the 0.67 m square) and the opposite heading's other slot.
    const Case cases[] = {
        {"open lane", {}, 0.0f},
        {"a person ahead", {{0.0f, 1.0f}}, -30.0f},
        {"people ahead and left", {{0.0f, 1.0f}, {-30.0f, 1.0f}}, 30.0f},
        // The person ahead-left also blocks -60 (0.51 m off in both axes: inside the square, not the circle).
        {"people ahead and on both sides", {{0.0f, 1.0f}, {-30.0f, 1.0f}, {30.0f, 1.0f}}, -75.0f},
        {"people ahead and behind on the left", {{0.0f, 1.0f}, {-30.0f, -1.0f}}, 30.0f},
        // A 15 degree turn costs 0.045, more than the 0.73 m (0.0073) of walking it could save.
        {"carriers in the slots of +15", {}, 0.0f, 15.0f},
        // Between equal turns the carriers' walk decides.
        {"a person ahead, carriers in the slots of +30", {{0.0f, 1.0f}}, 30.0f, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LyingPatient l;
        // Both carriers at the patient: each slot costs the same 1.4 m of walking.
        l.rescue->front->feet = l.rescue->rear->feet = l.feet;
        if (c.carriers) {
            l.rescue->rear->feet = l.Slot(*c.carriers, -1.0f);
            l.rescue->front->feet = l.Slot(*c.carriers, 1.0f);
        }
        int blocker = 0;
        for (const auto& [turn, side] : c.blocked) {
            PitCrew::Member& person = l.w.Member(5, blocker++);
            person.incident = PitCrew::Incident::Working;
            person.feet = l.Slot(turn, side);
        }
        const Quaternion preferred = Quaternion::LookRotation(Vector3(0, 0, 1), Vector3(0, 1, 0));
        ASSERT_TRUE(l.w.crew.PickupFormation(l.patient(), *l.rescue, preferred));
        EXPECT_NEAR(TurnOf(l.rescue->pickup), c.winner, 0.01f);
        EXPECT_TRUE(l.rescue->pickupReady);
        EXPECT_LT(Horizontal(l.rescue->pickupAt, l.feet), 1e-5f);
    }
}

TEST(CrewPickup, TheFormationIsKeptUntilThePatientHasMovedMoreThanTwentyCentimetres) {
    LyingPatient l;
    l.rescue->front->feet = l.rescue->rear->feet = l.feet;
    const Quaternion preferred = Quaternion::LookRotation(Vector3(0, 0, 1), Vector3(0, 1, 0));
    ASSERT_TRUE(l.w.crew.PickupFormation(l.patient(), *l.rescue, preferred));
    ASSERT_NEAR(TurnOf(l.rescue->pickup), 0.0f, 0.01f);
    // A person now stands 0.3 m beyond the front slot, in the way of heading 0 from wherever the patient lies
    // within that distance.
    PitCrew::Member& person = l.w.Member(5, 0);
    person.incident = PitCrew::Incident::Working;
    person.feet = l.Slot(0.0f, 1.0f) + Vector3(0, 0, 0.3f);
    const Vector3 start = l.feet;
    struct Case {
        float moved;  // along the lane from where the formation was chosen
        float winner;
    };
    for (const Case c : {Case{0.1f, 0.0f}, Case{0.19f, 0.0f}, Case{0.3f, -30.0f}}) {
        SCOPED_TRACE(c.moved);
        l.patient().feet = start + Vector3(0, 0, c.moved);
        ASSERT_TRUE(l.w.crew.PickupFormation(l.patient(), *l.rescue, preferred));
        EXPECT_NEAR(TurnOf(l.rescue->pickup), c.winner, 0.01f);
        EXPECT_LT(Horizontal(l.rescue->pickupAt, c.winner == 0.0f ? start : l.patient().feet), 1e-5f);
    }
}

TEST(CrewPickup, TheLiftWaitsUntilThePatientHasLainOneSecond) {
    LyingPatient l;
    l.patient().age = 0.0f;
    // The carriers already stand in their slots: the medics wait only for the second to pass.
    const Quaternion preferred = Quaternion::LookRotation(Vector3(0, 0, 1), Vector3(0, 1, 0));
    ASSERT_TRUE(l.w.crew.PickupFormation(l.patient(), *l.rescue, preferred));
    const Vector3 f = l.rescue->pickup * Vector3(0, 0, 1);
    l.rescue->front->feet = l.feet + f * 1.4f;
    l.rescue->rear->feet = l.feet - f * 1.4f;
    float t = 0.0f;
    while (l.patient().incident == PitCrew::Incident::Waiting && t < 3.0f) {
        l.w.crew.SimulateContacts(CrewWorld::Dt);
        t += CrewWorld::Dt;
    }
    ASSERT_EQ(l.patient().incident, PitCrew::Incident::Escorted);
    EXPECT_GT(t, 1.0f - CrewWorld::Dt * 0.5f);
    EXPECT_LT(t, 1.0f + CrewWorld::Dt * 1.5f);
}

TEST(CrewPickup, TheLiftWaitsUntilBothCarriersStandWithinTheirSlots) {
    LyingPatient l;
    // One step chooses the formation (the patient has not lain long enough to be lifted).
    l.patient().age = 0.0f;
    l.w.crew.SimulateContacts(CrewWorld::Dt);
    ASSERT_TRUE(l.rescue->pickupReady);
    ASSERT_EQ(l.patient().incident, PitCrew::Incident::Waiting);
    l.patient().age = 5.0f;
    const Vector3 f = l.rescue->pickup * Vector3(0, 0, 1);
    const Vector3 frontSlot = l.feet + f * 1.4f, rearSlot = l.feet - f * 1.4f;
    // The front carrier in its slot, the rear one 0.5 m short of it: 3.6 m/s closes 0.06 m a step, so
    // it first stands within the 0.12 m^2 tolerance (0.346 m) after the third step.
    l.rescue->front->feet = frontSlot;
    l.rescue->rear->feet = rearSlot - f * 0.5f;
    int steps = 0;
    while (l.patient().incident == PitCrew::Incident::Waiting && steps < 60) {
        l.w.crew.SimulateContacts(CrewWorld::Dt);
        ++steps;
        if (l.patient().incident == PitCrew::Incident::Waiting) {
            EXPECT_GE((l.rescue->rear->feet - rearSlot).SqrMagnitude(), 0.12f) << "step " << steps;
        }
    }
    ASSERT_EQ(l.patient().incident, PitCrew::Incident::Escorted);
    EXPECT_EQ(steps, 3);
}

TEST(CrewPickup, TheCarriersWalkAt3Point6AndTheStretcherGoesAt2Point4) {
    LyingPatient l;
    l.patient().age = 5.0f;
    const PitCrew::Member& front = *l.rescue->front;
    const PitCrew::Member& rear = *l.rescue->rear;
    // The fastest step of each walker while it walks: its speed times the step, never more.
    float frontStep = 0.0f, rearStep = 0.0f, partyStep = 0.0f;
    for (int step = 0; step < 60 * 60 && l.patient().incident != PitCrew::Incident::OffDuty; ++step) {
        const Vector3 f = front.feet, r = rear.feet, p = l.patient().feet;
        const bool waiting = l.patient().incident == PitCrew::Incident::Waiting;
        l.w.crew.SimulateContacts(CrewWorld::Dt);
        if (waiting) {
            frontStep = std::max(frontStep, Horizontal(front.feet, f));
            rearStep = std::max(rearStep, Horizontal(rear.feet, r));
        } else if (l.patient().incident == PitCrew::Incident::Escorted) {
            partyStep = std::max(partyStep, Horizontal(l.patient().feet, p));
        }
    }
    ASSERT_EQ(l.patient().incident, PitCrew::Incident::OffDuty) << "delivered";
    EXPECT_NEAR(frontStep, 3.6f * CrewWorld::Dt, 1e-4f);
    EXPECT_NEAR(rearStep, 3.6f * CrewWorld::Dt, 1e-4f);
    EXPECT_NEAR(partyStep, 2.4f * CrewWorld::Dt, 1e-4f);
}

TEST(CrewPickup, ATeamsThreePatientsAreCarriedOneAtATimeInRosterOrder) {
    struct Case {
        const char* name;
        int late;  // a role that lies down only once the first patient is on the stretcher, or -1
        std::vector<int> delivered;
    };
    const Case cases[] = {
        {"all three lying from the start", -1, {1, 3, 5}},
        // Freed by the delivery, the medics go to the first of the roster, not to the next one stepped.
        {"the first of the roster lies down during a carry", 1, {3, 1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrewWorld w;
        w.crew.EnsureReady();
        const PitCrew::Rescue& medics = *w.crew.medicalTeams.at(Team);
        // Three of the team lie in the lane, the last of the roster first along it.
        const int roles[] = {5, 1, 3};
        auto Lie = [&](int k) {
            PitCrew::Member& m = w.Member(Team, roles[k]);
            const float s = w.Pit().BoxDistance(Team) + 16.0f + 5.0f * k;
            ASSERT_TRUE(
                w.crew.PlaceForReview(m.index, w.circuit->Point(s, w.Pit().BoxLateral()) + Vector3(0, 0.09f, 0)));
            m.incident = PitCrew::Incident::Waiting;
            m.age = 0.0f;
        };
        int lateK = -1;
        for (int k = 0; k < 3; ++k) {
            if (roles[k] == c.late)
                lateK = k;
            else
                ASSERT_NO_FATAL_FAILURE(Lie(k));
        }
        LogWatch log;
        std::vector<int> delivered;
        const PitCrew::Member* served = nullptr;
        for (int step = 0; step < 60 * 240 && delivered.size() < 3; ++step) {
            w.crew.SimulateContacts(CrewWorld::Dt);
            int carried = 0;
            for (int k = 0; k < 3; ++k) {
                PitCrew::Member& m = w.Member(Team, roles[k]);
                carried += m.incident == PitCrew::Incident::Escorted;
                if (lateK >= 0 && k != lateK && m.incident == PitCrew::Incident::Escorted &&
                    w.Member(Team, c.late).incident == PitCrew::Incident::Working) {
                    ASSERT_NO_FATAL_FAILURE(Lie(lateK));
                }
                if (m.incident == PitCrew::Incident::OffDuty &&
                    std::find(delivered.begin(), delivered.end(), roles[k]) == delivered.end())
                    delivered.push_back(roles[k]);
            }
            ASSERT_LE(carried, 1) << "step " << step;
            if (medics.patient && medics.patient != served) {
                // A patient taken on is the first of the roster still lying or carried.
                int first = -1;
                for (int r = 0; r < 6 && first < 0; ++r) {
                    const auto incident = w.Member(Team, r).incident;
                    if (incident == PitCrew::Incident::Waiting || incident == PitCrew::Incident::Escorted) first = r;
                }
                ASSERT_EQ(medics.patient, &w.Member(Team, first)) << "step " << step;
            }
            served = medics.patient;
        }
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(w.crew.EscortedCount(), 3);
        EXPECT_EQ(log.Count("CREW_STRETCHER_DELIVERED_VIA_GATE worker="), 3);
    }
}

TEST(CrewFlight, AFlyingPersonFollowsExplicitEulerSteps) {
    CrewWorld w;
    w.crew.EnsureReady();
    for (const auto& m : w.crew.members) m->incident = PitCrew::Incident::OffDuty;
    PitCrew::Member& m = w.Member(Team, 4);
    const float s = w.Pit().BoxDistance(Team) + 20.0f;
    const Vector3 start = w.circuit->Point(s, w.Pit().BoxLateral()) + Vector3(0, 0.09f, 0);
    ASSERT_TRUE(w.crew.PlaceForReview(m.index, start));
    m.incident = PitCrew::Incident::Flying;
    m.age = 0.0f;
    m.ground = start.y;
    // Along the lane and up: it stays clear of the wall.
    const Vector3 launch = w.circuit->Direction(s) * 3.0f + Vector3(0, 5.0f, 0);
    m.velocity = launch;
    const float dt = CrewWorld::Dt;
    // It lands in the first step whose end lies at the ground (within a millimetre) while falling.
    auto height = [&](int n) { return n * launch.y * dt - 9.81f * dt * dt * n * (n - 1) / 2.0f; };
    int landing = 2;
    while (height(landing) > 0.001f) ++landing;
    ASSERT_EQ(landing, 63);
    int landedAt = -1;
    for (int n = 1; n <= 120 && landedAt < 0; ++n) {
        w.crew.SimulateContacts(dt);
        // Position from the velocity before each step's gravity: y(n) = y0 + n vy dt - g dt^2 n (n - 1) / 2.
        const float y = start.y + n * launch.y * dt - 9.81f * dt * dt * n * (n - 1) / 2.0f;
        const Vector3 along = start + Vector3(launch.x, 0, launch.z) * (n * dt);
        if (m.incident != PitCrew::Incident::Flying) {
            landedAt = n;
            EXPECT_NEAR(m.feet.y, std::max(y, m.ground), 1e-3f);
            break;
        }
        ASSERT_NEAR(m.feet.y, std::max(y, m.ground), 2e-4f) << "step " << n;
        ASSERT_NEAR(m.feet.x, along.x, 2e-4f) << "step " << n;
        ASSERT_NEAR(m.feet.z, along.z, 2e-4f) << "step " << n;
        EXPECT_NEAR(m.age, n * dt, 1e-4f);
    }
    EXPECT_EQ(landedAt, landing);
    EXPECT_EQ(m.incident, PitCrew::Incident::Waiting);
    EXPECT_EQ(m.velocity.SqrMagnitude(), 0.0f);
    // The top of the discrete arc, at step 31.
    EXPECT_NEAR(w.crew.HighestFlight(), height(31), 2e-4f);
    EXPECT_GT(height(31), height(30));
    EXPECT_GT(height(31), height(32));
}

}  // namespace
}  // namespace KagiroRacing::Testing
