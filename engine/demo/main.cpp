// engine-demo: the renderer demo scene. "--scene render --out FILE.png" renders one 1600 x 900 frame and
// writes it; "--headless" runs on the null device; "--state FILE" writes the objects' state after the frame.
// Without --out it keeps the window open until it is closed (headless: one frame). "--scene audio --out
// FILE.wav" renders 3 s of the audio demo mix headless. "--scene gui --out FILE.png [--scale S]" renders the
// GUI demo screen at GUI scale S (default 1) into a (1600 x S) x (900 x S) picture.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/audio/audio_demo.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/main_loop.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/demo/render_demo_scene.h"
#include "engine/gui/gui_demo.h"
#include "engine/input/input_system.h"
#include "engine/render/graphics.h"
#include "engine/render/render_system.h"
#include "engine/render/screen_capture.h"
#include "engine/render/shader.h"

using namespace engine;

int main(int argc, char** argv) {
    App::Init(argc, argv);
    std::string sceneName = App::ArgumentValue("--scene").value_or("render");
    if (sceneName == "audio")
        return AudioDemo::RenderToFile(App::ArgumentValue("--out").value_or("audio-demo.wav")) ? 0 : 1;
    if (sceneName == "gui") {
        std::string text = App::ArgumentValue("--scale").value_or("1");
        char* end = nullptr;
        float scale = std::strtof(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !(scale > 0.0f && scale <= 8.0f)) {
            Log::Error("engine-demo: bad --scale " + text);
            return 2;
        }
        return GuiDemo::RenderToFile(App::ArgumentValue("--out").value_or("gui-demo.png"), scale) ? 0 : 1;
    }
    if (sceneName != "render") {
        Log::Error("engine-demo: unknown scene " + sceneName);
        return 2;
    }
    std::string out = App::ArgumentValue("--out").value_or("");
    std::string state = App::ArgumentValue("--state").value_or("");

    RenderSystem::Options options;
    options.title = "Kagiro engine demo";
    options.width = RenderDemoScene::Width;
    options.height = RenderDemoScene::Height;
    bool gl = RenderSystem::Start(options);
    InputSystem::Start();
    Log::Info(std::string("engine-demo: device ") + Graphics::DeviceName());

    Scene scene;
    RenderDemoScene demo;
    demo.Build(scene);
    Shader::WarmupAllShaders();

    int exitCode = 0;
    if (!gl && out.empty() && state.empty()) {
        // No window to close: one frame is the whole run.
        scene.Step(1.0f / 60.0f);
        Log::Info("engine-demo: headless, rendered one frame on the null device");
    } else if (!out.empty() || !state.empty()) {
        if (!out.empty()) ScreenCapture::CaptureScreenshot(out);
        scene.Step(1.0f / 60.0f);
        if (!out.empty() && gl && ScreenCapture::LastWritten() != out) exitCode = 1;
        if (!state.empty()) {
            std::ofstream f(state);
            f << demo.StateSummary(scene);
            f << "gl_calls_made=" << (Graphics::GlCallCount() > 0 ? 1 : 0) << "\n";
            if (!f) exitCode = 1;
        }
    } else {
        Time::SetTargetFrameRate(60);
        Time::SetVSyncCount(1);
        exitCode = MainLoop::Run(scene, nullptr);
    }
    demo.Teardown(scene);
    InputSystem::Uninstall();
    RenderSystem::Stop();
    return exitCode;
}
