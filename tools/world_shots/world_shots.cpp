// Renders pictures of the circuits and the car models into a folder (1600 x 900 PNG files): every circuit
// from a chase camera at the grid and at two other places, the kagiro bridge, the street circuit's
// harbour and tunnel, and a car model in the detailed and baseline looks and from its cockpit.
// Needs a display (a virtual X server will do). "--cars-only" skips the circuits (with "-realism-baseline"
// for the baseline car pictures); "--probe" times a few frames of the kagiro scenery instead.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/quality.h"
#include "engine/render/render_system.h"
#include "engine/render/screen_capture.h"
#include "engine/render/shader.h"
#include "presentation/filmic_camera.h"
#include "presentation/formula_model.h"
#include "race/race_setup.h"
#include "track/circuit.h"
#include "world/circuit_world.h"
#include "scenery/pit_guidance.h"
#include "scenery/realism_look.h"
#include "scenery/track_world.h"

using namespace KagiroRacing;
using engine::Quaternion;
using engine::Vector3;

namespace {

// One picture to take: a file name inside the output folder, the eye and the point looked at in
// world space. The defaults leave every layer bit set, and only the car and cockpit shots at the
// end replace them with a narrower view and their own mask.
struct Shot {
    std::string file;
    Vector3 eye;
    Vector3 target;
    float fov = 60.0f;
    unsigned mask = 0xFFFFFFFFu;
};

// Takes one picture with a camera that the caller reuses from shot to shot. The capture is
// requested between two scene steps: the first runs with the camera already moved, and the second
// gives the request a frame to be served in before the outcome is checked.
bool Render(engine::Scene& scene, engine::Camera& camera, const Shot& shot, const std::filesystem::path& out) {
    camera.Object().SetPosition(shot.eye);
    camera.Object().SetRotation(Quaternion::LookRotation(shot.target - shot.eye, Vector3::Up()));
    camera.SetFieldOfView(shot.fov);
    // Field of view and mask are set on every call, so the values of one shot never carry over to
    // the next on the shared camera.
    camera.SetCullingMask(shot.mask);
    const std::string path = (out / shot.file).string();
    scene.Step(1.0f / 60.0f);
    engine::ScreenCapture::CaptureScreenshot(path);
    scene.Step(1.0f / 60.0f);
    // Comparing with this very path, instead of asking whether anything was written, keeps an
    // earlier picture's success from counting for this one.
    const bool ok = engine::ScreenCapture::LastWritten() == path;
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    return ok;
}

engine::Camera* MakeCamera(engine::Scene& scene, bool filmic) {
    engine::SceneObject* object = scene.CreateObject("Shot camera");
    auto* camera = object->AddComponent<engine::Camera>();
    camera->SetNearClipPlane(0.1f);
    camera->SetFarClipPlane(2800.0f);
    camera->SetAllowHdr(true);
    camera->SetAllowMsaa(true);
    if (filmic) object->AddComponent<FilmicCamera>();
    return camera;
}

// Eight cars on the grid slots, in the livery of each team.
std::vector<engine::SceneObject*> Grid(engine::SceneObject& parent, const Circuit& c) {
    // Paired by index with RaceSetup::Teams, so the loop below needs eight entries in both; change
    // the count in all three places together.
    static const engine::Color liveries[8] = {{1.0f, 0.5f, 0.0f}, {0.8f, 0.05f, 0.05f}, {0.1f, 0.15f, 0.45f},
                                             {0.0f, 0.55f, 0.5f}, {0.95f, 0.95f, 0.95f}, {0.1f, 0.4f, 0.15f},
                                             {0.2f, 0.35f, 0.85f}, {0.55f, 0.55f, 0.6f}};
    std::vector<engine::SceneObject*> cars;
    for (int k = 0; k < 8; ++k) {
        // Slots run backwards from the start line, 8 m apart: -14 for the first car, -70 for the
        // last. Circuit wraps negative distances to the end of the lap. Even slots stand left of
        // the centre line (negative lateral), odd ones right.
        const float s = -14.0f - 8.0f * k;
        engine::SceneObject* car = FormulaModel::Create(RaceSetup::Teams[k], liveries[k], engine::Color(0.1f, 0.1f, 0.12f), parent);
        car->SetPosition(c.Point(s - 1.5f, k % 2 == 0 ? -2.3f : 2.3f) + Vector3(0.0f, 0.06f, 0.0f));
        car->SetRotation(c.Rotation(s));
        cars.push_back(car);
    }
    return cars;
}

// Puts the eye 9 m behind s and the target 14 m ahead of it, both on the same lateral offset, so
// the view follows the bend of the track. On level ground the sight line drops 1.8 m over 23 m,
// about 4.5 degrees.
Shot Chase(const Circuit& c, const std::string& file, float s, float side = 0.0f) {
    return {file, c.Point(s - 9.0f, side) + Vector3(0, 2.6f, 0), c.Point(s + 14.0f, side) + Vector3(0, 0.8f, 0)};
}

}  // namespace

// Returns 2 without an output folder, 1 when no window opens or a circuit or picture fails, and 0
// otherwise. The first argument is taken as the folder whatever it holds, so switches have to
// follow it.
int main(int argc, char** argv) {
    engine::App::Init(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: world_shots OUTPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    // Has to come before the first read of RealismLook::Enabled, which later picks the camera, the
    // file names and the cockpit eye.
    RealismLook::SetArgs(engine::App::Arguments());
    engine::RenderSystem::Options options;
    options.width = 1600;
    options.height = 900;
    options.title = "world shots";
    if (!engine::RenderSystem::Start(options)) {
        std::fprintf(stderr, "no GL window\n");
        return 1;
    }
    engine::Shader::WarmupAllShaders();
    int failures = 0;
    if (engine::App::HasArgument("--probe")) {
        auto c = Circuit::Load("kagiro");
        engine::Scene scene;
        CircuitWorld world(*c);
        engine::SceneObject* root = scene.CreateObject("scenery");
        TrackWorld(*c, world, *root).Build();
        engine::Camera* camera = MakeCamera(scene, RealismLook::Enabled);
        // The camera is placed by hand here instead of through Render, so no screenshot work falls
        // into the timed frames.
        Shot shot = Chase(*c, "probe.png", 100.0f);
        camera->Object().SetPosition(shot.eye);
        camera->Object().SetRotation(Quaternion::LookRotation(shot.target - shot.eye, Vector3::Up()));
        // Times two frames per setting: the first may also carry the cost of the change itself,
        // the second is closer to the steady cost.
        auto time = [&](const char* what) {
            for (int k = 0; k < 2; ++k) {
                auto t0 = std::chrono::steady_clock::now();
                scene.Step(1.0f / 60.0f);
                std::printf("%s: %.1f ms\n", what, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                // Flushed at once, so the figures so far are visible while a slow frame is still
                // running.
                std::fflush(stdout);
            }
        };
        time("as built");
        // The settings add up: "no msaa" also runs without anisotropic filtering, and "no shadows"
        // without all three. The gain of one setting is the difference from the line before it.
        engine::Quality::SetAnisotropic(engine::AnisotropicFiltering::Disable);
        time("no aniso");
        engine::Quality::SetAntiAliasing(0);
        time("no msaa");
        engine::Quality::SetShadows(engine::ShadowQuality::Disable);
        time("no shadows");
        TrackWorld::Release(*root);
        engine::RenderSystem::Stop();
        return 0;
    }
    std::vector<std::string> teams(RaceSetup::Teams.begin(), RaceSetup::Teams.end());
    const bool carsOnly = engine::App::HasArgument("--cars-only");
    for (const char* id : {"kagiro", "silverstone", "monaco", "monza", "spa", "interlagos"}) {
        if (carsOnly) break;
        auto c = Circuit::Load(id);
        if (!c) {
            // A circuit that does not load counts as one failure, and the remaining ones are still
            // drawn.
            ++failures;
            continue;
        }
        // Scene, world and scenery are local to one pass of the loop, so each circuit starts from
        // an empty scene.
        engine::Scene scene;
        CircuitWorld world(*c);
        engine::SceneObject* root = scene.CreateObject("scenery");
        TrackWorld(*c, world, *root, teams).Build();
        // Multisampling under software GL takes seconds a frame; the pictures go without it.
        engine::Quality::SetAntiAliasing(0);
        engine::SceneObject* cars = scene.CreateObject("cars");
        Grid(*cars, *c);
        engine::Camera* camera = MakeCamera(scene, RealismLook::Enabled);
        // The grid shot at -86 has its eye at -95 and looks at -72, just behind the last car at
        // -71.5, so the whole grid lies ahead. The other two stand at 30% and 68% of the lap.
        std::vector<Shot> shots = {Chase(*c, std::string(id) + "_grid.png", -86.0f, 1.0f),
                                   Chase(*c, std::string(id) + "_a.png", c->Length() * 0.3f),
                                   Chase(*c, std::string(id) + "_b.png", c->Length() * 0.68f)};
        if (std::string(id) == "kagiro") {
            // Sample 1562 is the middle of the range 1540 to 1585 that Circuit::IsBridge accepts;
            // times Step it becomes a distance.
            const float s = 1562 * c->Step();
            const Vector3 deck = c->Point(s, 0.0f);
            // The difference of two points one metre apart across the track gives the right
            // direction at s, here used to stand 70 m out to the side and look back at the bridge
            // from below its deck line.
            const Vector3 side = c->Point(s, 1.0f) - deck;
            shots.push_back({"kagiro_bridge.png", deck + side * 70.0f + Vector3(0, 6.0f, 0) + c->Direction(s) * 30.0f, deck - Vector3(0, 3, 0)});
            // Sample 1530 is ten samples short of the bridge, so the deck opens up ahead of the
            // camera.
            shots.push_back(Chase(*c, "kagiro_bridge_deck.png", 1530 * c->Step()));
        }
        if (std::string(id) == "monaco") {
            shots.push_back({"monaco_harbour.png", c->Point(2250.0f, -6.0f) + Vector3(0, 14.0f, 0), c->Point(2420.0f, 90.0f)});
            shots.push_back(Chase(*c, "monaco_tunnel.png", 1700.0f));
        }
        // Adds 1 for each picture that fails and goes on, so one bad shot does not cost the
        // others.
        for (const Shot& shot : shots) failures += !Render(scene, *camera, shot, out);
        TrackWorld::Release(*root);
    }

    // A car alone on the kagiro grid: detailed, baseline and cockpit views.
    {
        auto c = Circuit::Load("kagiro");
        engine::Scene scene;
        CircuitWorld world(*c);
        engine::SceneObject* root = scene.CreateObject("scenery");
        TrackWorld(*c, world, *root, teams).Build();
        engine::Quality::SetAntiAliasing(0);
        engine::SceneObject* parent = scene.CreateObject("cars");
        // One run draws only one of the two looks, and the file names carry it, so a second run
        // with the other look adds its pictures to the same folder.
        const bool detailed = RealismLook::Enabled;
        const float s = 120.0f;
        engine::SceneObject* car = FormulaModel::Create(RaceSetup::Teams[0], engine::Color(1.0f, 0.5f, 0.0f),
                                                        engine::Color(0.08f, 0.1f, 0.14f), *parent);
        car->SetPosition(c->Point(s, 0.0f) + Vector3(0, 0.06f, 0));
        car->SetRotation(c->Rotation(s));
        FormulaModel::SetCockpitLayer(*car, 0);
        engine::Camera* camera = MakeCamera(scene, detailed);
        const std::string look = detailed ? "detailed" : "baseline";
        const Vector3 at = car->Position();
        const Vector3 fwd = c->Direction(s), right = c->Point(s, 1.0f) - c->Point(s, 0.0f);
        // A three-quarter front view: 4.2 m ahead of the car and 3.6 m to its right, looking back
        // at a point half a metre above its origin.
        failures += !Render(scene, *camera,
                            {"car_" + look + ".png", at + fwd * 4.2f + right * 3.6f + Vector3(0, 1.9f, 0), at + Vector3(0, 0.5f, 0), 45.0f,
                             static_cast<unsigned>(PitGuidance::CameraMask(1, false))},
                            out);
        // The driver's eye in car space, where +z points to the nose. It differs by look: 0.43 m
        // behind the car's origin for the detailed model, 0.08 m for the baseline one.
        const Vector3 local = detailed ? Vector3(0.0f, 1.085f, -0.43f) : Vector3(0.0f, 1.04f, -0.08f);
        const Vector3 eyeWorld = car->Position() + car->Rotation() * local;
        // The pitch is applied in car space first and the car's rotation after it, so the view
        // dips relative to the nose. At 4 degrees the target lies about 0.7 m below eye level; the
        // length of 10 does not matter, as Render uses only the direction.
        const Vector3 look2 = eyeWorld + car->Rotation() * (Quaternion::Euler(detailed ? 4.0f : 0.32f, 0, 0) * Vector3(0, 0, 10));
        failures += !Render(scene, *camera,
                            {"cockpit_" + look + ".png", eyeWorld, look2, 70.0f, static_cast<unsigned>(PitGuidance::CameraMask(0, true))},
                            out);
        TrackWorld::Release(*root);
    }
    engine::RenderSystem::Stop();
    return failures == 0 ? 0 : 1;
}
