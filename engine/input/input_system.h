#pragma once

#include <memory>

#include "engine/input/input_backend.h"

namespace engine {

class ScriptedInput;

// Installs the Input-phase hook that starts each input frame and applies the backend's events.
class InputSystem {
public:
    // The run's input: the window's events when a window is open, else scripted input (headless).
    static void Start();
    // The SDL window's events (the window pumps them).
    static void InstallSdl();
    // Scripted events; returns the script to feed (owned by the input system).
    static ScriptedInput& InstallScripted();
    static void Install(std::unique_ptr<InputBackend> backend);
    static void Uninstall();
    static InputBackend* Backend();
    // The scripted backend when installed, else null.
    static ScriptedInput* Script();
};

}  // namespace engine
