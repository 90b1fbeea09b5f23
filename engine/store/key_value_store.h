#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The persistent store of texts by key: one JSON object of strings in one file. Changes stay in
// memory until Save(), which replaces the file atomically, so a crash at any moment leaves either
// the previous or the new content. A file that cannot be read is moved aside (never overwritten)
// with a warning, and the store starts empty. Safe to use from any thread.
// Several processes may share the file: Save() takes a lock on "<file>.lock", reads the file again
// and writes it with only this store's own sets and deletes applied, so keys saved by others stay.
class KeyValueStore {
public:
    static constexpr const char* FileName = "settings.json";

    // Opens (loads) the store kept in `file`.
    explicit KeyValueStore(std::filesystem::path file);

    // The process-wide store at App::PersistentDataPath() / FileName, opened on first use.
    static KeyValueStore& Shared();
    // Drops the process-wide store without saving; the next Shared() opens it again (tests).
    static void CloseShared();

    std::string Get(std::string_view key, std::string_view fallback = "") const;
    bool Has(std::string_view key) const;
    void Set(std::string_view key, std::string_view value);
    void Delete(std::string_view key);
    void DeleteAll();

    // Writes the file when anything changed since the last save; false (and an error in the log)
    // when it could not be written, in which case the changes are kept for the next try.
    bool Save();

    bool HasUnsavedChanges() const;
    const std::filesystem::path& FilePath() const { return file; }

private:
    using Map = std::map<std::string, std::string, std::less<>>;

    void Load();
    Map ReadFile(bool reportFolder);
    void MoveAside(std::string_view reason);

    std::filesystem::path file;
    mutable std::mutex mutex;
    Map values;
    // Keys set (a value) or deleted (none) since the last load or save.
    std::map<std::string, std::optional<std::string>, std::less<>> changes;
};

}  // namespace engine
