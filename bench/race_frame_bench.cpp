// Frame time of a race scene at 1600 x 900: the built circuit, eight car models on the grid (with the
// cockpit detail in the detailed look) and a chase camera, drawn by the GL renderer at the quality the
// circuit chose for it (on a software renderer the lighter one). Needs a display; under a virtual X
// server this is Mesa's software GL. Cases: every circuit in the baseline look (look 0), the detailed
// look with its filmic pass (look 1) and without it (look 2); on kagiro also without cars, without the
// small-object culling and at a desktop GPU's quality. With `moving` 1 the camera drives along the circuit
// through the grid, 3.5 m a frame (250 km/h at 20 frames a second), so that the static scenery's cached
// shadow depth is drawn anew inside the timed frames (`shadow_cache_builds`). The time is wall-clock time a
// frame.
#include <benchmark/benchmark.h>

#include <ctime>

#include <memory>
#include <string>
#include <vector>

#include "bench/free_cores.h"
#include "engine/core/app.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/quality.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/render_system.h"
#include "engine/render/shader.h"
#include "presentation/filmic_camera.h"
#include "presentation/formula_model.h"
#include "race/race_setup.h"
#include "track/circuit.h"
#include "world/circuit_world.h"
#include "scenery/realism_look.h"
#include "scenery/track_world.h"

using namespace KagiroRacing;
using engine::Vector3;

// How the frame is drawn: at the quality the circuit chose, the same without small-object culling, coarse
// copies and the smaller picture, or at a desktop GPU's quality without multisampling or culling (the frame as it was before the
// software renderer had its own quality).
enum Mode { AsChosen = 0, NoCulling = 1, DesktopQuality = 2 };

static void BM_RaceFrame(benchmark::State& state, const char* id) {
    const auto look = state.range(0);
    RealismLook::Enabled = look != 0;
    auto c = Circuit::Load(id);
    if (!c) {
        state.SkipWithError("missing centre line");
        return;
    }
    engine::Scene scene;
    CircuitWorld world(*c);
    engine::SceneObject* root = scene.CreateObject("scenery");
    TrackWorld(*c, world, *root, std::vector<std::string>(RaceSetup::Teams.begin(), RaceSetup::Teams.end())).Build();

    const float smallObjects = engine::Quality::SmallObjectPixels();
    const auto mode = state.range(2);
    const float coarsePixels = engine::Quality::CoarsePixels();
    const float renderScale = engine::Quality::RenderScale();
    const int flushTriangles = engine::Quality::FlushTriangles();
    if (mode != AsChosen) {
        engine::Quality::SetSmallObjectPixels(0.0f);
        engine::Quality::SetCoarsePixels(0.0f);
        engine::Quality::SetRenderScale(1.0f);
        engine::Quality::SetFlushTriangles(0);
    }
    if (mode == DesktopQuality) {
        // What a desktop GPU gets, but without multisampling (4x takes minutes a frame under software GL).
        engine::Quality::SetAntiAliasing(0);
        engine::Quality::SetShadowResolution(2048);
        engine::Quality::SetShadowCascades(2);
        engine::Quality::SetShadowDistance(look == 0 ? 170.0f : 85.0f);
        engine::Quality::SetMaxAnisotropy(16);
        engine::Quality::SetAnisotropic(look == 0 ? engine::AnisotropicFiltering::Enable
                                                  : engine::AnisotropicFiltering::ForceEnable);
    }
    engine::SceneObject* cars = scene.CreateObject("cars");
    for (int k = 0; k < state.range(1); ++k) {
        const float s = -14.0f - 8.0f * k;
        engine::SceneObject* car = FormulaModel::Create(RaceSetup::Teams[k], engine::Color(0.9f, 0.3f, 0.1f),
                                                        engine::Color(0.1f, 0.1f, 0.1f), *cars);
        car->SetPosition(c->Point(s, k % 2 == 0 ? -2.3f : 2.3f));
        car->SetRotation(c->Rotation(s));
    }
    engine::SceneObject* eye = scene.CreateObject("camera");
    auto* camera = eye->AddComponent<engine::Camera>();
    camera->SetNearClipPlane(0.1f);
    camera->SetFarClipPlane(2800.0f);
    camera->SetAllowHdr(true);
    camera->SetAllowMsaa(true);
    if (look == 1) eye->AddComponent<FilmicCamera>();
    float along = -80.0f;
    const auto place = [&] {
        const Vector3 from = c->Point(along, 0.0f) + Vector3(0, 2.6f, 0),
                      to = c->Point(along + 40.0f, 0.0f) + Vector3(0, 0.8f, 0);
        eye->SetPosition(from);
        eye->SetRotation(engine::Quaternion::LookRotation(to - from, Vector3::Up()));
    };
    place();
    scene.Step(1.0f / 60.0f);  // uploads
    const bool moving = state.range(3) != 0;
    int cacheBuilds = 0;
    timespec t0{}, t1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
    for (auto _ : state) {
        if (moving) {
            along += 3.5f;
            place();
        }
        scene.Step(1.0f / 60.0f);
        cacheBuilds += engine::RenderPipeline::LastFrame().shadowCacheBuilds;
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
    state.counters["shadow_cache_builds"] = cacheBuilds;
    // CPU time of every thread (a software renderer rasterises on its own).
    state.counters["all_threads_cpu_ms"] =
        ((t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) * 1e-6) / static_cast<double>(state.iterations());
    const auto& stats = engine::RenderPipeline::LastFrame();
    state.counters["draws"] = stats.drawCalls;
    state.counters["tris"] = static_cast<double>(stats.triangles);
    state.counters["casters"] = stats.shadowCasters;
    state.counters["shadow_tris"] = static_cast<double>(stats.shadowTriangles);
    state.counters["free_cores"] = FreeCores();
    TrackWorld::Release(*root);
    engine::Quality::SetSmallObjectPixels(smallObjects);
    engine::Quality::SetCoarsePixels(coarsePixels);
    engine::Quality::SetRenderScale(renderScale);
    engine::Quality::SetFlushTriangles(flushTriangles);
    engine::Quality::SetAnisotropic(engine::AnisotropicFiltering::Enable);
}

// Args: the look (0 baseline, 1 detailed with the filmic pass, 2 detailed without it), the number of cars, the
// mode and whether the camera moves.
#define RACE_FRAME(id)                                                                                        \
    BENCHMARK_CAPTURE(BM_RaceFrame, id##_moving, #id)                                                         \
        ->ArgNames({"look", "cars", "mode", "moving"})->Args({0, 8, AsChosen, 1})->Args({1, 8, AsChosen, 1})   \
        ->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();                                       \
    BENCHMARK_CAPTURE(BM_RaceFrame, id, #id)                                                                  \
        ->ArgNames({"look", "cars", "mode", "moving"})->Args({0, 8, AsChosen, 0})->Args({1, 8, AsChosen, 0})   \
        ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime()
RACE_FRAME(kagiro)->Args({2, 8, AsChosen, 0})->Args({1, 0, AsChosen, 0})->Args({0, 8, NoCulling, 0})
    ->Args({1, 8, NoCulling, 0})->Args({0, 8, DesktopQuality, 0})->Args({1, 8, DesktopQuality, 0});
RACE_FRAME(silverstone);
RACE_FRAME(monaco)->Args({0, 8, DesktopQuality, 0})->Args({1, 8, DesktopQuality, 0});
RACE_FRAME(monza);
RACE_FRAME(spa)->Args({0, 8, DesktopQuality, 0})->Args({1, 8, DesktopQuality, 0});
RACE_FRAME(interlagos);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    engine::App::Init(argc, argv);
    engine::RenderSystem::Options options;
    options.width = 1600;
    options.height = 900;
    options.title = "race frame bench";
    if (!engine::RenderSystem::Start(options)) return 1;
    engine::Shader::WarmupAllShaders();
    benchmark::RunSpecifiedBenchmarks();
    engine::RenderSystem::Stop();
    benchmark::Shutdown();
    return 0;
}
