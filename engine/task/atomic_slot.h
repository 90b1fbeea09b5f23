#pragma once

#include <atomic>
#include <memory>

namespace engine {

// Holds only the latest value a producer stored; a consumer takes it (or peeks at it).
// Older values that were never taken are simply replaced.
template <typename T>
class AtomicSlot {
public:
    void Store(std::shared_ptr<T> value) { slot.store(std::move(value)); }

    // Puts a new value in and returns the one it replaced.
    std::shared_ptr<T> Exchange(std::shared_ptr<T> value) { return slot.exchange(std::move(value)); }

    // Takes the latest value, leaving the slot empty (null when nothing new was stored).
    std::shared_ptr<T> TakeLatest() { return slot.exchange(nullptr); }

    // Reads the latest value without taking it.
    std::shared_ptr<T> Load() const { return slot.load(); }

private:
    std::atomic<std::shared_ptr<T>> slot;
};

}  // namespace engine
