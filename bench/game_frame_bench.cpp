// Frame time of the game as a new player starts it: a fresh data folder, no switches but the circuit (and
// "-realism-baseline" for the baseline look), a 1600 x 900 window, the look and quality the game chooses
// for the renderer it finds (under a virtual X server Mesa's software GL). Each iteration is one whole
// frame (the race step, the late pass, the cameras, the interface and the present).
// - menu: the set-up page over the scene, after "guest" on the entry page;
// - race: the race of eight cars under way, seen from the player's car (the AI drives it) in the in-car view
//   (view 1, the default) or the chase view (view 0);
// - lap: the player's first lap of that race from the start, in either view, one frame every 0.1 s of game
//   time (the cached shadow depth is drawn anew along it); the counters give the median and the slowest
//   frame and their ratio, the main thread's median, the median of the scale the scene was drawn at and how
//   often the governor changed it and the cached shadow depth was drawn.
// all_threads_cpu_ms is the CPU time of every thread a frame (a software renderer rasterises on its own);
// drawn_scale the scale the scene was last drawn at (a software renderer lowers it while frames run long);
// held_images the cameras that showed their held picture in the last frame (under the set-up page).
// With KAGIRO_SHOTS_DIR set, the last menu and race frames are also saved there as PNG files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/racing_game.h"
#include "bench/free_cores.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/gui/gui_pass.h"
#include "engine/input/input_system.h"
#include "engine/render/graphics.h"
#include "engine/render/quality.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/render_system.h"
#include "engine/render/screen_capture.h"
#include "race/race_session.h"
#include "services/account_client.h"

using namespace KagiroRacing;

namespace {

constexpr float Frame = 1.0f / 60.0f;
enum Look { Default = 0, Baseline = 1 };
enum Phase { Menu = 0, Race = 1 };
enum View { Chase = 0, InCar = 1 };

struct Game {
    std::unique_ptr<engine::Scene> scene;
    RacingGame* game = nullptr;

    Game(const std::string& track, int look, bool demo) {
        const auto data = std::filesystem::temp_directory_path() / "kagiro-game-frame-bench";
        std::filesystem::remove_all(data);
        std::vector<std::string> args{"kagiro", "-track", track, "-data-dir", data.string(), "-race-seed", "7"};
        if (look == Baseline) args.push_back("-realism-baseline");
        if (demo) args.push_back("-demo");
        engine::App::Init(args);
        engine::Log::SetQuiet(true);
        scene = std::make_unique<engine::Scene>();
        game = scene->CreateObject("Kagiro Game")->AddComponent<RacingGame>();
        scene->Step(Frame);
    }
    ~Game() { scene.reset(); }

    bool ToSetupPage() {
        game->PlayAsGuest();
        for (int i = 0; i < 10; ++i) scene->Step(Frame);
        return game->accounts != nullptr && game->accounts->Page == PortalPage::Settings;
    }
    bool StartRace() {
        game->session.BeginPreparedRace();
        for (int i = 0; i < 300 && game->session.state != RaceState::Racing; ++i) scene->Step(0.1f);
        return game->session.state == RaceState::Racing;
    }
};

// CPU time of every thread of the process (a software renderer's own threads too), or of the calling thread,
// in milliseconds.
double CpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}
double ProcessCpuMs() {
    return CpuMs(CLOCK_PROCESS_CPUTIME_ID);
}

template <typename T>
T Median(std::vector<T> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

void Label(benchmark::State& state) {
    const auto& stats = engine::RenderPipeline::LastFrame();
    state.counters["draws"] = stats.drawCalls;
    state.counters["tris"] = static_cast<double>(stats.triangles);
    state.counters["shadow_tris"] = static_cast<double>(stats.shadowTriangles);
    state.counters["drawn_scale"] = engine::Quality::DrawnScale();
    state.counters["held_images"] = stats.heldImages;
    state.counters["free_cores"] = FreeCores();
    state.SetLabel(engine::Graphics::DeviceName() + "; " + engine::Quality::Describe());
}

void GameFrame(benchmark::State& state, const char* track) {
    Game g(track, static_cast<int>(state.range(0)), true);
    if (!g.ToSetupPage()) state.SkipWithError("no set-up page after guest");
    if (state.range(1) == Race && !g.StartRace()) state.SkipWithError("the race did not start");
    if (state.range(1) == Race) g.game->SetView(static_cast<int>(state.range(2)), 0);
    for (int i = 0; i < 30; ++i) g.scene->Step(Frame);
    const double cpu = ProcessCpuMs();
    for (auto _ : state) g.scene->Step(Frame);
    state.counters["all_threads_cpu_ms"] = (ProcessCpuMs() - cpu) / static_cast<double>(state.iterations());
    if (const char* folder = std::getenv("KAGIRO_SHOTS_DIR"); folder && *folder) {
        std::filesystem::create_directories(folder);
        const std::string name = std::string(track) + (state.range(0) == Baseline ? "-baseline" : "-default") +
                                 (state.range(1) == Race ? (state.range(2) == Chase ? "-race-chase.png" : "-race.png")
                                                         : "-menu.png");
        engine::ScreenCapture::CaptureScreenshot((std::filesystem::path(folder) / name).string());
        g.scene->Step(Frame);
    }
    Label(state);
}

void GameLap(benchmark::State& state, const char* track) {
    for (auto _ : state) {
        state.PauseTiming();
        Game g(track, static_cast<int>(state.range(0)), true);
        if (!g.ToSetupPage() || !g.StartRace()) {
            state.SkipWithError("the race did not start");
            break;
        }
        g.game->SetView(static_cast<int>(state.range(1)), 0);
        state.ResumeTiming();
        std::vector<double> ms, mainMs;
        std::vector<float> scales;
        int cacheBuilds = 0;
        const int changes = engine::Quality::ScaleChanges();
        // The first lap, from the start (at most 200 s of race time).
        const RaceCar& car = *g.game->session.cars.front();
        for (int i = 0; i < 2000 && car.progress.laps < 1; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            const double cpu0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
            g.scene->Step(0.1f);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            mainMs.push_back(CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu0);
            scales.push_back(engine::Quality::DrawnScale());
            cacheBuilds += engine::RenderPipeline::LastFrame().shadowCacheBuilds;
        }
        const double median = Median(ms);
        const double slowest = *std::max_element(ms.begin(), ms.end());
        state.counters["frames"] = static_cast<double>(ms.size());
        state.counters["median_ms"] = median;
        state.counters["max_ms"] = slowest;
        state.counters["max_over_median"] = slowest / median;
        state.counters["main_thread_ms"] = Median(mainMs);
        state.counters["scale_median"] = Median(scales);
        state.counters["scale_changes"] = engine::Quality::ScaleChanges() - changes;
        state.counters["shadow_cache_builds"] = cacheBuilds;
        Label(state);
    }
}

#define GAME_FRAME(id)                                                                                    \
    BENCHMARK_CAPTURE(GameFrame, id, #id)                                                                 \
        ->ArgNames({"look", "race", "view"})->Args({Default, Menu, InCar})->Args({Default, Race, InCar})     \
        ->Args({Default, Race, Chase})->Args({Baseline, Race, InCar})->Unit(benchmark::kMillisecond)       \
        ->Iterations(30)->UseRealTime();                                                                  \
    BENCHMARK_CAPTURE(GameLap, id, #id)->ArgNames({"look", "view"})->Args({Default, InCar})               \
        ->Args({Default, Chase})->Unit(benchmark::kSecond)->Iterations(1)

GAME_FRAME(kagiro);
GAME_FRAME(silverstone);
GAME_FRAME(monaco);
GAME_FRAME(monza);
GAME_FRAME(spa);
GAME_FRAME(interlagos);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    engine::App::Init(std::vector<std::string>{"kagiro"});
    engine::RenderSystem::Options options;
    options.width = 1600;
    options.height = 900;
    options.title = "game frame bench";
    if (!engine::RenderSystem::Start(options)) return 1;
    engine::InputSystem::Start();
    engine::GuiPass::Install();
    benchmark::RunSpecifiedBenchmarks();
    engine::GuiPass::Uninstall();
    engine::InputSystem::Uninstall();
    engine::RenderSystem::Stop();
    benchmark::Shutdown();
    return 0;
}
