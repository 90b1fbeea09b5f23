// Frame time of a demo race of eight cars on kagiro with every visual effect on (heavy rain with the wet
// road and the rain's atmosphere, wheel markings and blur, brake sparks, a dented body, a burning wreck,
// the filmic pass) against the same race with them off. Each iteration is one whole frame: the race
// step, the late pass, the cameras and the present. With a display (for example under xvfb-run with
// Mesa's software GL) it draws into a hidden 1600 x 900 window; without one, on the null device. The
// argument picks the effects (bits: 1 rain, 2 wheels, 4 damage and wreck, 8 filmic; 15 all of them).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/racing_game.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/render/camera.h"
#include "engine/render/graphics.h"
#include "engine/render/render_system.h"
#include "presentation/body_damage_visuals.h"
#include "presentation/crash_visuals.h"
#include "presentation/filmic_camera.h"
#include "presentation/weather_visuals.h"
#include "presentation/wheel_visuals.h"
#include "race/crush_state.h"
#include "race/race_car.h"
#include "race/race_context.h"

using namespace KagiroRacing;

namespace {

constexpr float Frame = 1.0f / 60.0f;

// Effects by bit: rain and wet road, wheel visuals, body damage and wreck, filmic pass.
enum Effect { Rain = 1, Wheels = 2, Damage = 4, Filmic = 8, Every = 15 };

void RaceFrames(benchmark::State& state) {
    const auto effects = static_cast<int>(state.range(0));
    auto scene = std::make_unique<engine::Scene>();
    RacingGame* game = scene->CreateObject("Kagiro Game")->AddComponent<RacingGame>();
    scene->Step(Frame);
    game->session.BeginPreparedRace();
    for (int i = 0; i < 900 && game->session.state != RaceState::Racing; ++i) scene->Step(Frame);
    if (game->session.state != RaceState::Racing) state.SkipWithError("the race did not start");
    WeatherSystem& weather = game->session.context->weather;
    std::unique_ptr<CrashVisuals> wreck;
    if (effects & Rain) {
        // Heavy rain from now on.
        weather.HasRain = weather.Heavy = true;
        weather.RainStartProgress = 0.0f;
        weather.RainEndProgress = 2.0f;
        weather.wettingRate = 0.35f;
    } else {
        weather.HasRain = false;
        if (auto* rain = game->Object().GetComponent<WeatherVisuals>()) rain->SetEnabled(false);
    }
    if (effects & Damage) {
        // A dented car and a burning one.
        const std::vector<RaceCar*> cars = game->session.CarList();
        CarPresenter* dented = game->FindPresenter(*cars[1]);
        CrushState crush;
        crush.Front = 0.4f;
        crush.Left = 0.15f;
        if (dented && dented->bodyDamage) dented->bodyDamage->ShowCrush(crush);
        if (CarPresenter* burning = game->FindPresenter(*cars[2]))
            wreck = std::make_unique<CrashVisuals>(burning->model, game->session.track.get());
        if (wreck) wreck->Start(0b0101, {0.0f, 0.0f, 30.0f}, {1.0f, 0.0f, 0.0f});
    }
    if (!(effects & Wheels)) {
        for (auto& [car, presenter] : game->presenters) {
            if (presenter.wheelVisuals) presenter.wheelVisuals->Dispose();
            presenter.wheelVisuals.reset();
        }
    }
    if (!(effects & Filmic)) {
        for (engine::Camera* camera : game->cameras)
            if (camera)
                if (auto* filmic = camera->Object().GetComponent<FilmicCamera>()) filmic->SetEnabled(false);
    }
    for (int i = 0; i < 60; ++i) {
        if (wreck) wreck->Step(Frame);
        scene->Step(Frame);
    }
    for (auto _ : state) {
        if (wreck) wreck->Step(Frame);
        scene->Step(Frame);
    }
    state.counters["raining"] = weather.Raining ? 1.0 : 0.0;
    state.counters["racing"] = game->session.state == RaceState::Racing ? 1.0 : 0.0;
    if (auto* rain = game->Object().GetComponent<WeatherVisuals>()) state.counters["drops"] = rain->LastDropCount;
    state.SetLabel(engine::Graphics::DeviceName());
    wreck.reset();
    scene.reset();
}

// Arguments: 0 every effect off, 15 every effect on, all but the filmic pass, and each effect alone.
BENCHMARK(RaceFrames)->ArgName("effects")->Arg(0)->Arg(Every)->Arg(Every & ~Filmic)->Arg(Rain)->Arg(Wheels)->Arg(Damage)->Arg(Filmic)
    ->Unit(benchmark::kMillisecond)->Iterations(240);

}  // namespace

int main(int argc, char** argv) {
    const auto data = std::filesystem::temp_directory_path() / "kagiro-effects-bench";
    engine::App::Init(std::vector<std::string>{"kagiro", "-demo", "-race-seed", "7", "-laps", "3", "-data-dir",
                                               data.string()});
    engine::Log::SetQuiet(true);
    engine::RenderSystem::Options options;
    options.hidden = true;
    engine::RenderSystem::Start(options);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    engine::RenderSystem::Stop();
    return 0;
}
