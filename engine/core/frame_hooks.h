#pragma once

#include <functional>

namespace engine {

class Scene;

enum class FramePhase { Input, BeforeUpdate, Render, Gui, Present, EndOfFrame };

// Where the platform layers (window, input, renderer, GUI, audio, network) plug into the frame.
class FrameHooks {
public:
    using Hook = std::function<void(Scene&)>;
    // Lower order runs first within a phase. Returns an id for Remove.
    static int Add(FramePhase phase, int order, Hook hook);
    static void Remove(int id);
    static void Run(FramePhase phase, Scene& scene);
    static void Clear();  // tests
};

// Code run once at load time: before the first scene is built, and after it.
enum class LoadPhase { BeforeFirstScene, AfterFirstScene };
class LoadHooks {
public:
    static void Add(LoadPhase phase, std::function<void()> hook);
    static void Run(LoadPhase phase);
};

}  // namespace engine
