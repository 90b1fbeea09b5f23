/*
 * Drives the program from the load hooks through the first scene to the frame loop, which ends
 * once App reports quitting. Between frames it sleeps to hold the target rate, unless vertical
 * sync already paces them.
 */
#include "engine/core/main_loop.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/core/app.h"
#include "engine/core/frame_hooks.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"

namespace engine {
namespace {
bool vsyncHonoured = false;
}

void MainLoop::SetVSyncHonoured(bool honoured) {
    vsyncHonoured = honoured;
}
bool MainLoop::VSyncHonoured() {
    return vsyncHonoured;
}

int MainLoop::Run(Scene& scene, const std::function<void(Scene&)>& buildFirstScene) {
    using Clock = std::chrono::steady_clock;
    LoadHooks::Run(LoadPhase::BeforeFirstScene);
    if (buildFirstScene) buildFirstScene(scene);
    LoadHooks::Run(LoadPhase::AfterFirstScene);
    // "-quit-after-frames N" ends the run after N frames (smoke tests, scripted runs).
    long quitAfter = -1;
    if (auto value = App::ArgumentValue("-quit-after-frames"))
        quitAfter = std::strtol(value->c_str(), nullptr, 10);
    long frames = 0;
    Clock::time_point next = Clock::now();
    while (!App::IsQuitting()) {
        scene.RunFrame();
        // Checked after the frame, so 0 and 1 both run one frame, and text that is not a number
        // parses as 0. The default of -1 disables the limit.
        if (quitAfter >= 0 && ++frames >= quitAfter) App::Quit(0);
        int fps = Time::TargetFrameRate();
        bool vsync = vsyncHonoured && Time::VSyncCount() > 0;
        if (fps > 0 && !vsync) {
            // The deadline advances from the previous deadline, not from now, so oversleeping does
            // not add up. At 60 fps each step is about 16.7 ms.
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
            Clock::time_point now = Clock::now();
            if (next > now)
                std::this_thread::sleep_until(next);
            else
                next = now;  // fell behind: don't try to catch up
        }
    }
    return App::ExitCode();
}

}  // namespace engine
