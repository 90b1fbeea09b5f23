/*
 * Owns the one input backend and the frame hook that drives it: at each Input phase the hook
 * starts a new input frame, polls the backend into a local list and applies the events in order.
 * Backend and hook id are file-level state, so installing a backend replaces the previous one.
 */
#include "engine/input/input_system.h"

#include "engine/core/frame_hooks.h"
#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/input/scripted_input.h"
#include "engine/input/sdl_input.h"
#include "engine/platform/window.h"

namespace engine {
namespace {
std::unique_ptr<InputBackend> backend;
int hookId = -1;
}  // namespace

void InputSystem::Install(std::unique_ptr<InputBackend> b) {
    // The old hook has to go first, or two hooks would run in the same frame.
    Uninstall();
    backend = std::move(b);
    hookId = FrameHooks::Add(FramePhase::Input, 0, [](Scene& scene) {
        Input::BeginFrame();
        std::vector<InputEvent> events;
        if (backend) backend->Poll(events);
        for (const InputEvent& e : events) Input::Apply(e, &scene);
    });
}

void InputSystem::Start() {
    if (Window::IsOpen())
        InstallSdl();
    else
        InstallScripted();
}

void InputSystem::InstallSdl() {
    Install(std::make_unique<SdlInput>());
}

ScriptedInput& InputSystem::InstallScripted() {
    Install(std::make_unique<ScriptedInput>());
    // The static cast holds because Install has just stored a ScriptedInput.
    return *static_cast<ScriptedInput*>(backend.get());
}

void InputSystem::Uninstall() {
    if (hookId >= 0) FrameHooks::Remove(hookId);
    hookId = -1;
    backend.reset();
}

InputBackend* InputSystem::Backend() {
    return backend.get();
}
ScriptedInput* InputSystem::Script() {
    return dynamic_cast<ScriptedInput*>(backend.get());
}

}  // namespace engine
