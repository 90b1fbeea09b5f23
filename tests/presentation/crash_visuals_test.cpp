// The wreck of a retired car: the lost wheels' launch, their bounces on the road, the fire light's
// flicker, the hand-stepped fire and smoke, and the reset that puts the car back together.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "car_root_fixture.h"
#include "engine/math/quaternion.h"
#include "engine/render/light.h"
#include "presentation/crash_visuals.h"
#include "track/circuit.h"

namespace KagiroRacing {
namespace {

using engine::Quaternion;
using engine::Vector3;
using Testing::CarRoot;

constexpr float Dt = 1.0f / 60.0f;

// A straight, flat circuit at a height, along +z.
std::unique_ptr<Circuit> FlatStraight(float height) {
    std::vector<Vector3> points;
    for (int k = 0; k < 400; ++k) points.emplace_back(0.0f, height, 3.0f * k);
    return Circuit::FromPoints("kagiro", points);
}

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(CrashVisualsTest, StartLaunchesTheLostWheelsAndLightsTheFire) {
    CarRoot car;
    auto circuit = FlatStraight(0.0f);
    CrashVisuals wreck(car.root, circuit.get());
    wreck.Start(0b0011, {0.0f, 0.0f, 50.0f}, {0.0f, 0.0f, 1.0f});
    ASSERT_EQ(wreck.DetachedCount(), 2);
    ExpectNear(wreck.Wheels()[0].velocity, {-2.0f, 5.0f, 18.0f});
    ExpectNear(wreck.Wheels()[0].spin, {340.0f, 110.0f, 230.0f});
    ExpectNear(wreck.Wheels()[1].velocity, {2.0f, 5.45f, 18.0f});
    ExpectNear(wreck.Wheels()[1].spin, {400.0f, 110.0f, 195.0f});
    engine::SceneObject* effects = wreck.Effects();
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(effects->Name(), "Crash debris and engine fire");
    EXPECT_EQ(effects->Parent(), car.grid);
    EXPECT_EQ(car.Wheel(0), nullptr);  // no longer on the car
    EXPECT_EQ(wreck.Wheels()[0].transform->Parent(), effects);
    ExpectNear(wreck.Wheels()[0].transform->Position(), FormulaModel::WheelCenter(0));  // world pose kept
    engine::Light* light = wreck.FireLight();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->Object().Name(), "Fire glow");
    EXPECT_EQ(light->Type(), engine::LightType::Point);
    EXPECT_EQ(light->Range(), 7.0f);
    EXPECT_EQ(light->Intensity(), 2.0f);
    EXPECT_EQ(light->Object().LocalPosition(), Vector3(0.0f, 1.0f, -0.9f));
    // The emitters point up from behind the cockpit.
    engine::SceneObject* flames = car.root->FindChild("Flames");
    ASSERT_NE(flames, nullptr);
    ExpectNear(flames->Forward(), Vector3::Up());
    EXPECT_NE(car.root->FindChild("Black smoke"), nullptr);
}

TEST(CrashVisualsTest, ATinyOutwardDirectionAndAMissingWheelAreSkipped) {
    CarRoot car(0b0111);  // the rear right wheel is missing
    CrashVisuals wreck(car.root, nullptr);
    // The car turned right by 90 degrees: its right is -z.
    car.root->SetRotation(Quaternion::AngleAxis(90.0f, Vector3::Up()));
    wreck.Start(0b1001, {10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1e-6f});
    ASSERT_EQ(wreck.DetachedCount(), 1);
    ExpectNear(wreck.Wheels()[0].velocity, {2.4f, 5.0f, 2.0f});
}

TEST(CrashVisualsTest, LooseWheelsBounceOnTheRoadAndStopBouncingWhenSlow) {
    EXPECT_EQ(CrashVisuals::Flicker(0.0f), 2.2f);
    struct Case {
        float landing;
        float bounce;
    };
    for (const Case c : {Case{-3.0f, 1.14f}, Case{-1.0f, 0.0f}, Case{-1.2f, 0.456f}}) {
        SCOPED_TRACE(c.landing);
        Vector3 v(10.0f, c.landing, -4.0f), spin(100.0f, 20.0f, 0.0f);
        CrashVisuals::Bounce(v, spin);
        ExpectNear(v, {8.2f, c.bounce, -3.28f});
        ExpectNear(spin, {85.0f, 17.0f, 0.0f});
    }

    // On a straight at 4 m: a wheel falls, is held at the road plus its radius and rolls on.
    CarRoot car;
    auto circuit = FlatStraight(4.0f);
    car.root->SetPosition({0.0f, 4.0f, 100.0f});
    CrashVisuals wreck(car.root, circuit.get());
    wreck.Start(0b0001, {0.0f, 0.0f, 30.0f}, {-1.0f, 0.0f, 0.0f});
    engine::SceneObject* wheel = wreck.Wheels()[0].transform.Get();
    float lowest = 100.0f;
    bool bounced = false;
    for (int k = 0; k < 600; ++k) {
        const float before = wreck.Wheels()[0].velocity.y;
        wreck.Step(Dt);
        lowest = std::min(lowest, wheel->Position().y);
        bounced = bounced || (before < 0.0f && wreck.Wheels()[0].velocity.y > 0.0f);
    }
    EXPECT_TRUE(bounced);
    EXPECT_NEAR(lowest, 4.365f, 1e-4f);
    EXPECT_NEAR(wheel->Position().y, 4.365f, 1e-4f);
    EXPECT_EQ(wreck.Wheels()[0].velocity.y, 0.0f);
    EXPECT_GT(wheel->Position().z, 105.0f);
    EXPECT_GE(wreck.Wheels()[0].trackHint, 0);
}

TEST(CrashVisualsTest, TheFireFlickersWithinBoundsAndMovesOnlyWhenStepped) {
    float low = 10.0f, high = 0.0f;
    for (float age = 0.0f; age < 20.0f; age += 0.001f) {
        low = std::min(low, CrashVisuals::Flicker(age));
        high = std::max(high, CrashVisuals::Flicker(age));
    }
    EXPECT_GE(low, 1.41f);
    EXPECT_LE(high, 2.99f);

    CarRoot car;
    CrashVisuals wreck(car.root, nullptr);
    wreck.Start(0, Vector3::Zero(), Vector3::Zero());
    EXPECT_EQ(wreck.ActiveParticles(), 0);
    car.scene.Step(0.5f);  // a frame of its own does nothing: a paused race freezes the fire
    EXPECT_EQ(wreck.ActiveParticles(), 0);
    for (int k = 0; k < 60; ++k) wreck.Step(Dt);
    // One second at 95 + 26 particles per second, less the flames that already burned out.
    EXPECT_GT(wreck.ActiveParticles(), 26 + 30);
    EXPECT_LE(wreck.ActiveParticles(), 95 + 26);
    EXPECT_NEAR(wreck.FireLight()->Intensity(), CrashVisuals::Flicker(wreck.Age()), 1e-5f);
    EXPECT_NEAR(wreck.Age(), 1.0f, 1e-4f);
}

TEST(CrashVisualsTest, ResetPutsTheWheelsBackExactlyAndASecondStartResetsFirst) {
    CarRoot car;
    car.Wheel(1)->SetLocalRotation(Quaternion::AngleAxis(12.0f, Vector3::Right()));
    const Vector3 position = car.Wheel(1)->LocalPosition();
    const Quaternion rotation = car.Wheel(1)->LocalRotation();
    auto circuit = FlatStraight(0.0f);
    CrashVisuals wreck(car.root, circuit.get());
    wreck.Start(0b0110, {0.0f, 0.0f, 40.0f}, {1.0f, 0.0f, 0.0f});
    for (int k = 0; k < 90; ++k) wreck.Step(Dt);
    wreck.Start(0b0010, {0.0f, 0.0f, 40.0f}, {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(wreck.DetachedCount(), 1);
    ASSERT_NE(car.Wheel(2), nullptr);  // back from the first wreck
    EXPECT_EQ(car.Wheel(2)->LocalPosition(), FormulaModel::WheelCenter(2));
    for (int k = 0; k < 90; ++k) wreck.Step(Dt);
    wreck.Reset();
    EXPECT_EQ(wreck.DetachedCount(), 0);
    EXPECT_EQ(wreck.ActiveParticles(), 0);
    EXPECT_EQ(wreck.FireLight(), nullptr);
    EXPECT_EQ(wreck.Effects(), nullptr);
    ASSERT_NE(car.Wheel(1), nullptr);
    EXPECT_EQ(car.Wheel(1)->LocalPosition(), position);
    EXPECT_EQ(car.Wheel(1)->LocalRotation(), rotation);
    car.scene.Step(Dt);
    EXPECT_EQ(car.root->FindChild("Flames"), nullptr);
    EXPECT_EQ(car.root->FindChild("Fire glow"), nullptr);
    EXPECT_EQ(car.grid->FindChild("Crash debris and engine fire"), nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_NE(car.Wheel(i), nullptr) << i;
}

}  // namespace
}  // namespace KagiroRacing
