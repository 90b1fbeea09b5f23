// Wheel spin and brake sparks of one car, and what is drawn of its wheels: markings, blur, tint, spin,
// steering, sparks and the pit tyre-change pose.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "car_root_fixture.h"
#include "engine/math/quaternion.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "presentation/hand_stepped_particles.h"
#include "presentation/wheel_motion.h"
#include "presentation/wheel_visuals.h"

namespace KagiroRacing {
namespace {

using engine::Quaternion;
using engine::Vector3;
using Testing::CarRoot;

constexpr float Dt = 1.0f / 60.0f;

TEST(WheelMotionTest, SparkStrengthAndSlowDownFollowBrakeAndSpeed) {
    struct Case {
        const char* name;
        float brake;
        float speed;  // m/s, before and after the step
        bool applied;
        float sparks;
        float slow;
    };
    const std::vector<Case> cases = {
        {"72 % brake at 260 km/h", 0.72f, 260.0f / 3.6f, true, 0.0f, 1.0f},
        {"full brake at 100 km/h", 1.0f, 100.0f / 3.6f, true, 0.0f, 1.0f},
        {"full brake at 260 km/h", 1.0f, 72.2222f, true, 1.0f, 0.72f},
        {"86 % brake at 50 m/s", 0.86f, 50.0f, true, 0.25f, 0.93f},
        {"braking not applied", 1.0f, 80.0f, false, 0.0f, 1.0f},
        {"rolling backwards", 1.0f, -80.0f, true, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WheelMotion motion;
        motion.Turns = 2.0;
        // The speed before and after the step is the same, so the expected turn is simply rate
        // times time. One turn covers 2.29336 m: 50 m/s at 0.93 gives 20.28 turns a second, or
        // 0.338 turns in this step.
        motion.Step(c.speed, c.speed, c.brake, c.applied, Dt);
        EXPECT_NEAR(motion.Sparks, c.sparks, 1e-4f);
        EXPECT_NEAR(motion.Rps, c.speed / 2.2933629f * c.slow, 1e-3f);
        EXPECT_EQ(motion.PreviousTurns, 2.0);
        EXPECT_NEAR(motion.Turns - 2.0, c.speed * c.slow / 2.2933626970416734 * Dt, 1e-5);
    }
}

TEST(WheelMotionTest, AngleKeepsTheSignAndNoTimeTurnsNothing) {
    WheelMotion motion;
    motion.Turns = motion.PreviousTurns = -0.25;
    // The angle lies between PreviousTurns and Turns at the given fraction, with whole turns
    // dropped. Halfway from 1.0 to 1.5 is 1.25 turns, hence 90 degrees; -0.25 turns stay at -90
    // instead of becoming 270.
    EXPECT_FLOAT_EQ(motion.Angle(0.5f), -90.0f);
    motion.PreviousTurns = 1.0;
    motion.Turns = 1.5;
    EXPECT_FLOAT_EQ(motion.Angle(0.5f), 90.0f);
    EXPECT_FLOAT_EQ(motion.Angle(2.0f), 180.0f);  // the fraction is clamped
    motion.Step(30.0f, 30.0f, 0.0f, false, 0.0f);
    motion.Step(30.0f, 30.0f, 0.0f, false, -1.0f);
    EXPECT_EQ(motion.Turns, 1.5);
    // Stop also has to close the gap between the previous and the current turns. Otherwise a wheel
    // at rest would still swing between the two as the fraction changes from frame to frame.
    motion.Stop();
    EXPECT_EQ(motion.Rps, 0.0f);
    EXPECT_EQ(motion.Angle(0.0f), motion.Angle(1.0f));
    motion.Reset();
    EXPECT_EQ(motion.Turns, 0.0);
    EXPECT_EQ(motion.PreviousTurns, 0.0);
}

// Motion at a spin rate: a wheel motion with that rate and the given turns.
WheelMotion Spinning(float rps, double turns = 0.0) {
    WheelMotion motion;
    motion.Rps = rps;
    // Both turn counts are equal, so the fraction passed to Render makes no difference to the
    // angle.
    motion.Turns = motion.PreviousTurns = turns;
    return motion;
}

TEST(WheelVisualsTest, BuildsMarkingsBlurAndSparksForEveryWheelFound) {
    // Bit i of the mask stands for wheel i, in the order front left, front right, rear left, rear
    // right.
    CarRoot car(0b1011);  // no rear left wheel
    WheelVisuals visuals(car.root);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(visuals.Markings(i) != nullptr, i != 2);
        EXPECT_EQ(visuals.Sparks(i) != nullptr, i != 2);
    }
    // Each wheel found adds two meshes, first its markings and then its blur. With wheel 2 absent,
    // index 4 holds the markings of wheel 3, a rear wheel; that is why the rear width is checked
    // there.
    ASSERT_EQ(visuals.Meshes().size(), 6u);
    const engine::Mesh& markings = *visuals.Meshes()[0];
    const engine::Mesh& blur = *visuals.Meshes()[1];
    EXPECT_EQ(markings.VertexCount(), 240);
    EXPECT_EQ(markings.Triangles().size(), 120u * 3);
    EXPECT_EQ(blur.VertexCount(), 1536);
    EXPECT_EQ(blur.Triangles().size(), 768u * 3);
    EXPECT_EQ(markings.Normals().size(), 240u);
    // Front tread at 0.3665 m, from 0.18 to 0.27 of the 0.31 m width; sidewalls just outside the tyre.
    float maxX = 0.0f, maxR = 0.0f;
    for (const Vector3& v : blur.Vertices()) {
        maxX = std::max(maxX, std::fabs(v.x));
        maxR = std::max(maxR, std::sqrt(v.y * v.y + v.z * v.z));
    }
    EXPECT_NEAR(maxX, 0.31f / 2.0f + 0.006f, 1e-5f);
    EXPECT_NEAR(maxR, 0.3665f, 1e-4f);
    EXPECT_NEAR(visuals.Meshes()[4]->GetBounds().extents.x, 0.4f / 2.0f + 0.006f, 1e-4f);  // rear width 0.4
    engine::MeshRenderer* mark = visuals.Markings(0);
    EXPECT_EQ(mark->Object().Parent(), car.Wheel(0));
    EXPECT_EQ(mark->ShadowCasting(), engine::ShadowCastingMode::Off);
    EXPECT_EQ(mark->SharedMaterial()->GetMainColor(), engine::Color(0.54f, 0.55f, 0.52f, 0.64f));
    EXPECT_EQ(visuals.Blur(0)->SharedMaterial()->GetMainColor(), engine::Color(0.08f, 0.085f, 0.08f, 1.0f));
    EXPECT_EQ(visuals.Sparks(0)->SharedMaterial()->GetFloat("_DstBlend"), 1.0f);
    EXPECT_EQ(visuals.Sparks(1)->Object().Name(), "Brake sparks 1");
    // The sparks hang from the car root, while the markings hang from the wheel. A wheel's spin
    // and steering therefore do not turn its sparks.
    EXPECT_EQ(visuals.Sparks(1)->Object().Parent(), car.root);
}

// The blur is a smoothstep of the spin rate, whatever its sign, between 3 and 16 turns a second;
// 9.5 is the middle.
TEST(WheelVisualsTest, BlurGrowsWithSpinAndSwitchesAtSevenTenths) {
    EXPECT_EQ(WheelVisuals::BlurFor(3.0f), 0.0f);
    EXPECT_EQ(WheelVisuals::BlurFor(16.0f), 1.0f);
    EXPECT_FLOAT_EQ(WheelVisuals::BlurFor(9.5f), 0.5f);
    EXPECT_FLOAT_EQ(WheelVisuals::BlurFor(-9.5f), 0.5f);
    CarRoot car;
    WheelVisuals visuals(car.root);
    // Blur 0.7 lies at b = 0.6367 (smoothstep), i.e. 3 + 13 b = 11.28 rev/s.
    for (const auto& [rps, blurred] : {std::pair{11.2f, false}, std::pair{11.35f, true}, std::pair{2.0f, false}}) {
        SCOPED_TRACE(rps);
        // 11.2 turns a second give a blur of 0.692 and keep the markings, 11.35 give 0.708 and
        // swap them for the blur mesh. The last case checks on the same object that slowing down
        // swaps them back.
        visuals.Render(Spinning(rps), 1.0f, 0.0f, 0);
        EXPECT_EQ(visuals.Blur(3)->Enabled(), blurred);
        EXPECT_EQ(visuals.Markings(3)->Enabled(), !blurred);
    }
}

TEST(WheelVisualsTest, TintAndVisibilityAreWrittenOnlyWhenTheyChange) {
    CarRoot car;
    WheelVisuals visuals(car.root);
    visuals.Render(Spinning(5.0f), 1.0f, 0.0f, 0);
    engine::MeshRenderer* mark = visuals.Markings(0);
    const float b = WheelVisuals::BlurFor(5.0f);
    const engine::Color expected = engine::Color::Lerp({0.11f, 0.115f, 0.11f, 1.0f}, {0.08f, 0.085f, 0.08f, 1.0f}, b);
    EXPECT_EQ(mark->PropertyBlock().GetColor("_Color"), expected);

    // Changes made behind the visuals' back stay while the blur moves by 0.01 or less.
    engine::MaterialPropertyBlock marker;
    // A red tint and a hidden renderer show up any write: if Render touched either, the marker
    // would be gone.
    marker.SetColor("_Color", engine::Color(1.0f, 0.0f, 0.0f, 1.0f));
    mark->SetPropertyBlock(marker);
    mark->SetEnabled(false);
    // The loop below climbs to the last rate, near 5.16, whose blur is still within 0.01 of the
    // 0.064 last written. The next hundredth would go past the threshold.
    float rps = 5.0f;
    while (WheelVisuals::BlurFor(rps + 0.01f) - b <= 0.01f) rps += 0.01f;
    visuals.Render(Spinning(rps), 1.0f, 0.0f, 0);
    EXPECT_EQ(mark->PropertyBlock().GetColor("_Color"), marker.GetColor("_Color"));
    EXPECT_FALSE(mark->Enabled());
    // A larger step rewrites the tint; only a change of blur state touches the visibility.
    visuals.Render(Spinning(rps + 0.5f), 1.0f, 0.0f, 0);
    EXPECT_NE(mark->PropertyBlock().GetColor("_Color"), marker.GetColor("_Color"));
    EXPECT_FALSE(mark->Enabled());
    // Full blur crosses the switch point, so the visibility of both meshes is written now. Coming
    // back below it has to undo the manual hiding of the markings too.
    visuals.Render(Spinning(20.0f), 1.0f, 0.0f, 0);
    EXPECT_FALSE(mark->Enabled());
    EXPECT_TRUE(visuals.Blur(0)->Enabled());
    visuals.Render(Spinning(1.0f), 1.0f, 0.0f, 0);
    EXPECT_TRUE(mark->Enabled());
    EXPECT_FALSE(visuals.Blur(0)->Enabled());
}

TEST(WheelVisualsTest, WheelsSpinStepAndSteerOnlyWhileAttached) {
    CarRoot car;
    WheelVisuals visuals(car.root);
    visuals.Render(Spinning(0.0f, 0.25), 0.0f, 20.0f, 0b0010);
    const Quaternion spin = Quaternion::AngleAxis(90.0f, Vector3::Right());
    // The wheel first spins about its axle and is then steered about the vertical. In the other
    // order the axle itself would tip over as the wheel rolls.
    EXPECT_LT(Quaternion::Angle(car.Wheel(0)->LocalRotation(), Quaternion::AngleAxis(20.0f, Vector3::Up()) * spin), 0.01f);
    EXPECT_LT(Quaternion::Angle(car.Wheel(2)->LocalRotation(), spin), 0.01f);  // rear wheels do not steer
    EXPECT_EQ(car.Wheel(1)->LocalRotation(), Quaternion::Identity());          // lost
    // Rolling forwards, the top of the wheel moves forwards.
    EXPECT_GT((car.Wheel(2)->LocalRotation() * Vector3::Up()).z, 0.99f);
    // A wheel that left the car (the wreck took it) is left alone.
    car.Wheel(3)->SetParent(car.grid, true);
    // Wheel 3 is no longer under the car, and the call must still turn the wheels that are: half a
    // turn gives 180 degrees.
    visuals.Render(Spinning(0.0f, 0.5), 0.0f, 0.0f, 0);
    EXPECT_LT(Quaternion::Angle(car.Wheel(2)->LocalRotation(), Quaternion::AngleAxis(180.0f, Vector3::Right())), 0.01f);
}

TEST(WheelVisualsTest, SparksAreEmittedWithTheRemainderCarriedAndSteppedByHand) {
    CarRoot car;
    WheelVisuals visuals(car.root);
    WheelMotion motion;
    motion.Sparks = 0.5f;
    std::vector<int> emittingSteps;
    int previous = 0;
    for (int step = 1; step <= 10; ++step) {
        visuals.Step(motion, 0b0011, Vector3::Zero(), Quaternion::Identity(), 60.0f, Dt);  // front wheels lost
        const int count = visuals.Sparks(2)->ParticleCount();
        // A rising count marks an emission. This works because no spark can die within these ten
        // steps: the shortest life, 0.12 s, is more than seven steps and the first spark appears
        // in step 4.
        if (count > previous) emittingSteps.push_back(step);
        previous = count;
        EXPECT_EQ(visuals.Sparks(0)->ParticleCount(), 0);
    }
    // 38 x 0.5 / 60 = 0.3167 a step on a rear wheel.
    EXPECT_EQ(emittingSteps, (std::vector<int>{4, 7, 10}));
    ASSERT_GT(visuals.SparkSimulationCalls, 0);

    // Sparks start below and behind the hub, toward the centre line, and fly with the car less 2..6 m/s.
    const engine::Particle& p = visuals.Sparks(2)->Particles().back();
    const Vector3 hub = FormulaModel::WheelCenter(2);
    // The newest spark comes from step 10, the last one run, and still sits at its starting point.
    // Left wheels have negative x, so adding 0.12 moves toward the centre line.
    EXPECT_NEAR(p.position.x, hub.x + 0.12f, 1e-5f);
    EXPECT_NEAR(p.position.y, hub.y - 0.32f, 1e-5f);
    EXPECT_NEAR(p.position.z, hub.z - 0.13f, 1e-5f);
    // At 60 m/s a spark keeps 0.88 of the car's speed, 52.8 m/s, less 2 to 6, so it flies at 46.8
    // to 50.8 m/s.
    EXPECT_GE(p.velocity.z, 0.88f * 60.0f - 6.0f - 1e-3f);
    EXPECT_LE(p.velocity.z, 0.88f * 60.0f - 2.0f + 1e-3f);
    EXPECT_GE(p.startLifetime, 0.12f);
    EXPECT_LE(p.startLifetime, 0.32f);

    // No step without time; a paused race freezes the sparks.
    const int live = visuals.ParticleCount();
    const auto calls = visuals.SparkSimulationCalls;
    visuals.Step(motion, 0, Vector3::Zero(), Quaternion::Identity(), 60.0f, 0.0f);
    // Half a second is longer than the longest life of 0.32 s, so the count would drop if the
    // engine's own step moved these particles. They advance through Step alone.
    car.scene.Step(0.5f);
    EXPECT_EQ(visuals.ParticleCount(), live);
    EXPECT_EQ(visuals.SparkSimulationCalls, calls);

    // Without sparks the live ones burn out, then the systems are no longer simulated.
    motion.Sparks = 0.0f;
    // Thirty steps are 0.5 s, enough to outlast every spark.
    for (int k = 0; k < 30; ++k) visuals.Step(motion, 0, Vector3::Zero(), Quaternion::Identity(), 60.0f, Dt);
    EXPECT_EQ(visuals.ParticleCount(), 0);
    const auto idle = visuals.SparkSimulationCalls;
    visuals.Step(motion, 0, Vector3::Zero(), Quaternion::Identity(), 60.0f, Dt);
    EXPECT_EQ(visuals.SparkSimulationCalls, idle);
}

TEST(WheelVisualsTest, ALostWheelClearsItsRemainderAndResetClearsTheSparks) {
    CarRoot car;
    WheelVisuals visuals(car.root);
    WheelMotion motion;
    motion.Sparks = 0.5f;
    for (int k = 0; k < 3; ++k) visuals.Step(motion, 0, Vector3::Zero(), Quaternion::Identity(), 60.0f, Dt);
    ASSERT_EQ(visuals.Sparks(3)->ParticleCount(), 0);  // 0.95 carried
    visuals.Step(motion, 0b1000, Vector3::Zero(), Quaternion::Identity(), 60.0f, Dt);
    // The three steps before the loss had carried 0.95, so this one would have emitted a spark if
    // the remainder had survived. Starting from 0 it reaches just 0.317, and the three steps that
    // follow bring it to 1.267 and the first spark.
    visuals.Step(motion, 0, Vector3::Zero(), Quaternion::Identity(), 60.0f, Dt);
    EXPECT_EQ(visuals.Sparks(3)->ParticleCount(), 0);  // started again from 0
    for (int k = 0; k < 3; ++k) visuals.Step(motion, 0, Vector3::Zero(), Quaternion::Identity(), 60.0f, Dt);
    EXPECT_EQ(visuals.Sparks(3)->ParticleCount(), 1);
    ASSERT_GT(visuals.ParticleCount(), 0);
    // Gives Reset a full blur to clear, so the zero checked below is not just the starting value.
    visuals.Render(Spinning(20.0f), 1.0f, 0.0f, 0);
    visuals.Reset();
    EXPECT_EQ(visuals.ParticleCount(), 0);
    EXPECT_EQ(visuals.BlurAmount(), 0.0f);
}

TEST(WheelVisualsTest, PitPosePullsTheWheelsOutAndBackOnlyWhenThePullChanges) {
    struct Case {
        float progress;
        float pull;
    };
    // The wheels move out between 0.24 and 0.42 of the stop, stay out until 0.55 and are back at
    // 0.72. The cases at 0.33 and 0.635 are the middles of the two ramps.
    for (const Case c : {Case{0.24f, 0.0f}, Case{0.33f, 0.5f}, Case{0.42f, 1.0f}, Case{0.5f, 1.0f}, Case{0.55f, 1.0f},
                         Case{0.635f, 0.5f}, Case{0.72f, 0.0f}, Case{0.9f, 0.0f}}) {
        SCOPED_TRACE(c.progress);
        EXPECT_NEAR(WheelVisuals::PitPull(true, c.progress), c.pull, 1e-5f);
    }
    EXPECT_EQ(WheelVisuals::PitPull(false, 0.5f), 0.0f);

    CarRoot car;
    WheelVisuals visuals(car.root);
    visuals.PitPose(true, 0.5f, 0b0100);
    const Vector3 fl = FormulaModel::WheelCenter(0), fr = FormulaModel::WheelCenter(1);
    // Each wheel moves 0.3 m away from the car on its own side and 0.04 m up, measured from its
    // normal centre.
    EXPECT_EQ(car.Wheel(0)->LocalPosition(), fl + Vector3(-0.3f, 0.04f, 0.0f));
    EXPECT_EQ(car.Wheel(1)->LocalPosition(), fr + Vector3(0.3f, 0.04f, 0.0f));
    EXPECT_EQ(car.Wheel(2)->LocalPosition(), FormulaModel::WheelCenter(2));  // lost: left alone
    // The same pull again writes nothing.
    car.Wheel(0)->SetLocalPosition(Vector3::Zero());
    // Progress 0.52 still lies in the held part, so the pull stays 1 and the wheel must remain
    // where the test has put it.
    visuals.PitPose(true, 0.52f, 0);
    EXPECT_EQ(car.Wheel(0)->LocalPosition(), Vector3::Zero());
    // No tyre change puts the wheels back once.
    visuals.PitPose(false, 0.5f, 0);
    // The wheel was at zero, so this position shows that the change of pull from 1 to 0 really was
    // written.
    EXPECT_EQ(car.Wheel(0)->LocalPosition(), fl);
    EXPECT_EQ(car.Wheel(2)->LocalPosition(), FormulaModel::WheelCenter(2));
}

TEST(WheelVisualsTest, DisposeFreesTheSparksMeshesAndMaterials) {
    CarRoot car;
    auto visuals = std::make_unique<WheelVisuals>(car.root);
    visuals->Render(Spinning(5.0f), 1.0f, 0.0f, 0);
    visuals->Dispose();
    EXPECT_TRUE(visuals->Meshes().empty());
    EXPECT_EQ(visuals->Sparks(0), nullptr);
    // The spark objects are looked up only after a scene step has given the engine the chance to
    // remove them.
    car.scene.Step(Dt);
    EXPECT_EQ(car.root->FindChild("Brake sparks 0"), nullptr);
    // A disposed car model draws its wheels no more but takes further calls.
    visuals->Render(Spinning(5.0f), 1.0f, 0.0f, 0);
    visuals->Step(WheelMotion(), 0, Vector3::Zero(), Quaternion::Identity(), 0.0f, Dt);
    // The destructor runs on an object that has already been disposed of and must not free
    // anything a second time.
    visuals.reset();
}

TEST(WheelVisualsTest, TheSparkShaderIsNotWarmedOnTheNullDevice) {
    // The warm-up flags are static and could still be set from an earlier test, so they are
    // cleared before the constructor runs.
    WheelVisuals::ResetSparkShaderWarmup();
    CarRoot car;
    WheelVisuals visuals(car.root);
    EXPECT_FALSE(WheelVisuals::SparkShaderWarmupAttempted);
    EXPECT_FALSE(WheelVisuals::SparkShaderWarmed);
}

}  // namespace
}  // namespace KagiroRacing
