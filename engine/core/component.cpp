/*
 * Passes a component's enable changes and routine requests on to the scene of its owning object.
 * object_ is null until the component is attached; GetScene needs it set, while the other methods
 * check it first.
 */
#include "engine/core/component.h"

#include "engine/core/scene.h"

namespace engine {

Component::~Component() = default;

Scene& Component::GetScene() const {
    return object_->GetScene();
}

bool Component::IsActiveAndEnabled() const {
    return enabled_ && !IsDestroying() && object_ && !object_->IsDestroying() && object_->ActiveInHierarchy();
}

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // The flag is already updated when the scene is told. Without an object only the flag changes.
    if (object_) object_->GetScene().EnableChanged(this);
}

RoutineHandle Component::StartRoutine(Routine routine) {
    if (!object_ || IsDestroying() || !object_->ActiveInHierarchy()) {
        // Like a routine that ends at once: nothing runs on an inactive owner.
        return object_ ? GetScene().Routines().Start(nullptr, Routine()) : RoutineHandle();
    }
    return GetScene().Routines().Start(this, std::move(routine));
}

void Component::StopRoutine(const RoutineHandle& handle) {
    if (object_) GetScene().Routines().Stop(handle);
}

void Component::StopAllRoutines() {
    if (object_) GetScene().Routines().StopAll(this);
}

}  // namespace engine
