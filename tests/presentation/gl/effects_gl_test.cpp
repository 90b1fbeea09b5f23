// The car effects drawn on a GL device on the kagiro circuit: each camera view, brake sparks, a damaged
// body, a wreck and heavy rain, each against the same picture without the effect. With KAGIRO_SHOTS_DIR
// set, every picture is also written there as a PNG. Without a display the binary re-runs itself under
// xvfb-run (Mesa software GL); only when no X server can start does it exit 77 (skipped).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_texture.h"
#include "engine/render/screen_capture.h"
#include "presentation/body_damage_visuals.h"
#include "presentation/crash_visuals.h"
#include "presentation/filmic_camera.h"
#include "presentation/formula_model.h"
#include "presentation/stable_camera_rig.h"
#include "presentation/weather_road_surface.h"
#include "presentation/weather_visuals.h"
#include "presentation/wheel_motion.h"
#include "presentation/wheel_visuals.h"
#include "race/crush_state.h"
#include "tests/common/gl_test_main.h"
#include "track/circuit.h"
#include "scenery/art.h"
#include "world/circuit_world.h"
#include "scenery/track_world.h"

namespace KagiroRacing {
namespace {

using engine::Color32;
using engine::Quaternion;
using engine::Vector3;
using Image = engine::ScreenCapture::Image;

// Builds a real track scene, draws it with and without one effect, and judges the effect by
// counting pixels. Stage owns the scene, the car and the camera, and also answers as the weather
// session that the rain renderer queries. Place stores the car's pose, and View and Look derive
// the camera from it, so a camera has to be set again after the car moves. Shoot then steps the
// scene and reads the target back. Changed, Fiery and MeanBrightness turn the pictures into
// numbers, which the tests compare with margins.
constexpr float Dt = 1.0f / 60.0f;
constexpr float StartDistance = 150.0f;

// The kagiro circuit's scenery with one car on its start straight and a camera drawing into an image.
struct Stage : WeatherView {
    // Stays ahead of the object pointers below, because their initialisers call CreateObject on it
    // and members are initialised in declaration order.
    engine::Scene scene;
    std::unique_ptr<Circuit> circuit = Circuit::Load("kagiro");
    std::unique_ptr<CircuitWorld> world;
    engine::SceneObject* scenery = scene.CreateObject("Kagiro · circuit scenery");
    engine::SceneObject* game = scene.CreateObject("Kagiro Game");
    engine::SceneObject* car = nullptr;
    engine::RenderTexture target{960, 540, true};
    engine::Camera* camera = nullptr;
    WeatherRoadSurface* road = nullptr;
    Vector3 position;
    Quaternion rotation;
    float speed = 0.0f;
    bool raining = false;
    float time = 30.0f;

    // The car has to exist before Place, which moves it. The material count uses EXPECT because a
    // fatal ASSERT cannot be used in a constructor.
    Stage() {
        world = std::make_unique<CircuitWorld>(*circuit);
        TrackWorld(*circuit, *world, *scenery).Build();
        road = WeatherRoadSurface::AddToScenery(*scenery, circuit.get());
        EXPECT_EQ(road->MaterialCount(), 2);
        car = FormulaModel::Create("McLaren", Art::Hex("#FF8000"), Art::Hex("#101820"), *game);
        Place(StartDistance);
        engine::SceneObject* eye = scene.CreateObject("Player 1 camera");
        camera = eye->AddComponent<engine::Camera>();
        camera->SetTargetTexture(&target);
        camera->SetAllowHdr(true);
        camera->SetNearClipPlane(0.045f);
        camera->SetFarClipPlane(2800.0f);
        eye->AddComponent<FilmicCamera>();
    }
    ~Stage() override {
        // This static pointer outlives the stage, so it is cleared before the next test builds its
        // own. The destructor body runs before the members go, so the scenery is still alive for
        // Release.
        WeatherRoadSurface::Current = nullptr;
        TrackWorld::Release(*scenery);
    }
    // Keeps the stored pose and the car object in step, 0.06 above the circuit's point. The camera
    // is left where it was.
    void Place(float distance) {
        position = circuit->Point(distance, 0.0f) + Vector3(0.0f, 0.06f, 0.0f);
        rotation = circuit->Rotation(distance);
        car->SetPositionAndRotation(position, rotation);
    }
    // A camera pose from the rig.
    void View(int mode, bool menu) {
        // A rig made for this call holds no member state from an earlier view, so the order of the
        // shots does not enter through it.
        StableCameraRig rig;
        Vector3 at;
        Quaternion turn;
        float fov = 60.0f;
        rig.Evaluate(position, rotation, mode, menu, Dt, at, turn, fov);
        camera->Object().SetPositionAndRotation(at, turn);
        camera->SetFieldOfView(fov);
    }
    // A camera at a point of the car's frame looking at another.
    void Look(const Vector3& from, const Vector3& to, float fov) {
        // Both points turn with the car. From (2.6, 0.45, -3.5) to (0, 0.2, 1) the view direction
        // is (-2.6, -0.25, 4.5) in the car's frame. The two points must differ, or there is no
        // direction to look along.
        const Vector3 a = position + rotation * from, b = position + rotation * to;
        camera->Object().SetPositionAndRotation(a, Quaternion::LookRotation(b - a, Vector3::Up()));
        camera->SetFieldOfView(fov);
    }
    Image Shoot(const std::string& name) {
        // The step comes before the read, so the picture shows what was posed or switched before
        // the call. It also moves the scene on by a sixtieth of a second per shot.
        scene.Step(Dt);
        Image image = engine::ScreenCapture::ReadTexture(target);
        // An empty variable counts as unset. The name becomes the file name, so two shots with the
        // same name would overwrite each other.
        if (const char* folder = std::getenv("KAGIRO_SHOTS_DIR"); folder && *folder) {
            std::filesystem::create_directories(folder);
            engine::ScreenCapture::WritePng((std::filesystem::path(folder) / (name + ".png")).string(), image);
        }
        return image;
    }

    // The session as the rain renderer reads it.
    RaceState State() const override { return RaceState::Racing; }
    // Raining and Wetness follow the one flag, so a test turns the weather with a single
    // assignment while HeavyRain stays true throughout.
    bool Raining() const override { return raining; }
    bool HeavyRain() const override { return true; }
    float Wetness() const override { return raining ? 1.0f : 0.0f; }
    float RaceTime() const override { return time; }
    int PlayerCount() const override { return 1; }
    const Circuit* LoadedCircuit() const override { return circuit.get(); }
    engine::Camera* PlayerCamera(int slot) const override { return slot == 0 ? camera : nullptr; }
    bool CarDistance(int, float& distance) const override {
        // The answer is fixed and does not follow Place; it matches the car as long as the car
        // stays at its starting point.
        distance = StartDistance;
        return true;
    }
};

// Pixels whose colour differs from the other picture's by more than a step in any channel.
int Changed(const Image& a, const Image& b, int step = 24) {
    int n = 0;
    // Pictures of different sizes are compared over their common length, and an empty one gives 0.
    // With a step of 24, a difference of 24 does not count and 25 does. The break keeps a pixel
    // with several changed channels from counting more than once.
    for (size_t k = 0; k + 3 < a.rgba.size() && k + 3 < b.rgba.size(); k += 4)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a.rgba[k + c]) - int(b.rgba[k + c])) > step) {
                ++n;
                break;
            }
    return n;
}

// Fire-coloured pixels: bright red, clearly less green, little blue.
int Fiery(const Image& image) {
    int n = 0;
    for (size_t k = 0; k + 3 < image.rgba.size(); k += 4) {
        const int r = image.rgba[k], g = image.rgba[k + 1], b = image.rgba[k + 2];
        // (255, 150, 40) passes, since 150 is under 215 and 40 under 120; (255, 230, 100) fails on
        // green.
        if (r > 200 && g < r - 40 && b < 120) ++n;
    }
    return n;
}

// Averages red, green and blue on the 0 to 255 scale and leaves alpha out. The image must hold at
// least one pixel, as the pixel count is the divisor.
float MeanBrightness(const Image& image) {
    double sum = 0.0;
    for (size_t k = 0; k + 3 < image.rgba.size(); k += 4) sum += image.rgba[k] + image.rgba[k + 1] + image.rgba[k + 2];
    return static_cast<float>(sum / (3.0 * (image.rgba.size() / 4)));
}

TEST(EffectsGl, EachCameraViewShowsTheCarFromItsOwnPose) {
    Stage stage;
    struct Shot {
        const char* name;
        int mode;
        bool menu;
    };
    std::vector<Image> images;
    for (const Shot s : {Shot{"camera-chase", 0, false}, Shot{"camera-cockpit", 1, false},
                         Shot{"camera-far-chase", 2, false}, Shot{"camera-showroom", 0, true}}) {
        stage.View(s.mode, s.menu);
        images.push_back(stage.Shoot(s.name));
        ASSERT_FALSE(images.back().Empty()) << s.name;
    }
    // The chase picture is the reference for the other three. 20000 of the 518400 pixels is just
    // under 4 percent.
    for (size_t i = 1; i < images.size(); ++i) EXPECT_GT(Changed(images[0], images[i]), 20000) << i;
}

TEST(EffectsGl, BrakeSparksTrailBehindAHardBrakingCar) {
    Stage stage;
    WheelVisuals wheels(stage.car);
    WheelMotion motion;
    stage.Look({2.6f, 0.45f, -3.5f}, {0.0f, 0.2f, 1.0f}, 50.0f);
    const Image before = stage.Shoot("brake-sparks-off");
    // Full brake at 260 km/h for half a second, the car moving on along the straight.
    stage.speed = 72.3f;
    // Starts 36.15 m back, at 113.85 m. Thirty steps of 1.205 m then end at 150 m again, so both
    // pictures are taken from the same spot on the track.
    float distance = StartDistance - 0.5f * stage.speed;
    for (int k = 0; k < 30; ++k) {
        distance += stage.speed * Dt;
        stage.Place(distance);
        // The wheel motion is stepped first because the visuals read it, together with the pose
        // that Place has just set.
        motion.Step(stage.speed, stage.speed, 1.0f, true, Dt);
        wheels.Step(motion, 0, stage.position, stage.rotation, stage.speed, Dt);
        wheels.Render(motion, 1.0f, 0.0f, 0);
    }
    ASSERT_NEAR(motion.Sparks, 1.0f, 1e-5f);
    ASSERT_GT(wheels.ParticleCount(), 20);
    stage.Look({2.6f, 0.45f, -3.5f}, {0.0f, 0.2f, 1.0f}, 50.0f);
    const Image sparks = stage.Shoot("brake-sparks");
    // The car's own #FF8000 paint meets the fire test at full brightness, so the count is taken
    // relative to the picture without sparks.
    EXPECT_GT(Fiery(sparks), Fiery(before) + 40);
    wheels.Dispose();
}

TEST(EffectsGl, ADamagedBodyIsDentedAndScratched) {
    Stage stage;
    BodyDamageVisuals damage(stage.car);
    ASSERT_GT(damage.Parts().size(), 0u);
    stage.Look({3.2f, 1.6f, 3.4f}, {0.0f, 0.5f, 0.3f}, 50.0f);
    const Image clean = stage.Shoot("damaged-car-clean");
    CrushState crush;
    crush.Front = 0.6f;
    crush.Right = 0.22f;
    // The crush is not taken back before the damage grade is shown below, and both pictures are
    // measured against the clean one.
    damage.ShowCrush(crush);
    const Image crushed = stage.Shoot("damaged-car-crush");
    damage.Show(DamageGrade::Medium, {1.0f, 0.0f, 1.0f});
    const Image dented = stage.Shoot("damaged-car-scratched");
    EXPECT_GT(Changed(clean, crushed), 2000);
    EXPECT_GT(Changed(clean, dented), 1000);
    damage.Dispose();
}

TEST(EffectsGl, AWreckBurnsAndItsWheelsLieOnTheRoad) {
    Stage stage;
    CrashVisuals wreck(stage.car, stage.circuit.get());
    stage.View(0, false);
    const Image before = stage.Shoot("wreck-before");
    // The two set bits match the two detached wheels expected below. Both vectors are written in
    // the car's frame and turned into the world by its rotation.
    wreck.Start(0b0011, stage.rotation * Vector3(0.0f, 0.0f, 30.0f), stage.rotation * Vector3(0.4f, 0.0f, 1.0f));
    // Ninety steps are one and a half seconds.
    for (int k = 0; k < 90; ++k) wreck.Step(Dt);
    ASSERT_EQ(wreck.DetachedCount(), 2);
    ASSERT_GT(wreck.ActiveParticles(), 60);
    stage.Look({-4.5f, 2.4f, -6.0f}, {0.0f, 0.8f, 2.0f}, 55.0f);
    const Image burning = stage.Shoot("wreck");
    EXPECT_GT(Fiery(burning), Fiery(before) + 200);
    // The limit is relative to the car, because the height of the road comes from the circuit.
    for (const auto& wheel : wreck.Wheels()) EXPECT_LT(wheel.transform->Position().y, stage.position.y + 1.0f);
    wreck.Reset();
}

TEST(EffectsGl, HeavyRainGreysTheSceneWithStreaksAndSplashes) {
    Stage stage;
    // Attached before the dry picture, so the renderer is present in both and the raining flag
    // makes the difference.
    auto* rain = WeatherVisuals::Attach(stage, *stage.game);
    stage.View(0, false);
    const Image dry = stage.Shoot("rain-off");
    stage.raining = true;
    const Image wet = stage.Shoot("rain");
    EXPECT_EQ(rain->LastDropCount, 460);
    EXPECT_EQ(rain->LastSplashCount, 46);
    EXPECT_NEAR(stage.road->AppliedWetness, 1.0f, 1e-6f);
    // The dimmed sun, the grey fog and the dark wet road.
    EXPECT_LT(MeanBrightness(wet), MeanBrightness(dry) - 10.0f);
    // A step of 12 instead of 24 also counts fainter changes.
    EXPECT_GT(Changed(dry, wet, 12), 20000);
    stage.View(1, false);
    stage.Shoot("rain-cockpit");
    // The renderer was given the stage as its view, so it is removed while the stage is still
    // whole, and one more frame runs after that.
    stage.scene.Destroy(&rain->Object());
    stage.scene.Step(Dt);
}

}  // namespace
}  // namespace KagiroRacing

// The size repeats that of the stage's render target.
int main(int argc, char** argv) {
    return engine::testing::GlTestMain(argc, argv, "effects-gl", 960, 540);
}
