/*
 * Wraps a deque in one mutex, moving items in at the back and out at the front; no method waits
 * for an item to arrive.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace engine {

// A first-in first-out queue safe to use from any number of threads.
template <typename T>
class ConcurrentQueue {
public:
    void Push(T value) {
        std::lock_guard lock(mutex);
        items.push_back(std::move(value));
    }

    // Test and removal happen under one lock, so two consumers cannot get the same item.
    std::optional<T> TryPop() {
        std::lock_guard lock(mutex);
        if (items.empty()) return std::nullopt;
        std::optional<T> value(std::move(items.front()));
        items.pop_front();
        return value;
    }

    // Takes up to maxCount items, oldest first.
    std::vector<T> Drain(std::size_t maxCount = std::numeric_limits<std::size_t>::max()) {
        std::vector<T> out;
        std::lock_guard lock(mutex);
        // With 5 items queued, a maxCount of 3 takes the oldest three and leaves two.
        std::size_t n = std::min(maxCount, items.size());
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(std::move(items.front()));
            items.pop_front();
        }
        return out;
    }

    // Other threads may change the queue as soon as this returns, so the count is only a snapshot.
    std::size_t Size() const {
        std::lock_guard lock(mutex);
        return items.size();
    }

    bool Empty() const { return Size() == 0; }

    void Clear() {
        std::lock_guard lock(mutex);
        items.clear();
    }

private:
    mutable std::mutex mutex;
    std::deque<T> items;
};

}  // namespace engine
