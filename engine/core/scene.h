#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"

namespace engine {

// Owns the scene objects and their components and runs the frame:
// input hooks -> before-update hooks -> Start -> Update -> routines -> LateUpdate -> render hooks ->
// GUI hooks -> present hooks -> end-of-frame routines -> deferred destroys -> end-of-frame hooks.
class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The scene that is running frames (the last one constructed and not yet destroyed).
    static Scene* Current();

    SceneObject* CreateObject(std::string name, SceneObject* parent = nullptr);
    // Counts the changes to what the scene holds: components added, removed, switched on or off.
    uint64_t Revision() const { return revision_; }
    // Deferred to the end of the frame; the target gets no callbacks from now on.
    void Destroy(SceneObject* object);
    void Destroy(Component* component);
    void DestroyImmediate(SceneObject* object);

    SceneObject* Find(std::string_view name) const;  // first active object with this name
    SceneObject* FindWithTag(std::string_view tag) const;
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;
    const std::vector<std::unique_ptr<SceneObject>>& Objects() const { return objects_; }
    std::vector<SceneObject*> RootObjects() const;

    // One real frame: the delta is the wall time since the previous frame.
    void RunFrame();
    // One frame with a chosen delta (tests, fixed stepping).
    void Step(float unscaledDelta);

    // Every active, enabled component in priority order (then creation order).
    void ForEachActiveComponent(const std::function<void(Component&)>& fn);
    // Delivers a focus change to every active component.
    void BroadcastFocus(bool focused);

    RoutineScheduler& Routines() { return routines_; }

private:
    friend class SceneObject;
    friend class Component;
    void Register(Component* component);
    void Awaken(Component* component);
    void EnableChanged(Component* component);
    void RefreshActivation(SceneObject* subtree);
    void RefreshComponent(Component* component);
    void RunStarts();
    void FlushDestroys();
    void DestroyNow(SceneObject* object);
    void RemoveComponentNow(Component* component);
    void SortComponents();
    // Calls visit on each component live at the call, in priority order, skipping any removed meanwhile.
    template <class F>
    void VisitComponents(F&& visit);
    void Frame(float unscaledDelta);
    // Marks the answers of FindObjectsOfType stale: a component added or removed, an object's activation
    // changed, or something marked for destruction.
    void ContentsChanged() { ++contents_; }

    std::vector<std::unique_ptr<SceneObject>> objects_;
    std::vector<Component*> ordered_;  // all live components, priority then creation order
    bool orderDirty_ = false;
    struct PendingDestroy {
        Object* target;
        std::shared_ptr<LifeToken> life;
    };
    std::vector<PendingDestroy> pendingDestroy_;
    // Component visits under way (nested when a callback starts another), a snapshot buffer per level, and
    // the components removed while one runs.
    int visiting_ = 0;
    std::vector<std::unique_ptr<std::vector<Component*>>> snapshots_;
    std::vector<Component*> removedWhileVisiting_;
    struct FoundList {
        uint64_t contents = ~uint64_t{0};
        std::vector<void*> items;
    };
    uint64_t contents_ = 0;
    mutable std::unordered_map<std::type_index, FoundList> found_[2];  // without and with inactive objects
    RoutineScheduler routines_;
    uint64_t nextCreation_ = 0;
    uint64_t revision_ = 0;
    double lastFrameTime_ = -1;
    Scene* previous_ = nullptr;
};

template <class T>
T* Scene::FindObjectOfType(bool includeInactive) const {
    for (const auto& o : objects_) {
        if (o->IsDestroying() || (!includeInactive && !o->ActiveInHierarchy())) continue;
        if (T* t = o->GetComponent<T>()) return t;
    }
    return nullptr;
}

template <class T>
std::vector<T*> Scene::FindObjectsOfType(bool includeInactive) const {
    // Kept until the scene's contents change: the renderer asks several times a frame.
    FoundList& found = found_[includeInactive ? 1 : 0][std::type_index(typeid(T))];
    if (found.contents != contents_) {
        found.items.clear();
        for (const auto& o : objects_) {
            if (o->IsDestroying() || (!includeInactive && !o->ActiveInHierarchy())) continue;
            for (T* t : o->GetComponents<T>()) found.items.push_back(t);
        }
        found.contents = contents_;
    }
    std::vector<T*> out;
    out.reserve(found.items.size());
    for (void* t : found.items) out.push_back(static_cast<T*>(t));
    return out;
}

}  // namespace engine
