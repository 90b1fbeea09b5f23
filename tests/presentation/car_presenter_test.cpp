/*
 * Drives a RaceCar in fixed steps on the stadium circuit and checks what a CarPresenter draws from
 * it. In most tests Race::Step carries the data: it lets the presenter note the old steering,
 * ticks the car, then updates and renders the presenter from the result. The offline tests compare
 * pose, wheel turns and sparks with the car's own values, and the isolation test compares the car
 * with a twin that has no presenter. The online tests skip the tick and feed the presenter a
 * server state, an empty motion buffer or a retired car.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/vector3.h"
#include "presentation/car_presenter.h"
#include "presentation/presentation_math.h"
#include "race/online_car_state.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "track/circuit.h"
#include "track/track_catalog.h"
#include "car_root_fixture.h"
#include "stadium.h"

namespace KagiroRacing {
namespace {

using Testing::Stadium;

using engine::Quaternion;
using engine::Vector3;

// At 120 steps a second, loops of 240, 600 and 1800 steps stand for 2, 5 and 15 seconds of
// driving.
constexpr float Dt = 1.0f / 120.0f;
// About 2.293 m for a wheel radius of 0.365 m, so 80 m/s is roughly 34.9 turns a second.
constexpr float WheelCircumference = 2.0f * 3.14159265358979f * 0.365f;

// One race with its own car, so that two races can run side by side.
struct Race {
    // The order of these members matters: the context is built from the circuit and the car from
    // the context, and members are initialised from top to bottom.
    std::unique_ptr<Circuit> circuit = Stadium();
    RaceContext context{*circuit};
    RaceCar car{context, 1, 1};
    float time = 0.0f;

    // One step with the given inputs; the presenter, when given, follows it as the session does.
    void Step(float throttle, float brake, float steer, CarPresenter* presenter = nullptr) {
        // The old steering must be captured before the new input overwrites it, as it is the
        // starting value of the steering blend.
        if (presenter) presenter->CaptureSteering(car);
        car.throttle = throttle;
        car.brake = brake;
        car.steer = steer;
        // Time moves on before the tick, so the car is given the time at the end of the step.
        time += Dt;
        car.Tick(Dt, time, time, false);
        if (presenter) {
            presenter->Update(car, Dt);
            presenter->Render(car, 0.5f);
        }
    }
};

// Exact comparison on purpose: a tolerance would hide a small influence of the drawing on the car.
// Separate checks show which component differs.
void ExpectSameVector(const Vector3& a, const Vector3& b) {
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

TEST(CarPresenterPose, DrawsBetweenTheStepStartAndTheCarAtAFraction) {
    Race race;
    CarPresenter presenter;
    presenter.Reset(race.car);
    for (int i = 0; i < 240; ++i) race.Step(1.0f, 0.0f, 0.0f, &presenter);
    // This step is written out by hand because the steering and its limit have to be read between
    // the capture and the tick, which Step leaves no room for.
    presenter.CaptureSteering(race.car);
    const float steerBefore = race.car.steer;
    const float angleBefore = race.car.steer * race.car.SteeringLimit();
    race.car.steer = 0.6f;
    race.car.throttle = 1.0f;
    race.time += Dt;
    race.car.Tick(Dt, race.time, race.time, false);
    presenter.Update(race.car, Dt);

    const Vector3 from = race.car.previousPosition;
    const Vector3 to = race.car.position;
    // Makes sure the step covers a real distance; with both ends at one point, the position checks
    // would pass at every fraction.
    ASSERT_GT(Vector3::Distance(from, to), 0.1f);
    // The limit is read again after the tick: the drawn angle is blended between two finished
    // angles, not made from a blended steer and a single limit.
    const float angleAfter = race.car.steer * race.car.SteeringLimit();

    struct Case {
        float fraction;
        float expected;  // the clamped share of the way
    };
    // Fractions outside 0 to 1 must stop at the ends, so 2 draws the same pose as 1. From a steer
    // of 0, a fraction of 0.25 would give 0.25 * 0.6 = 0.15.
    for (const Case c : {Case{-1.0f, 0.0f}, Case{0.0f, 0.0f}, Case{0.25f, 0.25f}, Case{0.5f, 0.5f},
                         Case{1.0f, 1.0f}, Case{2.0f, 1.0f}}) {
        SCOPED_TRACE(c.fraction);
        presenter.Render(race.car, c.fraction);
        const Vector3 expected = from + (to - from) * c.expected;
        EXPECT_NEAR(presenter.renderPosition.x, expected.x, 1e-4f);
        EXPECT_NEAR(presenter.renderPosition.z, expected.z, 1e-4f);
        EXPECT_NEAR(presenter.RenderSteer, steerBefore + c.expected * (0.6f - steerBefore), 1e-6f);
        EXPECT_NEAR(presenter.RenderSteerDegrees, angleBefore + c.expected * (angleAfter - angleBefore), 1e-4f);
    }
    // The ends are the step's start rotation and the car's rotation now.
    presenter.Render(race.car, 0.0f);
    EXPECT_EQ(presenter.renderRotation, race.car.lastStep.startRotation);
    presenter.Render(race.car, 1.0f);
    EXPECT_EQ(presenter.renderRotation, race.car.BodyRotation());
    // The two end rotations must differ, or the two equalities above could not tell one end from
    // the other.
    EXPECT_FALSE(race.car.lastStep.startRotation == race.car.BodyRotation());
}

TEST(CarPresenterPose, AStillCarIsDrawnWhereItStandsAtAnyFraction) {
    Race race;
    CarPresenter presenter;
    presenter.Reset(race.car);
    // A second of turning under power leaves real motion behind, so a leftover start pose would
    // show in the checks below.
    for (int i = 0; i < 120; ++i) race.Step(1.0f, 0.0f, 0.2f, &presenter);
    race.car.steer = 0.5f;
    race.car.ClearMotion();
    // Sync comes after the steer change and ClearMotion, so the presenter takes both ends of its
    // blend from the car at rest; even fraction 0 then shows a steer of 0.5.
    presenter.Sync(race.car);
    for (float f : {0.0f, 0.3f, 1.0f}) {
        SCOPED_TRACE(f);
        presenter.Render(race.car, f);
        EXPECT_EQ(presenter.renderPosition, race.car.position);
        EXPECT_EQ(presenter.renderRotation, race.car.BodyRotation());
        EXPECT_FLOAT_EQ(presenter.RenderSteer, 0.5f);
    }
    EXPECT_EQ(presenter.wheelMotion.PreviousTurns, presenter.wheelMotion.Turns);
    EXPECT_EQ(presenter.wheelMotion.Rps, 0.0f);
    // A negative time must give no blend. The bare formula 1 - exp(-t / 0.075) would give about
    // -617,000 for -1 s.
    EXPECT_FLOAT_EQ(PresentationMath::Blend(-1.0f, 0.075f), 0.0f);
}

TEST(CarPresenterWheels, RollTheDistanceTheCarCoversAndSparkOnlyUnderBraking) {
    Race race;
    CarPresenter presenter;
    presenter.Reset(race.car);
    float travelled = 0.0f;
    for (int i = 0; i < 600; ++i) {
        const Vector3 before = race.car.position;
        race.Step(1.0f, 0.0f, 0.0f, &presenter);
        travelled += Vector3::Distance(before, race.car.position);
        // The rate follows the speed at the end of the step, because the presenter updates after
        // the tick.
        ASSERT_NEAR(presenter.wheelMotion.Rps, race.car.speed / WheelCircumference, 1e-4f);
        ASSERT_EQ(presenter.wheelMotion.Sparks, 0.0f);
    }
    ASSERT_GT(race.car.speed, 20.0f);
    // The turns come from speed and the distance from summed positions, so the two agree within 1
    // % rather than exactly.
    EXPECT_NEAR(presenter.wheelMotion.Turns * WheelCircumference, travelled, travelled * 0.01f);

    // Hard braking above 260 km/h sparks at full strength and turns the wheels 28 % slower.
    struct Case {
        const char* name;
        float brake;
        float speed;
        float sparks;
    };
    // Speeds are in m/s: 80 is 288 km/h, above the 260 km/h mark, so brake pressure alone
    // separates the first two cases.
    for (const Case c : {Case{"braking hard at speed", 1.0f, 80.0f, 1.0f}, Case{"braking gently", 0.7f, 80.0f, 0.0f},
                         Case{"rolling", 0.0f, 30.0f, 0.0f}, Case{"braking at a standstill", 1.0f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(c.name);
        race.car.speed = c.speed;
        const double turns = presenter.wheelMotion.Turns;
        race.Step(0.0f, c.brake, 0.0f, &presenter);
        EXPECT_FLOAT_EQ(presenter.wheelMotion.Sparks, c.sparks);
        EXPECT_EQ(presenter.wheelMotion.PreviousTurns, turns);
        // The wheels cover the mean of the speeds before and after the tick. Near 80 m/s a step is
        // about 0.291 turns, or 0.209 with the 28 % taken off, a gap far wider than the tolerance
        // of 0.001.
        const float slow = 1.0f - 0.28f * c.sparks;
        EXPECT_NEAR(presenter.wheelMotion.Turns - turns,
                    (c.speed + race.car.speed) * 0.5f * slow / WheelCircumference * Dt, 1e-3f);
    }
}

TEST(CarPresenterWheels, StopAndSnapWhenTheCarIsPutBackOnTheCircuit) {
    Race race;
    CarPresenter presenter;
    presenter.Reset(race.car);
    for (int i = 0; i < 240; ++i) race.Step(1.0f, 0.0f, 0.0f, &presenter);
    ASSERT_GT(presenter.wheelMotion.Rps, 0.0f);
    // The car is put back first, since the presenter snaps to wherever the car then stands.
    ASSERT_TRUE(race.car.Recover());
    presenter.Recover(race.car);
    EXPECT_EQ(presenter.wheelMotion.PreviousTurns, presenter.wheelMotion.Turns);
    EXPECT_EQ(presenter.wheelMotion.Rps, 0.0f);
    EXPECT_EQ(presenter.engineState.Rpm(), EngineTelemetry().Rpm());
    // A fraction between the ends would reveal a leftover start position; an exact match means
    // both ends were moved to the new place.
    presenter.Render(race.car, 0.4f);
    EXPECT_EQ(presenter.renderPosition, race.car.position);
}

// Drawing follows the car and never feeds back: a car stepped with a presenter stays bit for bit the
// car stepped without one, through driving, steering into the guardrail and braking.
TEST(CarPresenterIsolation, DrawingACarLeavesItsSimulationUntouched) {
    // Each race owns its circuit, context and car, so the inputs are the one thing the two runs
    // have in common.
    Race drawn;
    Race plain;
    CarPresenter presenter;
    presenter.Reset(drawn.car);
    for (int i = 0; i < 1800; ++i) {
        // Five seconds straight, five at full steering and five at -0.3. The brake is on for steps
        // 251 to 299 of every 300, with the throttle released.
        const float steer = i < 600 ? 0.0f : (i < 1200 ? 1.0f : -0.3f);
        const float brake = i % 300 > 250 ? 1.0f : 0.0f;
        drawn.Step(1.0f - brake, brake, steer, &presenter);
        plain.Step(1.0f - brake, brake, steer);
        // An extra draw every half second, at another fraction, shows that neither the number of
        // draws nor their fraction matters to the car.
        if (i % 60 == 0) presenter.Render(drawn.car, 0.0f);
    }
    // Without a wall hit the damage fields below would be compared in their untouched state and
    // prove little.
    ASSERT_GT(drawn.car.wallHits, 0);
    const RaceCar& a = drawn.car;
    const RaceCar& b = plain.car;
    ExpectSameVector(a.position, b.position);
    ExpectSameVector(a.previousPosition, b.previousPosition);
    ExpectSameVector(a.motionStart, b.motionStart);
    ExpectSameVector(a.driftVelocity, b.driftVelocity);
    EXPECT_EQ(a.yaw, b.yaw);
    EXPECT_EQ(a.speed, b.speed);
    EXPECT_EQ(a.distance, b.distance);
    EXPECT_EQ(a.lateral, b.lateral);
    EXPECT_EQ(a.motionTime, b.motionTime);
    EXPECT_EQ(a.impactPitch, b.impactPitch);
    EXPECT_EQ(a.impactRoll, b.impactRoll);
    EXPECT_EQ(a.crush.Maximum(), b.crush.Maximum());
    EXPECT_EQ(a.damage.Grade, b.damage.Grade);
    EXPECT_EQ(a.wallHits, b.wallHits);
    EXPECT_EQ(a.retired, b.retired);
    EXPECT_EQ(a.lostWheels, b.lostWheels);
    EXPECT_EQ(a.tyres.WearLoss, b.tyres.WearLoss);
    EXPECT_EQ(a.progress.laps, b.progress.laps);
}

// Online drawing of a remote car keeps its own smoothed pose; the car stays where the server put it.
class OnlineDrawing : public ::testing::Test {
protected:
    Race race;
    CarPresenter presenter;
    void SetUp() override { presenter.Reset(race.car); }
};

TEST_F(OnlineDrawing, AnimateOnlineSnapsBlendsAndTurnsTheShortWay) {
    const Vector3 carAt = race.car.position;
    const float carYaw = race.car.yaw;
    OnlineCarState s;
    s.x = 0.0f;
    s.z = 30.0f;
    s.yaw = 350.0f;
    // Seeding the smoothed pose by hand gives the blend a known start at the origin, facing 350
    // degrees.
    presenter.smoothReady = true;
    presenter.smoothPosition = Vector3::Zero();
    presenter.smoothYaw = 350.0f;
    presenter.AnimateOnline(race.car, s, 1.0f / 60.0f);
    presenter.RenderOnline(race.car);
    // A gap of 30 m is jumped in one go; blending would have drawn the car at about z = 6. The 20
    // m gap below is still blended, so the jump starts somewhere between the two.
    EXPECT_EQ(presenter.renderPosition, Vector3(0.0f, 0.0f, 30.0f));

    presenter.smoothPosition = Vector3::Zero();
    s.z = 20.0f;
    // From 350 to 10 degrees the short way is +20, which gives about 353.99 after one frame. The
    // long way, -340, would give about 282.2.
    s.yaw = 10.0f;
    presenter.AnimateOnline(race.car, s, 1.0f / 60.0f);
    presenter.RenderOnline(race.car);
    const float blend = 1.0f - std::exp(-(1.0f / 60.0f) / 0.075f);
    EXPECT_NEAR(blend, 0.19926f, 1e-5f);
    EXPECT_NEAR(presenter.renderPosition.z, 20.0f * blend, 1e-4f);
    EXPECT_NEAR(presenter.smoothYaw, 350.0f + 20.0f * blend, 1e-3f);
    EXPECT_EQ(presenter.renderRotation, race.car.BodyRotation(presenter.smoothYaw));

    EXPECT_EQ(race.car.position, carAt);
    EXPECT_EQ(race.car.yaw, carYaw);
}

TEST_F(OnlineDrawing, AnEmptyMotionBufferDrawsTheCarWhereItIsWithTheGivenSteering) {
    // No server state has been pushed, so there is nothing to sample at time 12 and the pose falls
    // back to the car's own.
    presenter.AnimateBuffered(race.car, 12.0, 1.0f / 60.0f);
    presenter.SetOnlineSteering(0.4f, 9.0f);
    presenter.RenderOnline(race.car);
    EXPECT_FLOAT_EQ(presenter.RenderSteer, 0.4f);
    EXPECT_FLOAT_EQ(presenter.RenderSteerDegrees, 9.0f);
    EXPECT_EQ(presenter.renderPosition, race.car.position);
    EXPECT_EQ(presenter.renderRotation, race.car.BodyRotation());
}

// Only a retirement that cost wheels burns: a player who gives up online, or drops, leaves a whole car.
TEST_F(OnlineDrawing, OnlyARetirementWithLostWheelsStartsTheWreck) {
    struct Case {
        const char* name;
        int lostWheels;
        bool wreck;
    } cases[] = {{"given up", 0, false}, {"front wheels off", 0b0011, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each case, so flames from one case cannot be found in the next. It is
        // declared before the presenter and so outlives it.
        Testing::CarRoot model;
        Race retired;
        CarPresenter drawn(model.root);
        drawn.Reset(retired.car);
        // The flags are set after Reset, so the wreck has to come from the RenderOnline call
        // itself.
        retired.car.retired = true;
        retired.car.lostWheels = c.lostWheels;
        drawn.RenderOnline(retired.car);
        EXPECT_EQ(drawn.damageVisuals != nullptr, c.wreck);
        EXPECT_EQ(model.root->FindChild("Flames") != nullptr, c.wreck);
    }
}

}  // namespace
}  // namespace KagiroRacing
