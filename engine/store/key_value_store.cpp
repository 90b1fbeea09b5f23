/*
 * Keeps texts in memory and merges them into a JSON object on disk under an advisory file lock.
 * Set and Delete change the values that readers see and also record the edit in a change list;
 * Save reads the file afresh, replays that list on it and adopts the merged result as the new
 * values. The instance mutex guards both maps between threads, while the lock file keeps processes
 * apart. Save needs both and takes the mutex first.
 */
#include "engine/store/key_value_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/json.h"
#include "engine/io/utf8.h"

namespace engine {
namespace {

// Guards only the creation and reset of sharedStore; calls on the store itself rely on its own
// mutex.
std::mutex sharedMutex;
std::unique_ptr<KeyValueStore> sharedStore;

std::string UtcStamp() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

// An exclusive lock on the file beside the store, held while this lives. The lock file is never
// removed: a waiter could otherwise end up locking a name nobody else uses any more. Where it cannot
// be made (a read-only folder) the work goes on unlocked; a save there fails anyway.
class StoreLock {
public:
    // The lock sits on a sibling name because an atomic save puts a new file under the store's own
    // name, and a lock on the replaced file would no longer keep anyone out.
    explicit StoreLock(const std::filesystem::path& file) {
        std::filesystem::path path = file;
        path += ".lock";
        // O_CLOEXEC keeps a program started by this process from inheriting the descriptor and
        // holding the lock on.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        int rc;
        // flock blocks until the other holder lets go. A signal can interrupt that wait, so EINTR
        // means ask again.
        do rc = ::flock(fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~StoreLock() {
        if (fd >= 0) ::close(fd);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int fd = -1;
};

}  // namespace

// Loads without taking the instance mutex, since no other thread can reach the object yet.
KeyValueStore::KeyValueStore(std::filesystem::path file) : file(std::move(file)) {
    Load();
}

KeyValueStore& KeyValueStore::Shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedStore) sharedStore = std::make_unique<KeyValueStore>(App::PersistentDataPath() / FileName);
    return *sharedStore;
}

// References handed out by Shared() dangle after this, so no caller may still be using one.
void KeyValueStore::CloseShared() {
    std::lock_guard lock(sharedMutex);
    sharedStore.reset();
}

void KeyValueStore::Load() {
    // Held during the cleanup too, so a temporary that another process is writing inside Save() is
    // not removed under it.
    StoreLock lock(file);
    Files::RemoveStaleTemporaries(file);
    values = ReadFile(true);
    changes.clear();
}

// Callers hold the StoreLock, as a bad file is renamed here. One value of the wrong type rejects
// the whole file: {"a":"1","b":2} gives an empty map, not a map with "a" alone.
KeyValueStore::Map KeyValueStore::ReadFile(bool reportFolder) {
    if (!Files::Exists(file)) return {};
    if (Files::IsDirectory(file)) {
        // Only Load() asks for this message; Save() passes false and logs its own error if the
        // write fails.
        if (reportFolder) Log::Error("Key-value store " + file.string() + " is a folder; starting empty");
        return {};
    }
    std::optional<std::string> text = Files::ReadText(file);
    if (!text) {
        MoveAside("could not be read");
        return {};
    }
    std::optional<JsonValue> tree = Json::Parse(*text);
    if (!tree || !tree->is_object()) {
        MoveAside("is not a JSON object");
        return {};
    }
    Map loaded;
    for (const auto& [key, value] : tree->items()) {
        if (!value.is_string()) {
            MoveAside("holds a value that is not a text");
            return {};
        }
        loaded[key] = value.get<std::string>();
    }
    return loaded;
}

void KeyValueStore::MoveAside(std::string_view reason) {
    std::filesystem::path aside = file;
    aside += ".corrupt-" + UtcStamp();
    // Files set aside within the same second share a stamp, so the second gets "-2" and the third
    // "-3".
    for (int n = 2; Files::Exists(aside); ++n) {
        aside = file;
        aside += ".corrupt-" + UtcStamp() + "-" + std::to_string(n);
    }
    if (Files::Move(file, aside)) {
        Log::Warning("Key-value store " + file.string() + " " + std::string(reason) + "; kept as " +
                     aside.string() + ", starting empty");
    } else {
        Log::Error("Key-value store " + file.string() + " " + std::string(reason) +
                   " and could not be moved aside; starting empty");
    }
}

std::string KeyValueStore::Get(std::string_view key, std::string_view fallback) const {
    std::lock_guard lock(mutex);
    auto it = values.find(key);
    return it == values.end() ? std::string(fallback) : it->second;
}

bool KeyValueStore::Has(std::string_view key) const {
    std::lock_guard lock(mutex);
    return values.find(key) != values.end();
}

void KeyValueStore::Set(std::string_view key, std::string_view value) {
    if (!Utf8::IsValid(key) || !Utf8::IsValid(value))
        Log::Warning("Key-value store: text for key \"" + std::string(key) +
                     "\" is not valid UTF-8; invalid bytes are saved as U+FFFD");
    std::lock_guard lock(mutex);
    auto it = values.find(key);
    if (it == values.end()) {
        values.emplace(std::string(key), std::string(value));
    } else if (it->second != value) {
        it->second = value;
    } else {
        // An equal value records no change, so a later Save() has nothing to write for it.
        return;
    }
    changes.insert_or_assign(std::string(key), std::string(value));
}

void KeyValueStore::Delete(std::string_view key) {
    std::lock_guard lock(mutex);
    auto it = values.find(key);
    if (it == values.end()) return;
    values.erase(it);
    // The empty entry tells Save() to erase the key from the file; without it the key would come
    // back with the next merge. A later Set() overwrites the entry, so only the last edit of a key
    // counts.
    changes.insert_or_assign(std::string(key), std::nullopt);
}

void KeyValueStore::DeleteAll() {
    std::lock_guard lock(mutex);
    // Only the keys this store knows: ones another process saved since stay.
    for (const auto& entry : values) changes.insert_or_assign(entry.first, std::nullopt);
    values.clear();
}

bool KeyValueStore::HasUnsavedChanges() const {
    std::lock_guard lock(mutex);
    return !changes.empty();
}

bool KeyValueStore::Save() {
    std::lock_guard lock(mutex);
    if (changes.empty()) return true;
    // The folder has to exist before the lock file can be created in it.
    if (!file.parent_path().empty()) Files::CreateDirectories(file.parent_path());
    StoreLock fileLock(file);
    // What other processes saved since our load, with our own changes on top.
    Map merged = ReadFile(false);
    // With {a:1, b:2} in the file and the changes b deleted, c set to 3, the result is {a:1, c:3}.
    for (const auto& [key, value] : changes) {
        if (value)
            merged.insert_or_assign(key, *value);
        else
            merged.erase(key);
    }
    JsonValue tree = JsonValue::object();
    for (const auto& [key, value] : merged) tree[key] = value;
    // Owner-only: the store may hold session tokens.
    if (!Files::WriteAtomic(file, Json::Dump(tree), 0600)) {
        Log::Error("Could not save the key-value store to " + file.string());
        return false;
    }
    // Reached only after a successful write. From here Get() also sees keys that other processes
    // saved.
    values = std::move(merged);
    changes.clear();
    return true;
}

}  // namespace engine
