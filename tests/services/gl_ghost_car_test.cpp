// The ghost car drawn on a GL device beside a solid car of the same team: the ghost lets the background
// through. Writes test-data/ghost-car.png in the build folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/math/quaternion.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/render_texture.h"
#include "engine/render/screen_capture.h"
#include "presentation/formula_model.h"
#include "race/race_setup.h"
#include "services/personal_ghost.h"
#include "tests/common/gl_test_main.h"
#include "tests/services/records_test_support.h"
#include "scenery/art.h"

namespace KagiroRacing {
namespace {

// The ghost's lap is saved before Begin, because Begin must end with a model. The two cars then
// stand side by side, the ghost on the left and the solid car on the right, and the test compares
// how blue their pixels are on average.
TEST(GhostCar, IsDrawnSeeThroughBesideASolidCar) {
    Testing::StoreFolder folder;
    Testing::FakeSession session{"monza"};
    GhostLap lap = Testing::MakeGhost("guest", "monza", 100.0f, 50);
    lap.team = 1;
    lap.liveryName = RaceSetup::Teams[1];
    lap.bodyColor = RaceSetup::Colours[1];
    lap.accentColor = RaceSetup::Accents[1];
    // All poses share one place and heading, so the ghost stands still at x = -1.6 whatever moment
    // of the lap is played. The comma joins both assignments into one loop body.
    for (GhostPose& p : lap.poses) p.position = {-1.6f, 0.0f, 0.0f}, p.yaw = 0.0f;
    ASSERT_TRUE(PersonalGhost::Save(PersonalGhost::Key("guest", "monza"), lap));

    engine::Scene scene;
    engine::RenderTexture target{480, 270};
    engine::SceneObject* eye = scene.CreateObject("camera");
    auto* camera = eye->AddComponent<engine::Camera>();
    camera->SetTargetTexture(&target);
    camera->SetClearFlags(engine::CameraClearFlags::SolidColor);
    // The background has far more blue (0.9) than red (0.05), so whatever shows through a car
    // raises its blue minus red.
    camera->SetBackgroundColor({0.05f, 0.15f, 0.9f, 1.0f});
    camera->SetFieldOfView(40.0f);
    // The camera sits at x = 0 with no yaw, so cars at x = -1.6 and 1.6 fall into different halves
    // of the picture.
    eye->SetPositionAndRotation({0.0f, 3.0f, -9.0f}, engine::Quaternion::Euler(16.0f, 0.0f, 0.0f));
    engine::SceneObject* sun = scene.CreateObject("sun");
    auto* light = sun->AddComponent<engine::Light>();
    light->SetType(engine::LightType::Directional);
    light->SetIntensity(1.2f);
    sun->SetRotation(engine::Quaternion::Euler(50.0f, 30.0f, 0.0f));

    engine::SceneObject* game = scene.CreateObject("Kagiro Game");
    auto* ghost = game->AddComponent<PersonalGhost>();
    ghost->game = &session;
    session.Place(0);
    ghost->Begin();
    ASSERT_TRUE(ghost->model);
    engine::SceneObject* solid =
        FormulaModel::Create(RaceSetup::Teams[1], Art::Hex(RaceSetup::Colours[1]), Art::Hex(RaceSetup::Accents[1]),
                             *scene.CreateObject("solid parent"));
    solid->SetPositionAndRotation({1.6f, 0.0f, 0.0f}, engine::Quaternion::Euler(0.0f, 0.0f, 0.0f));
    session.state = RaceState::Racing;
    // Ten seconds lies inside the 100 s lap, so the ghost still has poses to show when the scene
    // steps.
    session.raceTime = 10.0f;
    scene.Step(1.0f / 60.0f);
    scene.Step(1.0f / 60.0f);
    ASSERT_TRUE(ghost->model->ActiveSelf());
    EXPECT_NEAR(ghost->model->Position().x, -1.6f, 1e-4f);

    const auto image = engine::ScreenCapture::ReadTexture(target);
    std::filesystem::create_directories("test-data");
    engine::ScreenCapture::WritePng("test-data/ghost-car.png", image);

    // Pixels that differ from the background, in each half: the ghost's keep more of the blue behind.
    const engine::Color32 back = image.Pixel(2, 2);
    // Index 0 gathers the left half, the ghost's, and index 1 the right half, the solid car's.
    double blue[2] = {0, 0};
    int count[2] = {0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const engine::Color32 p = image.Pixel(x, y);
            // A pixel whose three channel differences add up to less than 40 counts as background:
            // 10 + 12 + 15 = 37 is skipped, 20 + 15 + 10 = 45 is kept.
            if (std::abs(p.r - back.r) + std::abs(p.g - back.g) + std::abs(p.b - back.b) < 40) continue;
            const int half = x < image.width / 2 ? 0 : 1;
            blue[half] += p.b - p.r;
            ++count[half];
        }
    // Both counts must be large before the averages are taken: they show that each car is in view,
    // and they keep the divisions below from dividing by zero.
    ASSERT_GT(count[0], 500);
    ASSERT_GT(count[1], 500);
    // The margin is on the averages, so the cars need not cover equally many pixels. With a solid
    // average of 10, the ghost's must be above 50.
    EXPECT_GT(blue[0] / count[0], blue[1] / count[1] + 40.0) << blue[0] / count[0] << " " << blue[1] / count[1];
}

}  // namespace
}  // namespace KagiroRacing

// The last two numbers match the size of the render target in the test.
int main(int argc, char** argv) { return engine::testing::GlTestMain(argc, argv, "services-gl", 480, 270); }
