/*
 * Drives a PitStop through its phases: Driving, Selecting once the car stands in its own box,
 * Servicing after a confirmed choice, and back to Driving. The fixture steps it at 60 ticks a
 * second with a worn tyre set and a damage state, which the service changes when it ends. The
 * consumed latch keeps the selection from reopening until the car leaves the box or Reopen is
 * called. The last test feeds received state, including bad values, into the same object.
 */
#include "race/pit_stop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "race/damage_state.h"
#include "race/online_car_state.h"
#include "track/pit_lane.h"
#include "track/track_catalog.h"
#include "race/tyre_config.h"
#include "race/tyre_set.h"

namespace KagiroRacing {
namespace {

constexpr float Dt = 1.0f / 60.0f;

class PitStopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The 3000 m on the tyres let a test tell a fresh set, at 0 m, from the one already
        // fitted.
        tyres.Install(TyreKind::Medium);
        tyres.AddDistance(3000.0f, false);
    }
    const PitLane lane{TrackCatalog::Get("kagiro")};
    // One step of a car of team 2 standing at a track position with a speed.
    void Tick(float distance, float lateral, float speed) {
        // PitStop gets only a yes or no for the box, so the position is judged here by PitLane.
        pit.Tick(lane.InBox(2, distance, lateral), speed, Dt, tyres, &damage);
    }
    // The box of team 2 is at -70, so adding the lap length gives 5737 m.
    void StandInBox() { Tick(lane.BoxDistance(2) + 5807.0f, lane.BoxLateral(), 0.0f); }
    // Steps until the service ends; returns the steps taken.
    int Serve() {
        // The bound of 10000 steps, about 167 s, makes a service that never ends fail a check
        // instead of hanging the test.
        int steps = 0;
        while (pit.Phase == PitPhase::Servicing && steps < 10000) {
            pit.Tick(true, 0.0f, Dt, tyres, &damage);
            ++steps;
        }
        return steps;
    }
    PitStop pit;
    TyreSet tyres;
    DamageState damage;
};

TEST_F(PitStopTest, SelectionOpensOnceWhenStandingInTheOwnBox) {
    const float box = lane.BoxDistance(2) + 5807.0f;
    const float lateral = lane.BoxLateral();
    Tick(box, lateral, 4.0f / 3.6f);  // 4 km/h: too fast
    EXPECT_EQ(pit.Phase, PitPhase::Driving);
    Tick(box + 20.0f, lateral, 0.0f);  // outside the box
    EXPECT_EQ(pit.Phase, PitPhase::Driving);
    // The box of team 3 lies 55 m further on, beyond the 6 m that InBox allows.
    pit.Tick(lane.InBox(3, box, lateral), 0.0f, Dt, tyres, &damage);  // another team's car
    EXPECT_EQ(pit.Phase, PitPhase::Driving);
    Tick(box, lateral, 3.0f / 3.6f);  // within 3 km/h: the first step opens it
    EXPECT_EQ(pit.Phase, PitPhase::Selecting);
    EXPECT_TRUE(pit.consumed);
    EXPECT_TRUE(pit.Locked());
    Tick(box, lateral, 0.0f);
    EXPECT_EQ(pit.Phase, PitPhase::Selecting);

    // Cancel returns to Driving but leaves consumed set, so 30 more steps at rest open nothing.
    // Reopen is the way past the latch without leaving the box.
    pit.Cancel();
    EXPECT_EQ(pit.Phase, PitPhase::Driving);
    EXPECT_EQ(pit.StationarySeconds, 0.0f);
    for (int i = 0; i < 30; ++i) Tick(box, lateral, 0.0f);
    EXPECT_EQ(pit.Phase, PitPhase::Driving);  // the latch holds it closed
    EXPECT_TRUE(pit.Reopen(true, 0.0f));
    EXPECT_EQ(pit.Phase, PitPhase::Selecting);

    Tick(box + 20.0f, lateral, 0.0f);  // leaving re-arms the latch
    EXPECT_EQ(pit.Phase, PitPhase::Driving);
    EXPECT_FALSE(pit.consumed);
    Tick(box, lateral, 0.0f);
    EXPECT_EQ(pit.Phase, PitPhase::Selecting);
}

TEST_F(PitStopTest, ServiceTable) {
    // The via flags pick the method that is called, with ConfirmService when both are off. Kinds
    // 0, 2 and 3 fit soft, hard and wet. Tyres take 1.0 s, and a combined service takes the longer
    // time, not the sum: light damage with tyres is 1.8 s, not 2.8. Severe damage refuses the
    // whole request, tyres included.
    struct Case {
        const char* what;
        DamageGrade grade;
        int kind;
        bool tyres, repair, viaConfirm, viaRepair;
        bool accepted;
        float duration;
        int tyreChanges, repairs;
        TyreKind fitted;
    } cases[] = {
        {"tyres", DamageGrade::None, 0, true, false, true, false, true, 1.0f, 1, 0, TyreKind::Soft},
        {"repair light", DamageGrade::Light, 0, false, true, false, true, true, 1.8f, 0, 1, TyreKind::Medium},
        {"both medium", DamageGrade::Medium, 2, true, true, false, false, true, 2.5f, 1, 1, TyreKind::Hard},
        {"both light", DamageGrade::Light, 3, true, true, false, false, true, 1.8f, 1, 1, TyreKind::Wet},
        {"repair severe", DamageGrade::Severe, 2, true, true, false, false, false, 0.0f, 0, 0,
         TyreKind::Medium},
        {"repair undamaged", DamageGrade::None, 2, false, true, false, false, false, 0.0f, 0, 0,
         TyreKind::Medium},
        {"kind 5", DamageGrade::None, 5, true, false, false, false, false, 0.0f, 0, 0, TyreKind::Medium},
        {"confirm kind -1", DamageGrade::None, -1, true, false, true, false, false, 0.0f, 0, 0,
         TyreKind::Medium},
        {"nothing asked", DamageGrade::Light, 1, false, false, false, false, false, 0.0f, 0, 0,
         TyreKind::Medium},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused case ends in Selecting and an accepted one with the latch still set, so both
        // are cleared before the next. Selected survives Reset and Leave and is therefore set by
        // hand.
        pit.Reset();
        pit.Leave();
        tyres = TyreSet();
        tyres.Install(TyreKind::Medium);
        tyres.AddDistance(3000.0f, false);
        damage = DamageState();
        damage.Grade = c.grade;
        pit.Selected = TyreKind::Medium;
        StandInBox();
        ASSERT_EQ(pit.Phase, PitPhase::Selecting);
        bool accepted;
        if (c.viaConfirm) {
            accepted = pit.Confirm(c.kind);
        } else if (c.viaRepair) {
            accepted = pit.ConfirmRepair(&damage);
        } else {
            accepted = pit.ConfirmService(c.kind, c.tyres, c.repair, &damage);
        }
        ASSERT_EQ(accepted, c.accepted);
        if (!accepted) {
            EXPECT_EQ(pit.Phase, PitPhase::Selecting);
            EXPECT_EQ(pit.Selected, TyreKind::Medium);
            continue;
        }
        EXPECT_FLOAT_EQ(pit.Duration, c.duration);
        // The refused call must not restart the service either, so Remaining is compared after it.
        EXPECT_FALSE(pit.Confirm(0));  // not while servicing
        EXPECT_FLOAT_EQ(pit.Remaining, c.duration);
        const int steps = Serve();
        // A 1.8 s service takes 1.8 * 60 = 108 steps. Subtracting 0.001 before rounding up keeps a
        // quotient such as 108.00001 from becoming 109.
        EXPECT_EQ(steps, static_cast<int>(std::ceil(c.duration / Dt - 1e-3f)));
        EXPECT_EQ(pit.Phase, PitPhase::Driving);
        EXPECT_EQ(pit.Completed, 1);
        EXPECT_EQ(pit.TyreChanges, c.tyreChanges);
        EXPECT_EQ(pit.Repairs, c.repairs);
        EXPECT_EQ(tyres.Kind, c.fitted);
        EXPECT_EQ(tyres.DistanceMeters == 0.0, c.tyreChanges == 1);
        if (c.repairs == 1) {
            EXPECT_EQ(damage.Grade, DamageGrade::None);
        }
        // Still standing in the box after the service: stays in Driving until Reopen.
        StandInBox();
        EXPECT_EQ(pit.Phase, PitPhase::Driving);
    }
}

TEST_F(PitStopTest, RepairIsCountedOnlyWhenItRan) {
    damage.Grade = DamageGrade::Light;
    StandInBox();
    ASSERT_TRUE(pit.ConfirmRepair(&damage));
    while (pit.Phase == PitPhase::Servicing) pit.Tick(true, 0.0f, Dt, tyres, nullptr);
    // The repair was accepted with a damage state but every step ran without one, so nothing was
    // repaired. The stop itself still counts as completed.
    EXPECT_EQ(pit.Repairs, 0);
    EXPECT_EQ(pit.Completed, 1);
    EXPECT_EQ(pit.TyreChanges, 0);
}

TEST_F(PitStopTest, ResetAndLeave) {
    StandInBox();
    ASSERT_TRUE(pit.Confirm(TyreKind::Hard));
    Serve();
    ASSERT_EQ(pit.Completed, 1);
    pit.Reset();
    EXPECT_EQ(pit.Selected, TyreKind::Hard);  // kept for the next race
    EXPECT_EQ(pit.Completed, 0);
    EXPECT_EQ(pit.TyreChanges, 0);
    EXPECT_FALSE(pit.consumed);

    StandInBox();
    ASSERT_TRUE(pit.Confirm(TyreKind::Soft));
    pit.Leave();  // a recovery during the service
    EXPECT_EQ(pit.Phase, PitPhase::Driving);
    EXPECT_EQ(pit.Remaining, 0.0f);
    EXPECT_EQ(pit.Selected, TyreKind::Soft);
    // Reopen needs both conditions: the car in its box, and slow enough. 2 m/s is 7.2 km/h, above
    // the 3 km/h limit.
    EXPECT_FALSE(pit.Reopen(false, 0.0f));
    EXPECT_FALSE(pit.Reopen(true, 2.0f));
    pit.Cancel();  // outside Selecting: nothing
    EXPECT_EQ(pit.Phase, PitPhase::Driving);
}

TEST_F(PitStopTest, ImportOnlineValidatesEnums) {
    OnlineCarState s;
    s.pitPhase = 2;
    s.pitService = 2;
    s.pitSelected = 3;
    s.pitRemaining = 1.5f;
    s.stationary = 0.25f;
    s.pitDuration = 2.5f;
    pit.ImportOnline(s);
    EXPECT_EQ(pit.Phase, PitPhase::Servicing);
    EXPECT_EQ(pit.Service, PitService::Both);
    EXPECT_EQ(pit.Selected, TyreKind::Wet);
    EXPECT_FLOAT_EQ(pit.Remaining, 1.5f);

    OnlineCarState bad;
    bad.pitPhase = 7;
    bad.pitService = -1;
    bad.pitSelected = 9;
    bad.pitRemaining = std::numeric_limits<float>::quiet_NaN();
    bad.stationary = 1.0f;
    bad.pitDuration = 3.0f;
    // Each field is judged by itself: the enums out of range and the NaN keep their earlier
    // values, while the valid stationary time of 1.0 is still taken. The service then runs on from
    // the kept 1.5 s.
    pit.ImportOnline(bad);
    EXPECT_EQ(pit.Phase, PitPhase::Servicing);
    EXPECT_EQ(pit.Service, PitService::Both);
    EXPECT_EQ(pit.Selected, TyreKind::Wet);
    EXPECT_FLOAT_EQ(pit.Remaining, 1.5f);
    EXPECT_FLOAT_EQ(pit.StationarySeconds, 1.0f);
    // A client's prediction then completes the service with a valid compound.
    while (pit.Phase == PitPhase::Servicing) pit.Tick(true, 0.0f, Dt, tyres, &damage);
    EXPECT_EQ(tyres.Kind, TyreKind::Wet);
}

}  // namespace
}  // namespace KagiroRacing
