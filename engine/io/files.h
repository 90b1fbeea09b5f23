#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Whole-file reads and writes and folder helpers. Nothing throws: failures are nullopt / false.
class Files {
public:
    static std::optional<std::string> ReadText(const std::filesystem::path& path);
    static std::optional<std::vector<std::uint8_t>> ReadBytes(const std::filesystem::path& path);

    // Replace the file (creating its folder when needed). Not crash-safe: see WriteAtomic.
    static bool WriteText(const std::filesystem::path& path, std::string_view text);
    static bool WriteBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

    // Crash-safe replace: the file holds either its old or its new content, whatever happens.
    // Writes a temporary file in the same folder, syncs it, renames it over the target and
    // syncs the folder.
    // `mode` is the new file's permission bits (before the umask); 0600 for private data.
    static bool WriteAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                            unsigned mode = 0644);
    static bool WriteAtomic(const std::filesystem::path& path, std::string_view text, unsigned mode = 0644);
    // Removes temporaries of WriteAtomic(path) left by processes that died mid-write.
    static void RemoveStaleTemporaries(const std::filesystem::path& path);

    static bool Exists(const std::filesystem::path& path);
    static bool IsFile(const std::filesystem::path& path);
    static bool IsDirectory(const std::filesystem::path& path);
    static bool CreateDirectories(const std::filesystem::path& path);  // true when it exists after
    static bool Delete(const std::filesystem::path& path);             // a file or empty folder
    static bool Move(const std::filesystem::path& from, const std::filesystem::path& to);

    // Regular files in a folder, sorted by path; empty when the folder is missing.
    static std::vector<std::filesystem::path> ListFiles(const std::filesystem::path& folder,
                                                        bool recursive = false);
};

}  // namespace engine
