/*
 * Checks how a car is set up, reset, recovered and measured, mostly without running a step. The
 * tests put a car in a known state by writing its fields or calling Place, make one call and
 * compare the fields. Because the start line lies at the origin of a straight along +z, world x
 * reads as the lateral offset and world z as the distance from the line, negative before it. The
 * fixture builds the track first, since the race and the length are initialised from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "car_fixture.h"
#include "track/pit_lane.h"
#include "race/pit_stop.h"
#include "race/tyre_config.h"
#include "race/vehicle_physics.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;
using Testing::Place;

class CarLifecycle : public ::testing::Test {
protected:
    std::unique_ptr<Circuit> track = Testing::StadiumCircuit();
    RaceContext race{*track};
    float L = track->Length();
};

TEST_F(CarLifecycle, ResetSlotTable) {
    struct Slot {
        int slot;
        float d;
        float lateral;
    };
    // Slots come in pairs 16 m apart, even ones at +2.25 and odd ones at -2.25. The rows do not
    // follow the slot number: slots 2 and 3 stand in front at -14, ahead of 0 and 1 at -30.
    const Slot slots[] = {{0, -30, 2.25f}, {1, -30, -2.25f}, {2, -14, 2.25f}, {3, -14, -2.25f},
                          {4, -46, 2.25f}, {5, -46, -2.25f}, {6, -62, 2.25f}, {7, -62, -2.25f}};
    RaceCar car(race, 3, 3);
    for (const Slot& s : slots) {
        // One car goes through all the slots and its revision grows with each Reset, so the check
        // is on the difference. The speed, yaw and finish time below are dirtied for each slot so
        // that Reset has something to clear.
        int revision = car.damage.Revision;
        car.speed = 30.0f;
        car.yaw = 40.0f;
        car.finishTime = 12.0f;
        car.Reset(5, TyreKind::Soft, s.slot);
        EXPECT_EQ(car.GridSlot, s.slot);
        EXPECT_NEAR(car.position.z, s.d, 1e-3f) << s.slot;
        EXPECT_NEAR(car.position.x, s.lateral, 1e-4f) << s.slot;
        EXPECT_NEAR(car.lateral, s.lateral, 1e-4f) << s.slot;
        // Distance is kept within the lap, so a slot 30 m before the line reads L - 30 while its
        // world z is -30.
        EXPECT_NEAR(car.distance, L + s.d, 1e-2f) << s.slot;
        EXPECT_FLOAT_EQ(car.speed, 0.0f);
        EXPECT_NEAR(car.yaw, 0.0f, 1e-4f);
        EXPECT_FLOAT_EQ(car.finishTime, -1.0f);
        EXPECT_EQ(car.damage.Revision, revision + 1);
        EXPECT_EQ(car.tyres.Kind, TyreKind::Soft);
        EXPECT_EQ(car.progress.targetLaps, 5);
    }
}

TEST_F(CarLifecycle, ResetSlotFromIdAndClamp) {
    // A team index of -1 falls back to the id, here 5, which also picks the grid slot.
    RaceCar car(race, 5, -1);
    EXPECT_EQ(car.teamId, 5);
    EXPECT_EQ(car.team, "Alpine");
    EXPECT_EQ(car.GridSlot, 5);
    EXPECT_TRUE(car.automatic);
    EXPECT_NEAR(car.position.z, -46.0f, 1e-3f);
    // Slot 9 is past the end of the grid and is clamped to the last slot, 7.
    car.Reset(3, TyreKind::Medium, 9);
    EXPECT_EQ(car.GridSlot, 7);
    EXPECT_NEAR(car.position.z, -62.0f, 1e-3f);
    // Id and team may differ: id 0 gives a car that is not automatic, while team index 2 chooses
    // the name and colour.
    RaceCar player(race, 0, 2);
    EXPECT_FALSE(player.automatic);
    EXPECT_EQ(player.team, "Red Bull");
    EXPECT_FLOAT_EQ(player.color.r, 0x17 / 255.0f);
    // A team index outside the table leaves the names empty instead of reading past it.
    RaceCar stray(race, 1, 12);
    EXPECT_TRUE(stray.team.empty());
}

TEST_F(CarLifecycle, ResetClearsRaceState) {
    RaceCar car(race, 1, 1);
    car.retired = true;
    car.retiredAt = 5.0f;
    car.lostWheels = 3;
    car.crush.Front = 0.4f;
    car.crewPenaltyRemaining = 3.0f;
    car.touching.insert(4);
    car.wallHits = 7;
    car.resets = 2;
    car.damage.Apply(200.0f / 3.6f, 1.0f);
    car.collisions.Record(10.0f);
    car.ersMultiplier = 1.2f;
    car.Reset(3, TyreKind::Hard, 1);
    EXPECT_FALSE(car.retired);
    EXPECT_FLOAT_EQ(car.retiredAt, -1.0f);
    EXPECT_EQ(car.lostWheels, 0);
    EXPECT_FLOAT_EQ(car.crush.Maximum(), 0.0f);
    EXPECT_FLOAT_EQ(car.crewPenaltyRemaining, 0.0f);
    EXPECT_TRUE(car.touching.empty());
    EXPECT_EQ(car.wallHits, 0);
    EXPECT_EQ(car.resets, 0);
    EXPECT_EQ(car.damage.Grade, DamageGrade::None);
    // The grade of the last impact outlives the reset, although the damage grade itself goes back
    // to None.
    EXPECT_EQ(car.damage.LastImpactGrade, DamageGrade::Medium);
    EXPECT_EQ(car.collisions.Count, 0);
    EXPECT_FLOAT_EQ(car.ersMultiplier, 1.0f);
    // NaN means that no motion time is set. It never equals itself, so it has to be tested with
    // isnan.
    EXPECT_TRUE(std::isnan(car.motionTime));
    EXPECT_EQ(car.previousPosition, car.position);
}

TEST_F(CarLifecycle, RecoverTargets) {
    RaceCar even(race, 2, 2);
    Place(even, 500.0f, 4.0f, 1.0f);
    // A car that has not started goes back to 38 m before the line, wherever it stood, and 1.5 m
    // to the side: positive for car 2, negative for car 3.
    even.Recover();
    EXPECT_NEAR(even.position.z, -38.0f, 1e-3f);
    EXPECT_NEAR(even.position.x, 1.5f, 1e-4f);
    EXPECT_EQ(even.resets, 1);
    EXPECT_FLOAT_EQ(even.speed, 0.0f);

    RaceCar odd(race, 3, 3);
    odd.Recover();
    EXPECT_NEAR(odd.position.x, -1.5f, 1e-4f);

    // Started with nextGate 0: 3 m past gate 39, which lies on the straight before the line.
    RaceCar started(race, 4, 4);
    started.progress.started = true;
    started.progress.nextGate = 0;
    started.Recover();
    float d = L - L / 40.0f + 3.0f;
    EXPECT_NEAR(started.distance, d, 0.02f);
    EXPECT_NEAR(started.position.z, d - L, 0.02f);

    // The target is the gate before the next one plus 3 m. With 40 gates spaced L / 40 apart,
    // nextGate 5 leads to gate 4, while nextGate 0 wraps round to gate 39.
    started.progress.nextGate = 5;
    started.Recover();
    EXPECT_NEAR(started.distance, L * 4.0f / 40.0f + 3.0f, 0.02f);
}

TEST_F(CarLifecycle, RecoverRefusedStatesChangeNothing) {
    struct Case {
        const char* name;
        void (*set)(RaceCar&);
    };
    const Case cases[] = {
        {"retired", [](RaceCar& c) { c.retired = true; }},
        {"finished", [](RaceCar& c) { c.progress.finished = true; }},
        {"pit-locked", [](RaceCar& c) { c.pit.Phase = PitPhase::Selecting; }},
        {"penalised", [](RaceCar& c) { c.crewPenaltyRemaining = 2.0f; }},
    };
    for (const Case& c : cases) {
        // A fresh car for each case keeps one refusing state from hiding another. It rolls at 1
        // m/s away from the recovery spot, so a move or a stop would show.
        RaceCar car(race, 2, 2);
        Place(car, 500.0f, 4.0f, 1.0f);
        c.set(car);
        Vector3 position = car.position;
        float yaw = car.yaw;
        car.Recover();
        EXPECT_EQ(car.resets, 0) << c.name;
        EXPECT_EQ(car.position, position) << c.name;
        EXPECT_FLOAT_EQ(car.yaw, yaw) << c.name;
        EXPECT_FLOAT_EQ(car.speed, 1.0f) << c.name;
    }
}

TEST_F(CarLifecycle, DerivedValues) {
    RaceCar car(race, 1, 1);
    car.yaw = 0.0f;
    // At yaw 0 forward is +z, so 4 becomes the speed, the sideways 3 becomes drift and the
    // vertical 5 is dropped. Ground speed is then the length of (3, 4), which is 5.
    car.SetVelocity(Vector3(3.0f, 5.0f, 4.0f));
    EXPECT_FLOAT_EQ(car.speed, 4.0f);
    EXPECT_EQ(car.driftVelocity, Vector3(3.0f, 0.0f, 0.0f));
    EXPECT_EQ(car.Velocity(), Vector3(3.0f, 0.0f, 4.0f));
    EXPECT_FLOAT_EQ(car.GroundSpeed(), 5.0f);
    car.contactResponse.Add(Vector3(1.0f, 0.0f, 0.0f));
    // A vector response is added in world axes and a plain number along the heading: (3 + 1, 0, 4
    // + 2) gives (4, 0, 6).
    car.contactResponse.Add(2.0f);
    EXPECT_EQ(car.ContactVelocity(), Vector3(4.0f, 0.0f, 6.0f));

    // A new medium set (1.07) with factor 0.85 and loss 0.05.
    car.Reset(3, TyreKind::Medium, 1);
    car.damage.Factor = 0.85f;
    car.damage.ProgressiveLoss = 0.05;
    EXPECT_NEAR(car.BasePerformanceIndex(), 1.07f * 0.85f - 0.05f, 1e-5f);
    EXPECT_NEAR(car.BasePerformanceIndex(), 0.8595f, 1e-5f);
    car.ersMultiplier = 1.2f;
    EXPECT_NEAR(car.EffectiveMaxSpeed(), 0.8595f * 1.2f * 91.66667f, 1e-3f);
    // A loss of 2 would push the index below zero, so top speed stops at 0. Braking does not
    // depend on the index and keeps its full 29.
    car.damage.ProgressiveLoss = 2.0;
    EXPECT_FLOAT_EQ(car.EffectiveMaxSpeed(), 0.0f);
    EXPECT_FLOAT_EQ(car.BrakingForce(), 29.0f);

    // With aiPhysics on, the index is a fixed 1.03 despite the loss of 2 still set above. The AI
    // performance scales braking by its square, 29 * 0.9 * 0.9 = 23.49, and the steering limit is
    // looked up at speed / 0.9, so 18 m/s is treated as 20.
    car.aiPhysics = true;
    car.aiPerformance = 0.9f;
    EXPECT_FLOAT_EQ(car.BasePerformanceIndex(), 1.03f);
    EXPECT_NEAR(car.BrakingForce(), 23.49f, 1e-4f);
    EXPECT_FLOAT_EQ(car.MotionScale(), 0.9f);
    car.speed = 18.0f;
    EXPECT_NEAR(car.SteeringLimit(), VehiclePhysics::MaxSteer(20.0f), 1e-4f);
}

TEST_F(CarLifecycle, OffRoadAndPavedPitSurface) {
    RaceCar car(race, 1, 1);
    // The two offsets bracket the road edge, which lies between 6.4 and 6.6 m from the centre
    // line.
    Place(car, 1000.0f, 6.4f);
    EXPECT_FALSE(car.OffRoad());
    Place(car, 1000.0f, 6.6f);
    EXPECT_TRUE(car.OffRoad());
    // Paved pit lane between the ramps counts as road.
    Place(car, 0.0f, track->Pit().LaneCenter());
    EXPECT_TRUE(track->Pit().IsPaved(car.distance, car.lateral));
    EXPECT_FALSE(car.OffRoad());
}

}  // namespace
}  // namespace KagiroRacing
