#pragma once

#include <cstdint>

#include "engine/core/object.h"
#include "engine/core/routine.h"

namespace engine {

class SceneObject;
class Scene;

// Behaviour attached to a scene object. The scene calls the virtual callbacks:
// Awake when added (or on first activation), OnEnable/OnDisable with activation, Start before the
// first Update, Update and LateUpdate each frame, OnGui once per GUI event, OnDestroy at removal.
// Lower execution priority runs first; equal priorities run in creation order.
class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    virtual void Awake() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    // The default draws nothing and marks the component so the GUI pass leaves it out from then on.
    virtual void OnGui() { drawsGui_ = false; }
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnFocus(bool /*focused*/) {}

    SceneObject& Object() const { return *object_; }
    Scene& GetScene() const;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, on an object active in the hierarchy, and not being destroyed.
    bool IsActiveAndEnabled() const;

    int ExecutionPriority() const { return priority_; }
    uint64_t CreationIndex() const { return creationIndex_; }
    bool Started() const { return started_; }
    // False once the default OnGui ran: the component has no GUI of its own.
    bool DrawsGui() const { return drawsGui_; }

    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(const RoutineHandle& handle);
    void StopAllRoutines();

    template <class T>
    T* GetComponent() const;
    template <class T, class... Args>
    T* AddComponent(Args&&... args);

protected:
    // Call from the derived constructor.
    void SetExecutionPriority(int priority) { priority_ = priority; }

private:
    friend class SceneObject;
    friend class Scene;
    SceneObject* object_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool drawsGui_ = true;
    bool enabledCalled_ = false;  // OnEnable delivered and not yet matched by OnDisable
    int priority_ = 0;
    uint64_t creationIndex_ = 0;
};

}  // namespace engine

#include "engine/core/scene_object.h"

namespace engine {
template <class T>
T* Component::GetComponent() const {
    return object_->GetComponent<T>();
}
template <class T, class... Args>
T* Component::AddComponent(Args&&... args) {
    return object_->AddComponent<T>(std::forward<Args>(args)...);
}
}  // namespace engine
