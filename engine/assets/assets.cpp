/*
 * Finds asset files by name under an ordered list of root folders and serves text and byte assets
 * through caches that keep each result, null included. A request goes from a typed loader to its
 * cache, which on a first miss calls Find, then Resolve, then the loader's own read function. One
 * mutex-guarded state, shared by the process, holds the roots, the names already logged and the
 * list of live caches. Caches add and remove themselves there, which lets ClearCache reach them
 * whatever their type.
 */
#include "engine/assets/assets.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "engine/core/log.h"
#include "engine/io/files.h"

namespace engine {
namespace fs = std::filesystem;
namespace {

// The mutex guards every other field. The cache pointers are not owned.
struct AssetState {
    std::mutex mutex;
    std::vector<fs::path> roots;
    bool rootsSet = false;
    std::set<std::string, std::less<>> reported;
    std::vector<AssetCacheBase*> caches;
};

// Built on first use, so a cache constructed during static initialisation can already register.
// Since that constructor calls this, the state is finished before a static cache is and outlives
// it, leaving the mutex usable in the cache's destructor.
AssetState& State() {
    static AssetState state;
    return state;
}

// Logs a line about a name only the first time.
void ReportOnce(std::string_view name, const std::string& line) {
    AssetState& s = State();
    {
        std::lock_guard lock(s.mutex);
        // Keyed by name alone: once logged for one cache, a name stays quiet for the others too.
        if (!s.reported.emplace(name).second) return;
    }
    Log::Warning(line);
}

fs::path ExecutableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

}  // namespace

AssetCacheBase::AssetCacheBase() {
    AssetState& s = State();
    std::lock_guard lock(s.mutex);
    s.caches.push_back(this);
}

AssetCacheBase::~AssetCacheBase() {
    AssetState& s = State();
    std::lock_guard lock(s.mutex);
    std::erase(s.caches, this);
}

std::optional<fs::path> AssetCacheBase::Find(std::string_view name,
                                             const std::vector<std::string>& extensions) {
    // Resolve repeats this test, but checking here gives a bad name its own message instead of
    // "Missing".
    if (!Assets::IsValidName(name)) {
        ReportOnce(name, "Invalid asset name: " + std::string(name));
        return std::nullopt;
    }
    std::optional<fs::path> path = Assets::Resolve(name, extensions);
    if (!path) ReportOnce(name, "Missing asset: " + std::string(name));
    return path;
}

void AssetCacheBase::ReportUnloadable(std::string_view name, const fs::path& path) {
    ReportOnce(name, "Unreadable asset: " + std::string(name) + " (" + path.string() + ")");
}

bool Assets::IsValidName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        // For "a/b" start goes 0, 2, 4 and the loop ends past size 3; "a//b" yields an empty part
        // and fails.
        start = end + 1;
    }
    return true;
}

std::optional<fs::path> Assets::Resolve(std::string_view name, const std::vector<std::string>& extensions) {
    if (!IsValidName(name)) return std::nullopt;
    // Roots form the outer loop, so an earlier root wins with any extension over a later root's
    // exact name.
    for (const fs::path& root : Roots()) {
        for (const std::string& extension : extensions) {
            fs::path candidate = root / fs::path(std::string(name) + extension);
            if (Files::IsFile(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> Assets::Resolve(std::string_view name,
                                        std::initializer_list<std::string_view> extensions) {
    return Resolve(name, std::vector<std::string>(extensions.begin(), extensions.end()));
}

std::vector<fs::path> Assets::DefaultRoots() {
    std::vector<fs::path> roots{fs::path(KAGIRO_GENERATED_ASSETS), fs::path(KAGIRO_SOURCE_ASSETS)};
    fs::path exeFolder = ExecutableFolder();
    if (!exeFolder.empty()) {
        roots.push_back(exeFolder / "assets");
        roots.push_back((exeFolder.parent_path() / "share" / "kagiro" / "assets"));
    }
    std::vector<fs::path> unique;
    for (fs::path& root : roots) {
        root = root.lexically_normal();
        // Keeps the first occurrence, since order is search priority.
        if (std::find(unique.begin(), unique.end(), root) == unique.end()) unique.push_back(root);
    }
    return unique;
}

std::vector<fs::path> Assets::Roots() {
    AssetState& s = State();
    {
        std::lock_guard lock(s.mutex);
        if (s.rootsSet) return s.roots;
    }
    std::vector<fs::path> defaults = DefaultRoots();
    std::lock_guard lock(s.mutex);
    // Checked again because SetRoots may have run while the defaults were computed unlocked; its
    // roots must win.
    if (!s.rootsSet) {
        s.roots = std::move(defaults);
        s.rootsSet = true;
    }
    return s.roots;
}

// An empty list restores the defaults. Results already cached, nulls included, stay until
// ClearCache.
void Assets::SetRoots(std::vector<fs::path> roots) {
    if (roots.empty()) roots = DefaultRoots();
    AssetState& s = State();
    std::lock_guard lock(s.mutex);
    s.roots = std::move(roots);
    s.rootsSet = true;
}

void Assets::ClearCache() {
    AssetState& s = State();
    std::vector<AssetCacheBase*> caches;
    {
        std::lock_guard lock(s.mutex);
        s.reported.clear();
        // Copied so that no cache's own mutex is taken while this one is held.
        caches = s.caches;
    }
    for (AssetCacheBase* cache : caches) cache->Clear();
}

std::shared_ptr<const std::string> Assets::Text(std::string_view name) {
    static AssetCache<std::string> cache({"", ".txt", ".json", ".csv"},
                                         [](const fs::path& path) -> std::shared_ptr<const std::string> {
                                             std::optional<std::string> text = Files::ReadText(path);
                                             if (!text) return nullptr;
                                             // Drops the three-byte UTF-8 byte order mark, so
                                             // callers see text from its first real character.
                                             if (text->starts_with("\xEF\xBB\xBF")) text->erase(0, 3);
                                             return std::make_shared<const std::string>(std::move(*text));
                                         });
    return cache.Get(name);
}

std::shared_ptr<const std::vector<std::uint8_t>> Assets::Bytes(std::string_view name) {
    static AssetCache<std::vector<std::uint8_t>> cache(
        {"", ".bytes", ".bin"}, [](const fs::path& path) -> std::shared_ptr<const std::vector<std::uint8_t>> {
            auto bytes = Files::ReadBytes(path);
            if (!bytes) return nullptr;
            return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
        });
    return cache.Get(name);
}

}  // namespace engine
