#include "app/racing_game.h"
#include "engine/audio/audio.h"
#include "engine/core/app.h"
#include "engine/core/frame_hooks.h"
#include "engine/core/log.h"
#include "engine/core/main_loop.h"
#include "engine/core/scene.h"
#include "engine/gui/gui_pass.h"
#include "engine/input/input_system.h"
#include "engine/render/render_system.h"
#include "presentation/wheel_visuals.h"
#include "services/single_race_cloud.h"

int main(int argc, char** argv) {
    engine::App::Init(argc, argv);
    // A window with GL and SDL input when there is a display and no "-headless"; else the null device.
    engine::RenderSystem::Options options;
    options.title = "Kagiro";
    engine::RenderSystem::Start(options);
    engine::InputSystem::Start();
    engine::GuiPass::Install();
    engine::Audio::Init();

    // The single-race totals merge lives on its own object, made once the first scene stands.
    engine::LoadHooks::Add(engine::LoadPhase::AfterFirstScene, [] { KagiroRacing::SingleRaceCloud::Install(); });

    // Each run warms the brake-spark shader once.
    KagiroRacing::WheelVisuals::ResetSparkShaderWarmup();

    int code = 0;
    {
        engine::Scene scene;
        code = engine::MainLoop::Run(scene, [](engine::Scene& s) {
            engine::SceneObject* object = s.CreateObject("Kagiro Game");
            object->AddComponent<KagiroRacing::RacingGame>();
        });
    }
    engine::Audio::Shutdown();
    engine::GuiPass::Uninstall();
    engine::InputSystem::Uninstall();
    engine::RenderSystem::Stop();
    engine::Log::Info("Exit code " + std::to_string(code));
    return code;
}
