/*
 * Keeps global lists of callbacks that run at fixed points of a frame or once around the first
 * scene. Frame hooks stay registered until removed, while load hooks are used up by the Run that
 * calls them.
 */
#include "engine/core/frame_hooks.h"

#include <algorithm>
#include <vector>

namespace engine {
namespace {

struct HookEntry {
    int id;
    FramePhase phase;
    int order;
    FrameHooks::Hook hook;
};

std::vector<HookEntry>& Hooks() {
    static std::vector<HookEntry> hooks;
    return hooks;
}

int nextId = 1;

std::vector<std::function<void()>>& LoadList(LoadPhase phase) {
    static std::vector<std::function<void()>> before, after;
    return phase == LoadPhase::BeforeFirstScene ? before : after;
}

}  // namespace

int FrameHooks::Add(FramePhase phase, int order, Hook hook) {
    auto& hooks = Hooks();
    // Ids are not reused, even after Clear, so a stale id cannot remove a newer hook.
    int id = nextId++;
    hooks.push_back({id, phase, order, std::move(hook)});
    // Stability keeps hooks of equal order in the sequence they were added: orders 5, 0, 5 run as
    // second, first, third.
    std::stable_sort(hooks.begin(), hooks.end(),
                     [](const HookEntry& a, const HookEntry& b) { return a.order < b.order; });
    return id;
}

void FrameHooks::Remove(int id) {
    std::erase_if(Hooks(), [id](const HookEntry& e) { return e.id == id; });
}

// Because of the copy, a hook removed during the run is still called this time, and one added
// waits for the next Run.
void FrameHooks::Run(FramePhase phase, Scene& scene) {
    // Copy: a hook may add or remove hooks.
    std::vector<Hook> run;
    for (const auto& e : Hooks())
        if (e.phase == phase) run.push_back(e.hook);
    for (auto& h : run) h(scene);
}

void FrameHooks::Clear() {
    Hooks().clear();
}

void LoadHooks::Add(LoadPhase phase, std::function<void()> hook) {
    LoadList(phase).push_back(std::move(hook));
}

void LoadHooks::Run(LoadPhase phase) {
    // Taking the list out first means a hook that adds another for the same phase does not disturb
    // this loop; the new one waits for a later Run. The clear matters because a moved-from vector
    // has no guaranteed content.
    auto list = std::move(LoadList(phase));
    LoadList(phase).clear();
    for (auto& h : list) h();
}

}  // namespace engine
