#pragma once

#include <functional>

namespace engine {

class Scene;

// Runs frames until App::Quit. Caps the frame rate at Time::TargetFrameRate() unless the window
// backend honours vertical sync.
class MainLoop {
public:
    // Runs the before-first-scene load hooks, builds the first scene, runs the after-first-scene
    // hooks, then frames until quit. Returns App::ExitCode().
    static int Run(Scene& scene, const std::function<void(Scene&)>& buildFirstScene);
    static void SetVSyncHonoured(bool honoured);
    static bool VSyncHonoured();
};

}  // namespace engine
