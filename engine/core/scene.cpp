/*
 * Runs the scene's frame and keeps component callbacks consistent while those callbacks add,
 * remove and switch things. Registration, enabling and activation changes all end in
 * RefreshComponent, which compares flags on the component with the current state and calls what is
 * due. Destruction has two steps: Destroy marks and queues a target, and FlushDestroys later runs
 * the last callbacks and frees it. Passes over components walk a sorted snapshot, so the live list
 * may change under them.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <chrono>

#include "engine/core/frame_hooks.h"
#include "engine/core/time.h"
#include "engine/task/main_thread_dispatcher.h"

namespace engine {
namespace {

Scene* currentScene = nullptr;

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Scene::Scene() : previous_(currentScene) {
    currentScene = this;
}

Scene::~Scene() {
    for (auto& o : objects_)
        if (!o->parent_) Destroy(o.get());
    // Flushing here runs OnDisable and OnDestroy while the objects and the scheduler still exist.
    // The loop above queues only roots because Destroy descends to the children itself.
    FlushDestroys();
    routines_.Clear();
    objects_.clear();
    if (currentScene == this) currentScene = previous_;
}

Scene* Scene::Current() {
    return currentScene;
}

SceneObject* Scene::CreateObject(std::string name, SceneObject* parent) {
    objects_.push_back(std::make_unique<SceneObject>(*this, std::move(name)));
    SceneObject* o = objects_.back().get();
    if (parent) o->SetParent(parent, false);
    return o;
}

void Scene::Register(Component* c) {
    c->creationIndex_ = nextCreation_++;
    ++revision_;
    ContentsChanged();
    ordered_.push_back(c);
    orderDirty_ = true;
    RefreshComponent(c);
}

void Scene::RefreshComponent(Component* c) {
    if (c->IsDestroying()) return;
    SceneObject& o = *c->object_;
    bool active = o.ActiveInHierarchy() && !o.IsDestroying();
    if (active && !c->awoken_) {
        // The flag is set first so that a refresh started from inside Awake does not call it
        // again; enabledCalled_ below follows the same rule.
        c->awoken_ = true;
        c->Awake();
        if (c->IsDestroying()) return;
    }
    // enabled_ is read after Awake, so a component that switches itself off there gets no
    // OnEnable.
    bool shouldBeEnabled = active && c->enabled_;
    if (shouldBeEnabled && !c->enabledCalled_) {
        ++revision_;
        c->enabledCalled_ = true;
        c->OnEnable();
    } else if (!shouldBeEnabled && c->enabledCalled_) {
        ++revision_;
        c->enabledCalled_ = false;
        c->OnDisable();
    }
    if (!active) routines_.StopAll(c);
}

void Scene::EnableChanged(Component* c) {
    RefreshComponent(c);
}

void Scene::RefreshActivation(SceneObject* subtree) {
    ContentsChanged();
    // Components may add or destroy things: work on copies.
    std::vector<Component*> comps;
    for (auto& c : subtree->components_) comps.push_back(c.get());
    for (Component* c : comps) RefreshComponent(c);
    std::vector<SceneObject*> children = subtree->children_;
    for (SceneObject* child : children) RefreshActivation(child);
}

// Children are queued before their parent: for A with child B the queue reads B, A. FlushDestroys
// then skips B, whose parent is marked, and removes it as part of A.
void Scene::Destroy(SceneObject* object) {
    if (!object || object->IsDestroying()) return;
    ContentsChanged();
    object->MarkDestroying();
    for (auto& c : object->components_) c->MarkDestroying();
    for (SceneObject* child : object->children_) Destroy(child);
    // The life token outlives the object, so the flush can tell a freed target without touching
    // its raw pointer.
    pendingDestroy_.push_back({object, object->Life()});
}

void Scene::Destroy(Component* component) {
    if (!component || component->IsDestroying()) return;
    ContentsChanged();
    component->MarkDestroying();
    pendingDestroy_.push_back({component, component->Life()});
}

void Scene::DestroyImmediate(SceneObject* object) {
    Destroy(object);
    FlushDestroys();
}

void Scene::RemoveComponentNow(Component* c) {
    ++revision_;
    ContentsChanged();
    // Snapshots of running visits may still hold this pointer; the record makes them skip it.
    if (visiting_ > 0) removedWhileVisiting_.push_back(c);
    if (c->enabledCalled_) {
        c->enabledCalled_ = false;
        c->OnDisable();
    }
    if (c->awoken_) c->OnDestroy();
    routines_.StopAll(c);
    std::erase(ordered_, c);
    auto& list = c->object_->components_;
    auto it = std::find_if(list.begin(), list.end(), [c](const auto& p) { return p.get() == c; });
    if (it != list.end()) {
        std::unique_ptr<Component> owned = std::move(*it);
        list.erase(it);
        owned->MarkDead();
    }
}

// Works bottom up. Each child erases itself from children_, hence the copy, and components go last
// added first; the loop rereads the list, so ones added by a callback go as well.
void Scene::DestroyNow(SceneObject* object) {
    ContentsChanged();
    std::vector<SceneObject*> children = object->children_;
    for (SceneObject* child : children) DestroyNow(child);
    while (!object->components_.empty()) RemoveComponentNow(object->components_.back().get());
    if (object->parent_) std::erase(object->parent_->children_, object);
    for (SceneObject* child : object->children_) {
        child->parent_ = nullptr;
        child->RefreshActiveInHierarchy();
    }
    object->MarkDead();
    auto it =
        std::find_if(objects_.begin(), objects_.end(), [object](const auto& p) { return p.get() == object; });
    if (it != objects_.end()) objects_.erase(it);
}

// Callbacks may queue further targets, so batches are taken until none remain; moving the batch
// out keeps those additions away from the list being walked. Objects go first, then single
// components that are still alive.
void Scene::FlushDestroys() {
    while (!pendingDestroy_.empty()) {
        std::vector<PendingDestroy> batch = std::move(pendingDestroy_);
        pendingDestroy_.clear();
        for (const PendingDestroy& p : batch) {
            if (!p.life->alive) continue;
            if (auto* o = dynamic_cast<SceneObject*>(p.target)) {
                // Children were queued with their parent; the topmost removal takes them.
                if (o->parent_ && o->parent_->IsDestroying()) continue;
                DestroyNow(o);
            }
        }
        // A component whose object went above was removed with it (its life reads dead).
        for (const PendingDestroy& p : batch)
            if (p.life->alive)
                if (auto* c = dynamic_cast<Component*>(p.target)) RemoveComponentNow(c);
    }
}

void Scene::SortComponents() {
    if (!orderDirty_) return;
    // Lower priority runs first: priorities 0, -5, 0 created in that order run as second, first,
    // third.
    std::stable_sort(ordered_.begin(), ordered_.end(), [](const Component* a, const Component* b) {
        if (a->priority_ != b->priority_) return a->priority_ < b->priority_;
        return a->creationIndex_ < b->creationIndex_;
    });
    orderDirty_ = false;
}

template <class F>
void Scene::VisitComponents(F&& visit) {
    SortComponents();
    // visiting_ is the depth before this visit, so the outermost uses buffer 0 and a visit started
    // by its callback uses buffer 1. The unique_ptrs keep the outer reference valid when the
    // vector grows.
    if (snapshots_.size() <= static_cast<size_t>(visiting_))
        snapshots_.push_back(std::make_unique<std::vector<Component*>>());
    std::vector<Component*>& snapshot = *snapshots_[visiting_];
    snapshot.assign(ordered_.begin(), ordered_.end());
    // Only removals from here on count: an older entry may share its address with a component
    // created since, which must not be skipped.
    const size_t removedBefore = removedWhileVisiting_.size();
    struct Level {
        Scene& scene;
        explicit Level(Scene& s) : scene(s) { ++scene.visiting_; }
        ~Level() {
            if (--scene.visiting_ == 0) scene.removedWhileVisiting_.clear();
        }
    } level(*this);
    for (Component* c : snapshot) {
        if (removedWhileVisiting_.size() > removedBefore &&
            std::find(removedWhileVisiting_.begin() + static_cast<std::ptrdiff_t>(removedBefore),
                      removedWhileVisiting_.end(), c) != removedWhileVisiting_.end())
            continue;
        visit(*c);
    }
}

void Scene::ForEachActiveComponent(const std::function<void(Component&)>& fn) {
    VisitComponents([&fn](Component& c) {
        if (c.IsActiveAndEnabled()) fn(c);
    });
}

// started_ is set once for good. A component added during this pass is not in the snapshot, so it
// starts in a later frame and Update skips it until then.
void Scene::RunStarts() {
    VisitComponents([](Component& c) {
        if (c.started_ || !c.IsActiveAndEnabled()) return;
        c.started_ = true;
        c.Start();
    });
}

void Scene::BroadcastFocus(bool focused) {
    ForEachActiveComponent([focused](Component& c) { c.OnFocus(focused); });
}

void Scene::Frame(float unscaledDelta) {
    currentScene = this;
    Time::BeginFrame(unscaledDelta);
    FrameHooks::Run(FramePhase::Input, *this);
    MainThreadDispatcher::Shared().Drain();
    FrameHooks::Run(FramePhase::BeforeUpdate, *this);
    RunStarts();
    VisitComponents([](Component& c) {
        if (c.started_ && c.IsActiveAndEnabled()) c.Update();
    });
    routines_.Advance();
    VisitComponents([](Component& c) {
        if (c.started_ && c.IsActiveAndEnabled()) c.LateUpdate();
    });
    FrameHooks::Run(FramePhase::Render, *this);
    FrameHooks::Run(FramePhase::Gui, *this);
    FrameHooks::Run(FramePhase::Present, *this);
    routines_.AdvanceEndOfFrame();
    FlushDestroys();
    FrameHooks::Run(FramePhase::EndOfFrame, *this);
}

void Scene::RunFrame() {
    double now = WallSeconds();
    // A negative lastFrameTime_ means no frame has run yet, which gives delta 0. Readings of 100.0
    // and then 100.5 give 0 and 0.5.
    float delta = lastFrameTime_ < 0 ? 0.0f : static_cast<float>(now - lastFrameTime_);
    lastFrameTime_ = now;
    Frame(delta);
}

void Scene::Step(float unscaledDelta) {
    // Records the time so that a later RunFrame measures from this step and not from the last real
    // frame.
    lastFrameTime_ = WallSeconds();
    Frame(unscaledDelta);
}

std::vector<SceneObject*> Scene::RootObjects() const {
    std::vector<SceneObject*> roots;
    for (const auto& o : objects_)
        if (!o->parent_ && !o->IsDestroying()) roots.push_back(o.get());
    return roots;
}

SceneObject* Scene::Find(std::string_view name) const {
    for (const auto& o : objects_)
        if (!o->IsDestroying() && o->ActiveInHierarchy() && o->Name() == name) return o.get();
    return nullptr;
}

SceneObject* Scene::FindWithTag(std::string_view tag) const {
    for (const auto& o : objects_)
        if (!o->IsDestroying() && o->ActiveInHierarchy() && o->Tag() == tag) return o.get();
    return nullptr;
}

}  // namespace engine
