// The rain renderer: the placement hash and drop positions, the per-camera meshes and budgets, and the
// frame flow with the atmosphere and the wet road on a fake session.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/scene.h"
#include "engine/math/vector3.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_settings.h"
#include "engine/render/shader.h"
#include "presentation/weather_road_surface.h"
#include "presentation/weather_visuals.h"
#include "stadium.h"

namespace KagiroRacing {
namespace {

using engine::Color;
using engine::Vector3;

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Pins exact numbers, because the rain has no stored state: a drop's place follows from its index,
// the rain strength, the anchor and the time alone.
TEST(WeatherVisualsTest, HashAndDropPositionsAreTheReferenceValues) {
    EXPECT_NEAR(WeatherVisuals::Hash(0), 0.66127646f, 1e-7f);
    EXPECT_NEAR(WeatherVisuals::Hash(1), 0.57099324f, 1e-7f);
    EXPECT_NEAR(WeatherVisuals::Hash(17), 0.010177732f, 1e-8f);
    ExpectNear(WeatherVisuals::RainPosition(0, true, Vector3::Zero(), 0.0f), {-41.14507f, 3.14034f, -41.57254f}, 1e-4f);
    // The anchor moves a drop only by whole 12 m cells: x = 5 adds nothing, while z = -7 adds -12,
    // so -41.57254 becomes -53.57254. In one second of heavy rain the drop falls 21 m, from 3.14
    // to -17.86, which is below the band and wraps up by 36 m to 18.14.
    ExpectNear(WeatherVisuals::RainPosition(0, true, {5.0f, 3.0f, -7.0f}, 1.0f), {-41.14507f, 18.14034f, -53.57254f},
               1e-4f);
    // The height repeats every 36 / 21 s in heavy rain and 36 / 15 s in light rain.
    for (int i : {0, 7, 300}) {
        EXPECT_NEAR(WeatherVisuals::RainPosition(i, true, Vector3::Zero(), 0.3f).y,
                    WeatherVisuals::RainPosition(i, true, Vector3::Zero(), 0.3f + 36.0f / 21.0f).y, 1e-3f);
        EXPECT_NEAR(WeatherVisuals::RainPosition(i, false, Vector3::Zero(), 0.3f).y,
                    WeatherVisuals::RainPosition(i, false, Vector3::Zero(), 0.3f + 36.0f / 15.0f).y, 1e-3f);
    }
    // Every drop stays inside the 84 m square of the anchor's 12 m cell and its height band.
    const Vector3 anchor(-130.0f, 21.0f, 517.0f);
    // The index also drives the time, from 0 to about 20 s, and switches between heavy and light
    // rain, so many wraps of the height are covered. The height may touch its upper bound, while x
    // and z stay strictly below theirs.
    for (int i = 0; i < 2000; ++i) {
        const Vector3 p = WeatherVisuals::RainPosition(i, i % 2 == 0, anchor, 0.01f * i);
        ASSERT_GE(p.x, -132.0f - 42.0f);
        ASSERT_LT(p.x, -132.0f + 42.0f);
        ASSERT_GE(p.z, 516.0f - 42.0f);
        ASSERT_LT(p.z, 516.0f + 42.0f);
        ASSERT_GE(p.y, 16.0f - 8.0f);
        ASSERT_LE(p.y, 16.0f + 28.0f);
    }
}

// These budgets count for one camera. The second argument selects the constrained set, which the
// frame test below reaches through ReviewConstrainedBudget.
TEST(WeatherVisualsTest, BudgetsByRainAndPlatform) {
    EXPECT_EQ(WeatherVisuals::DropBudget(true, false), 460);
    EXPECT_EQ(WeatherVisuals::DropBudget(false, false), 160);
    EXPECT_EQ(WeatherVisuals::DropBudget(true, true), 300);
    EXPECT_EQ(WeatherVisuals::DropBudget(false, true), 100);
    EXPECT_EQ(WeatherVisuals::SplashBudget(true, false), 46);
    EXPECT_EQ(WeatherVisuals::SplashBudget(false, false), 18);
    EXPECT_EQ(WeatherVisuals::SplashBudget(true, true), 30);
    EXPECT_EQ(WeatherVisuals::SplashBudget(false, true), 12);
}

// Fills the meshes directly, without a session or a scene. The view stands 1 m above the stadium's
// first point and looks along its first straight.
class RainMeshTest : public ::testing::Test {
protected:
    std::unique_ptr<Circuit> circuit = Testing::Stadium();
    WeatherVisuals::RainMesh volume;
    WeatherVisuals::View view{{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 60.0f, 1080};
};

TEST_F(RainMeshTest, StreaksFadeNearTheCameraAndKeepTheirWidthInBounds) {
    volume.Fill(view, *circuit, 0.0f, 0.0f, true, 460, 46);
    ASSERT_EQ(volume.Rain->VertexCount(), 460 * 4);
    ASSERT_EQ(volume.Splashes->VertexCount(), 46 * 32);
    EXPECT_EQ(volume.Rain->Triangles().size(), 460u * 6);
    EXPECT_EQ(volume.Rain->Uvs()[2], engine::Vector2(1.0f, 1.0f));
    const Vector3 fall(WeatherVisuals::FallDirectionX, WeatherVisuals::FallDirectionY, WeatherVisuals::FallDirectionZ);
    for (int i = 0; i < 460; ++i) {
        // Four vertices make one streak. The first two are its ends across the width, so their
        // midpoint gives back the drop's position and half their distance the half width; the step
        // from the second to the third runs 1.1 m along the fall direction.
        const Vector3* q = &volume.rainVertices[i * 4];
        const Vector3 p = (q[0] + q[1]) * 0.5f;
        const float w = (q[1] - q[0]).Magnitude() * 0.5f;
        ASSERT_GE(w, 0.009f - 1e-6f);
        ASSERT_LE(w, 0.065f + 1e-6f);
        ExpectNear(q[2] - q[1], fall * 1.1f, 1e-4f);
        const float dist = (view.position - p).Magnitude();
        const int alpha = volume.rainColours[i * 4].a;
        // A streak is invisible up to 1.2 m from the camera and reaches its full alpha of 158 at 4
        // m. Halfway, at 2.6 m, it has 79. The value is cut, not rounded, to a whole number.
        ASSERT_EQ(alpha, static_cast<int>(std::trunc(158.0f * std::clamp((dist - 1.2f) / 2.8f, 0.0f, 1.0f))));
        EXPECT_EQ(volume.rainColours[i * 4].b, 241);
    }
}

TEST_F(RainMeshTest, SplashRingsGrowFromTheRoadAndMeshesAreKeptWhileTheBudgetHolds) {
    // At race time 0 with a hash phase, pick a ring and check its radii against its age.
    volume.Fill(view, *circuit, 100.0f, 0.0f, true, 460, 46);
    for (int j = 0; j < 46; ++j) {
        // With the time at 0 the age is the hash phase alone. Over its life a ring grows from
        // 0.035 to 0.35 m and fades out: at age 0.5 the outer radius is 0.1925 m, the inner 0.1655
        // m and the alpha 55.
        float age = WeatherVisuals::Hash(j + 1201);
        age -= std::floor(age);
        const float outer = 0.315f * age + 0.035f, inner = std::max(outer - 0.027f, 0.005f);
        const Vector3* q = &volume.splashVertices[j * 32];
        // A ring's 32 vertices alternate between inner (even) and outer (odd). Vertices 0 and 16
        // are both inner and lie half a turn apart, so their midpoint is the centre.
        const Vector3 centre = (q[0] + q[16]) * 0.5f;
        ASSERT_NEAR((q[1] - centre).Magnitude(), outer, 1e-3f);
        ASSERT_NEAR((q[0] - centre).Magnitude(), inner, 1e-3f);
        ASSERT_NEAR(centre.y, 0.105f, 1e-3f);
        ASSERT_EQ(volume.splashColours[j * 32].a, static_cast<int>(std::trunc(111.0f * (1.0f - age))));
    }
    // A ring at age 0: outer 0.035 m, inner 0.008 m. The phase for j = 0 comes round at this time.
    const float t = (1.0f - WeatherVisuals::Hash(1201)) / 2.2f + 1e-6f;
    // A ring lives 1 / 2.2 s. The extra microsecond in t puts the age just past the wrap to 0; a
    // hair before it, the age would be almost 1 and the outer radius almost 0.35 m.
    volume.Fill(view, *circuit, 100.0f, t, true, 460, 46);
    const Vector3 centre = (volume.splashVertices[0] + volume.splashVertices[16]) * 0.5f;
    EXPECT_NEAR((volume.splashVertices[1] - centre).Magnitude(), 0.035f, 1e-4f);
    EXPECT_NEAR((volume.splashVertices[0] - centre).Magnitude(), 0.008f, 1e-4f);

    engine::Mesh* rain = volume.Rain.get();
    engine::Mesh* splashes = volume.Splashes.get();
    // A new distance and time with the same budget must refill the existing meshes. The saved
    // pointers are not compared after the budget changes below, since the meshes may then be new
    // ones.
    volume.Fill(view, *circuit, 120.0f, 1.0f, true, 460, 46);
    EXPECT_EQ(volume.Rain.get(), rain);
    EXPECT_EQ(volume.Splashes.get(), splashes);
    volume.Fill(view, *circuit, 120.0f, 1.0f, false, 160, 18);
    EXPECT_EQ(volume.Rain->VertexCount(), 160 * 4);
    EXPECT_EQ(volume.Splashes->VertexCount(), 18 * 32);
}

// A session of the fake kind: weather, state, cameras and car distances set by the test.
struct FakeSession : WeatherView {
    // The defaults describe a heavy wet race with one player, so each test changes just what it is
    // about. The circuit and the cameras are borrowed from the fixture.
    RaceState state = RaceState::Racing;
    bool raining = true, heavy = true;
    float wetness = 0.6f, time = 12.0f;
    int players = 1;
    const Circuit* circuit = nullptr;
    std::array<engine::Camera*, 2> cameras{};
    RaceState State() const override { return state; }
    bool Raining() const override { return raining; }
    bool HeavyRain() const override { return heavy; }
    float Wetness() const override { return wetness; }
    float RaceTime() const override { return time; }
    int PlayerCount() const override { return players; }
    const Circuit* LoadedCircuit() const override { return circuit; }
    engine::Camera* PlayerCamera(int slot) const override { return cameras[slot]; }
    // Every slot has a car here, and the two stand one metre apart along the lap.
    bool CarDistance(int slot, float& distance) const override {
        distance = 50.0f + slot;
        return true;
    }
};

class RainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The render settings are static, so they are reset both here and in TearDown to keep one
        // test's fog and ambient light out of the next. All values are set before the visuals are
        // attached, which makes them the dry look that a restore must bring back.
        engine::RenderSettings::Reset();
        engine::RenderSettings::SetFogDensity(0.001f);
        engine::RenderSettings::SetFogColor(Color(0.7f, 0.8f, 0.9f, 1.0f));
        engine::RenderSettings::SetAmbientSkyColor(Color(0.6f, 0.7f, 0.9f, 1.0f));
        engine::RenderSettings::SetAmbientEquatorColor(Color(0.5f, 0.5f, 0.5f, 1.0f));
        sun = scene.CreateObject("Sun")->AddComponent<engine::Light>();
        sun->SetIntensity(1.2f);
        engine::RenderSettings::SetSun(sun);
        // Has to come before Configure below, because the wet gloss is worked out from the dry
        // value of 0.3.
        road->SetFloat("_Glossiness", 0.3f);
        for (int i = 0; i < 2; ++i)
            session.cameras[i] = scene.CreateObject("Player camera")->AddComponent<engine::Camera>();
        session.circuit = circuit.get();
        surface = scene.CreateObject("scenery")->AddComponent<WeatherRoadSurface>();
        surface->Configure(circuit.get(), {road.get()});
        visuals = WeatherVisuals::Attach(session, *scene.CreateObject("Kagiro Game"));
    }
    void TearDown() override {
        WeatherRoadSurface::Current = nullptr;
        engine::RenderSettings::Reset();
    }
    engine::Scene scene;
    std::unique_ptr<Circuit> circuit = Testing::Stadium();
    std::unique_ptr<engine::Material> road = std::make_unique<engine::Material>(engine::Shader::Find("Unlit"));
    FakeSession session;
    engine::Light* sun = nullptr;
    WeatherRoadSurface* surface = nullptr;
    WeatherVisuals* visuals = nullptr;
};

// The session reports heavy rain and wetness 0.6 the whole time; the race state alone keeps
// everything dry. The two frames together come to a single atmosphere write.
TEST_F(RainFrameTest, BeforeTheRaceNothingRainsAndTheSceneStaysDry) {
    for (RaceState state : {RaceState::Menu, RaceState::Countdown}) {
        session.state = state;
        visuals->RenderWeather();
        EXPECT_EQ(visuals->SurfaceWetness(), 0.0f);
        EXPECT_EQ(visuals->LastCameraCount, 0);
        EXPECT_EQ(visuals->LastDropCount, 0);
        EXPECT_EQ(visuals->LastSplashCount, 0);
        EXPECT_EQ(sun->Intensity(), 1.2f);
        EXPECT_EQ(engine::RenderSettings::FogDensity(), 0.001f);
    }
    EXPECT_EQ(visuals->AtmosphereWriteBatches, 1);
    EXPECT_EQ(visuals->ExecutionPriority(), 1200);
}

TEST_F(RainFrameTest, HeavyRainGreysTheSceneOnceAndRainsOnEveryActivePlayerCamera) {
    session.players = 2;
    visuals->RenderWeather();
    EXPECT_EQ(visuals->LastCameraCount, 2);
    // Two cameras with the full heavy budget each: 2 x 460 drops and 2 x 46 splashes.
    EXPECT_EQ(visuals->LastDropCount, 920);
    EXPECT_EQ(visuals->LastSplashCount, 92);
    EXPECT_EQ(visuals->VisualTime, 12.0f);
    EXPECT_FLOAT_EQ(visuals->SurfaceWetness(), 0.6f);
    // Heavy rain has strength 0.75 and light rain 0.35. The sun loses 0.38 of its intensity times
    // the strength: 1 - 0.38 x 0.75 = 0.715. The fog goes the full strength toward its rain
    // values, so its density rises from 0.001 to 0.0013, while the sky moves by 0.55 and the
    // equator by 0.4 of the strength.
    EXPECT_NEAR(sun->Intensity(), 1.2f * 0.715f, 1e-6f);
    EXPECT_NEAR(engine::RenderSettings::FogDensity(), 0.001f + 0.75f * 0.0004f, 1e-7f);
    EXPECT_NEAR(engine::RenderSettings::FogColor().r, 0.7f + 0.75f * (0.53f - 0.7f), 1e-6f);
    EXPECT_NEAR(engine::RenderSettings::AmbientSkyColor().b, 0.9f + 0.4125f * (0.57f - 0.9f), 1e-6f);
    EXPECT_NEAR(engine::RenderSettings::AmbientEquatorColor().g, 0.5f + 0.3f * (0.42f - 0.5f), 1e-6f);
    ASSERT_NE(visuals->Water(), nullptr);
    EXPECT_EQ(visuals->Water()->Name(), "Runtime rain and road splashes");
    // An identical second frame must leave the atmosphere alone, so the count stays at 1.
    visuals->RenderWeather();
    EXPECT_EQ(visuals->AtmosphereWriteBatches, 1);

    // One camera, the constrained budget; a camera switched off or beyond the players gets no rain.
    session.players = 1;
    visuals->ReviewConstrainedBudget = true;
    visuals->RenderWeather();
    EXPECT_EQ(visuals->LastCameraCount, 1);
    EXPECT_EQ(visuals->LastDropCount, 300);
    EXPECT_EQ(visuals->LastSplashCount, 30);
    session.cameras[0]->SetEnabled(false);
    visuals->RenderWeather();
    EXPECT_EQ(visuals->LastCameraCount, 0);

    // Light rain writes the atmosphere again; a dry race restores the captured values.
    session.heavy = false;
    // The only player camera is still off here, so the atmosphere follows the weather even when no
    // camera gets rain. The sun is now at 1.2 x 0.867 = 1.0404, worked out from the captured 1.2
    // and not from the darker heavy-rain value.
    visuals->RenderWeather();
    EXPECT_EQ(visuals->AtmosphereWriteBatches, 2);
    EXPECT_NEAR(sun->Intensity(), 1.2f * (1.0f - 0.38f * 0.35f), 1e-6f);
    session.raining = false;
    visuals->RenderWeather();
    // The comparison is exact, so the captured values have to be written back as they were.
    EXPECT_EQ(sun->Intensity(), 1.2f);
    EXPECT_EQ(engine::RenderSettings::FogColor(), Color(0.7f, 0.8f, 0.9f, 1.0f));
}

TEST_F(RainFrameTest, ANewCircuitDriesTheOldRoadAndDisablingRestoresTheScene) {
    visuals->RenderWeather();
    ASSERT_NEAR(road->GetFloat("_Glossiness"), 0.3f + 0.6f * 0.53f, 1e-6f);
    // The new scenery writes its own fog and ambient light, as every built circuit does.
    auto newRoad = std::make_unique<engine::Material>(engine::Shader::Find("Unlit"));
    auto* other = scene.CreateObject("new scenery")->AddComponent<WeatherRoadSurface>();
    // Configuring the new surface makes it the current one, and that is how the next frame learns
    // of the new circuit. The road has to be dried by then, since nothing wets or dries it
    // afterwards.
    other->Configure(circuit.get(), {newRoad.get()});
    engine::RenderSettings::SetFogDensity(0.002f);
    engine::RenderSettings::SetFogColor(Color(0.6f, 0.6f, 0.6f, 1.0f));
    engine::RenderSettings::SetAmbientSkyColor(Color(0.5f, 0.6f, 0.7f, 1.0f));
    engine::RenderSettings::SetAmbientEquatorColor(Color(0.4f, 0.4f, 0.4f, 1.0f));
    visuals->RenderWeather();
    EXPECT_EQ(road->GetFloat("_Glossiness"), 0.3f);   // the old road dried
    // Without the restore in between, the sun would be darkened twice, to 1.2 x 0.715 x 0.715 =
    // 0.613 instead of 0.858.
    EXPECT_NEAR(sun->Intensity(), 1.2f * 0.715f, 1e-6f);  // sun restored, then greyed again
    EXPECT_EQ(visuals->AtmosphereWriteBatches, 2);
    EXPECT_NEAR(engine::RenderSettings::FogDensity(), 0.002f, 1e-7f);  // the new scene's value kept (above 0.0014)

    // Disabling must bring back the look captured from the new scenery, not the one from SetUp;
    // only the sun is the same in both. It dries the new road as well.
    visuals->SetEnabled(false);
    EXPECT_EQ(sun->Intensity(), 1.2f);
    EXPECT_EQ(engine::RenderSettings::FogDensity(), 0.002f);
    EXPECT_EQ(engine::RenderSettings::FogColor(), Color(0.6f, 0.6f, 0.6f, 1.0f));
    EXPECT_EQ(engine::RenderSettings::AmbientSkyColor(), Color(0.5f, 0.6f, 0.7f, 1.0f));
    EXPECT_EQ(engine::RenderSettings::AmbientEquatorColor(), Color(0.4f, 0.4f, 0.4f, 1.0f));
    EXPECT_EQ(other->AppliedWetness, 0.0f);
}

}  // namespace
}  // namespace KagiroRacing
