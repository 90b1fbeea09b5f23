/*
 * Whole-file reading, writing and folder queries over POSIX calls and std::filesystem, with file
 * errors reported through return values. Both readers share one chunked loop, and the text writers
 * hand their characters on as bytes. An atomic write fills a uniquely named temporary beside the
 * target, then syncs, closes and renames it in that order. The cleanup method depends on the same
 * name pattern to find leftovers and the process that made them.
 */
#include "engine/io/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>

namespace engine {
namespace fs = std::filesystem;
namespace {

constexpr const char* TempMarker = ".tmp-";

// write() may take only part of the data, so the loop advances by what was accepted; an
// interrupted call is simply repeated.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// An empty folder, the parent of a bare file name, stands for the current directory.
bool SyncFolder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

template <typename Container>
std::optional<Container> ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::error_code ec;
    // Opening a directory as a stream can succeed on POSIX systems, so it is refused explicitly.
    if (fs::is_directory(path, ec)) return std::nullopt;
    Container out;
    char buffer[64 * 1024];
    // The last, short chunk sets the stream's fail state yet still delivers bytes; testing
    // gcount() keeps them. A 70000-byte file gives 65536 bytes, then 4464, then a read of none
    // that ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        auto* begin = reinterpret_cast<const typename Container::value_type*>(buffer);
        out.insert(out.end(), begin, begin + in.gcount());
    }
    // Reaching the end also sets the fail bit, so only bad() tells a real read error apart.
    if (in.bad()) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> Files::ReadText(const fs::path& path) {
    return ReadWhole<std::string>(path);
}

std::optional<std::vector<std::uint8_t>> Files::ReadBytes(const fs::path& path) {
    return ReadWhole<std::vector<std::uint8_t>>(path);
}

bool Files::WriteBytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    if (path.has_parent_path() && !CreateDirectories(path.parent_path())) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    return static_cast<bool>(out);
}

bool Files::WriteText(const fs::path& path, std::string_view text) {
    return WriteBytes(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool Files::WriteAtomic(const fs::path& path, std::span<const std::uint8_t> bytes, unsigned mode) {
    static std::atomic<unsigned> counter{0};
    fs::path folder = path.parent_path();
    if (!folder.empty() && !CreateDirectories(folder)) return false;
    fs::path temp = path;
    // Process id plus counter keeps names distinct between processes and between threads, for
    // example "save.dat.tmp-412-0". Staying in the target's folder keeps the rename within one
    // file system. RemoveStaleTemporaries parses this name, so change both together.
    temp += TempMarker + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return false;
    // Syncing before the rename keeps the new name from pointing at content that has not reached
    // the disk.
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // close() stands first so that it runs even after a failed write.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename is durable once the folder entry is on disk.
    return SyncFolder(folder);
}

bool Files::WriteAtomic(const fs::path& path, std::string_view text, unsigned mode) {
    return WriteAtomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                       mode);
}

void Files::RemoveStaleTemporaries(const fs::path& path) {
    std::string prefix = path.filename().string() + TempMarker;
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    for (const fs::path& file : ListFiles(folder)) {
        std::string name = file.filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        // name = <file>.tmp-<pid>-<n>; keep it while its writer may still be running.
        std::string rest = name.substr(prefix.size());
        std::size_t dash = rest.find('-');
        long pid = 0;
        try {
            pid = std::stol(rest.substr(0, dash));
        } catch (const std::exception&) {
            continue;
        }
        // Signal 0 delivers nothing and only tests whether the process exists; EPERM means it does
        // but belongs to another user.
        if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
        std::error_code ec;
        fs::remove(file, ec);
    }
}

bool Files::Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool Files::IsFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool Files::IsDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool Files::CreateDirectories(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories returns false when the folder was already there, so the answer comes from
    // checking afterwards.
    return fs::is_directory(path, ec);
}

// Also false when there was nothing to remove.
bool Files::Delete(const fs::path& path) {
    std::error_code ec;
    return fs::remove(path, ec);
}

bool Files::Move(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

// An iteration error ends the walk and returns what was collected so far. Sorting gives a stable
// result, as directory order is unspecified.
std::vector<fs::path> Files::ListFiles(const fs::path& folder, bool recursive) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (recursive) {
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec)) out.push_back(it->path());
    } else {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec)) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace engine
