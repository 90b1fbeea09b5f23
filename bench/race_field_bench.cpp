// Frame time of a race scene as the field grows: the built circuit with 8 or 16 car models on the grid,
// seen by one chase camera behind the whole grid, drawn by the GL renderer at 1600 x 900 at the quality
// the circuit chose (on a software renderer the lighter one). Needs a display; under a virtual X server
// this is Mesa's software GL. Cases: every circuit in the baseline look (look 0), kagiro also in the
// detailed look with its filmic pass (look 1). After the runs it prints the 16-car frame against the
// 8-car frame of each circuit and look; the goal is below 1.5, and the program exits 1 when one misses it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/free_cores.h"
#include "engine/core/app.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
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

namespace {

constexpr int MaxField = 16;

// The circuit's grid row k: 8 m apart, alternating sides.
float GridDistance(int k) { return -14.0f - 8.0f * static_cast<float>(k); }

void BM_RaceField(benchmark::State& state, const char* id) {
    auto c = Circuit::Load(id);
    if (!c) {
        state.SkipWithError("missing centre line");
        return;
    }
    const auto look = state.range(0);
    RealismLook::Enabled = look != 0;
    engine::Scene scene;
    CircuitWorld world(*c);
    engine::SceneObject* root = scene.CreateObject("scenery");
    TrackWorld(*c, world, *root, std::vector<std::string>(RaceSetup::Teams.begin(), RaceSetup::Teams.end())).Build();
    engine::SceneObject* cars = scene.CreateObject("cars");
    const int field = static_cast<int>(state.range(1));
    for (int k = 0; k < field; ++k) {
        const float s = GridDistance(k);
        const int team = k % RaceSetup::TeamCount;
        engine::SceneObject* car = FormulaModel::Create(RaceSetup::Teams[team], engine::Color(0.9f, 0.3f, 0.1f),
                                                        engine::Color(0.1f, 0.1f, 0.1f), *cars);
        car->SetPosition(c->Point(s, k % 2 == 0 ? -2.3f : 2.3f));
        car->SetRotation(c->Rotation(s));
    }
    // Behind the last row of the largest field, looking up the grid: both fields stand in the view.
    engine::SceneObject* eye = scene.CreateObject("camera");
    auto* camera = eye->AddComponent<engine::Camera>();
    camera->SetNearClipPlane(0.1f);
    camera->SetFarClipPlane(2800.0f);
    camera->SetAllowHdr(true);
    camera->SetAllowMsaa(true);
    if (look == 1) eye->AddComponent<FilmicCamera>();
    const float last = GridDistance(MaxField - 1);
    const Vector3 from = c->Point(last - 18.0f, 0.0f) + Vector3(0, 3.2f, 0);
    const Vector3 to = c->Point(last + 40.0f, 0.0f) + Vector3(0, 0.8f, 0);
    eye->SetPosition(from);
    eye->SetRotation(engine::Quaternion::LookRotation(to - from, Vector3::Up()));
    scene.Step(1.0f / 60.0f);  // uploads
    scene.Step(1.0f / 60.0f);
    for (auto _ : state) scene.Step(1.0f / 60.0f);
    state.counters["free_cores"] = FreeCores();
    TrackWorld::Release(*root);
}

// Args: the look (0 baseline, 1 detailed with the filmic pass) and the number of cars.
#define RACE_FIELD(id)                                                                                        \
    BENCHMARK_CAPTURE(BM_RaceField, id, #id)                                                                  \
        ->ArgNames({"look", "cars"})->Args({0, 8})->Args({0, 16})->Unit(benchmark::kMillisecond)->Iterations(5) \
        ->UseRealTime()
RACE_FIELD(kagiro)->Args({1, 8})->Args({1, 16});
RACE_FIELD(silverstone);
RACE_FIELD(monaco);
RACE_FIELD(monza);
RACE_FIELD(spa);
RACE_FIELD(interlagos);

// The console report, keeping each run's wall time a frame by circuit and field.
class FieldReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            // "BM_RaceField/<circuit>/look:<l>/cars:<n>/..."
            const std::string name = run.benchmark_name();
            const auto first = name.find('/');
            const auto second = name.find('/', first + 1);
            const auto look = name.find("look:"), cars = name.find("cars:");
            if (first == std::string::npos || second == std::string::npos || look == std::string::npos ||
                cars == std::string::npos)
                continue;
            const std::string key = name.substr(first + 1, second - first - 1) + " look " + name.substr(look + 5, 1);
            frames[key][std::stoi(name.substr(cars + 5))] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::map<int, double>> frames;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    engine::App::Init(argc, argv);
    engine::RenderSystem::Options options;
    options.width = 1600;
    options.height = 900;
    options.title = "race field bench";
    if (!engine::RenderSystem::Start(options)) return 1;
    engine::Shader::WarmupAllShaders();
    FieldReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    engine::RenderSystem::Stop();
    benchmark::Shutdown();
    int missed = 0;
    for (const auto& [circuit, byField] : reporter.frames) {
        const auto eight = byField.find(8), sixteen = byField.find(16);
        if (eight == byField.end() || sixteen == byField.end() || eight->second <= 0.0) continue;
        const double ratio = sixteen->second / eight->second;
        std::printf("%s: 16 cars %.1f ms, 8 cars %.1f ms, ratio %.2f (goal < 1.5)%s\n", circuit.c_str(),
                    sixteen->second, eight->second, ratio, ratio < 1.5 ? "" : "  MISSED");
        if (ratio >= 1.5) ++missed;
    }
    return missed == 0 ? 0 : 1;
}
