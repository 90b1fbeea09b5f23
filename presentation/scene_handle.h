#pragma once

#include <memory>

#include "engine/core/object.h"

namespace KagiroRacing {

// A non-owning reference to a scene object or component that reads null once its target is freed or
// marked for destruction.
template <class T>
class SceneHandle {
public:
    SceneHandle() = default;
    SceneHandle(T* target) : ptr(target), object(target) {  // NOLINT: implicit like a pointer
        if (target) life = target->Life();
    }
    T* Get() const {
        if (ptr == nullptr) return nullptr;
        const auto token = life.lock();
        return token && token->alive && !object->IsDestroying() ? ptr : nullptr;
    }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    void Clear() {
        ptr = nullptr;
        object = nullptr;
        life.reset();
    }

private:
    T* ptr = nullptr;
    const engine::Object* object = nullptr;
    std::weak_ptr<engine::LifeToken> life;
};

}  // namespace KagiroRacing
