#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Common part of every typed asset cache, so Assets::ClearCache() can reach them all.
class AssetCacheBase {
public:
    AssetCacheBase();
    virtual ~AssetCacheBase();
    AssetCacheBase(const AssetCacheBase&) = delete;
    AssetCacheBase& operator=(const AssetCacheBase&) = delete;
    virtual void Clear() = 0;

protected:
    // Resolves a name among the asset roots; logs a missing or invalid name once.
    static std::optional<std::filesystem::path> Find(std::string_view name,
                                                     const std::vector<std::string>& extensions);
    static void ReportUnloadable(std::string_view name, const std::filesystem::path& path);
};

// Assets of one kind loaded by name and kept for the life of the process (or until cleared).
// A typed loader is one static cache:
//
//     static AssetCache<Texture2D> cache({".png", ".jpg"}, [](const std::filesystem::path& p) { ... });
//     return cache.Get(name);
//
// Names resolve through Assets::Resolve with the given extensions, tried in order ("" = the name as
// given). A name that resolves to no file, or whose loader returns null, reads null from then on
// and is logged once.
template <typename T>
class AssetCache : public AssetCacheBase {
public:
    using Loader = std::function<std::shared_ptr<const T>(const std::filesystem::path&)>;

    AssetCache(std::initializer_list<std::string_view> extensions, Loader loader)
        : extensions(extensions.begin(), extensions.end()), loader(std::move(loader)) {}

    std::shared_ptr<const T> Get(std::string_view name) {
        {
            std::lock_guard lock(mutex);
            auto it = entries.find(name);
            if (it != entries.end()) return it->second;
        }
        // Loaded outside the lock; should two threads race, the first result is kept.
        std::shared_ptr<const T> value;
        if (auto path = Find(name, extensions)) {
            value = loader(*path);
            if (!value) ReportUnloadable(name, *path);
        }
        std::lock_guard lock(mutex);
        return entries.emplace(std::string(name), std::move(value)).first->second;
    }

    void Clear() override {
        std::lock_guard lock(mutex);
        entries.clear();
    }

private:
    std::vector<std::string> extensions;
    Loader loader;
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const T>, std::less<>> entries;
};

}  // namespace engine
