#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace engine {

// A map safe to use from any number of threads. Values are copied out, never referenced.
template <typename K, typename V>
class ConcurrentMap {
public:
    void Set(const K& key, V value) {
        std::lock_guard lock(mutex);
        items.insert_or_assign(key, std::move(value));
    }

    std::optional<V> TryGet(const K& key) const {
        std::lock_guard lock(mutex);
        auto it = items.find(key);
        if (it == items.end()) return std::nullopt;
        return it->second;
    }

    bool Contains(const K& key) const {
        std::lock_guard lock(mutex);
        return items.count(key) != 0;
    }

    // True when the key was there.
    bool Remove(const K& key) {
        std::lock_guard lock(mutex);
        return items.erase(key) != 0;
    }

    // Removes the entry and gives its value, in one step; none when the key was not there.
    std::optional<V> Take(const K& key) {
        std::lock_guard lock(mutex);
        auto it = items.find(key);
        if (it == items.end()) return std::nullopt;
        std::optional<V> value(std::move(it->second));
        items.erase(it);
        return value;
    }

    // The keys present, in order.
    std::vector<K> Keys() const {
        std::lock_guard lock(mutex);
        std::vector<K> keys;
        keys.reserve(items.size());
        for (const auto& entry : items) keys.push_back(entry.first);
        return keys;
    }

    // A consistent copy of every entry, in key order.
    std::map<K, V> Snapshot() const {
        std::lock_guard lock(mutex);
        return items;
    }

    std::size_t Size() const {
        std::lock_guard lock(mutex);
        return items.size();
    }

    void Clear() {
        std::lock_guard lock(mutex);
        items.clear();
    }

private:
    mutable std::mutex mutex;
    std::map<K, V> items;
};

}  // namespace engine
