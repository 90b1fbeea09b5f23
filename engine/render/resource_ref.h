#pragma once

#include <memory>

#include "engine/core/object.h"

namespace engine {

// A non-owning reference to a mesh, material or texture that reads null once the target is destroyed.
template <class T>
class ResourceRef {
public:
    ResourceRef() = default;
    ResourceRef(T* target) : ptr_(target) {  // NOLINT: implicit like a pointer
        if (target) life_ = target->Life();
    }
    T* Get() const { return (ptr_ && !life_.expired()) ? ptr_ : nullptr; }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    friend bool operator==(const ResourceRef& a, const ResourceRef& b) { return a.Get() == b.Get(); }

private:
    T* ptr_ = nullptr;
    std::weak_ptr<LifeToken> life_;
};

}  // namespace engine
