/*
 * Writes each line to stdout, to an optional file and to registered listeners. One mutex guards
 * the file, the listener map and the quiet flag, so lines from several threads do not interleave.
 * Listeners are called after it is released.
 */
#include "engine/core/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace engine {
namespace {

struct LogState {
    std::mutex mutex;
    std::ofstream file;
    std::map<int, Log::Listener> listeners;
    int nextId = 1;
    bool quiet = false;
};

LogState& State() {
    static LogState state;
    return state;
}

}  // namespace

void Log::Info(std::string_view line) {
    Write(LogLevel::Info, line);
}
void Log::Warning(std::string_view line) {
    Write(LogLevel::Warning, line);
}
void Log::Error(std::string_view line) {
    Write(LogLevel::Error, line);
}

void Log::Write(LogLevel level, std::string_view line) {
    std::string text;
    if (level == LogLevel::Warning) text = "WARNING: ";
    if (level == LogLevel::Error) text = "ERROR: ";
    text.append(line);
    LogState& s = State();
    std::map<int, Listener> listeners;
    {
        std::lock_guard lock(s.mutex);
        if (!s.quiet) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        if (s.file.is_open()) {
            s.file << text << '\n';
            // Flushing per line keeps the file current if the process dies abruptly.
            s.file.flush();
        }
        // Calling a copy outside the lock lets a listener log or add and remove listeners without
        // deadlocking on the non-recursive mutex. A listener removed meanwhile may still get this
        // line. Listeners receive the line without its prefix.
        listeners = s.listeners;
    }
    for (auto& [id, listener] : listeners) listener(level, line);
}

void Log::OpenFile(const std::filesystem::path& path) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    // Opening a stream that is already open fails, so the old file is closed first.
    if (s.file.is_open()) s.file.close();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Streams give no reason for a failed open; clearing errno keeps a leftover value from being
    // reported as the cause.
    errno = 0;
    s.file.open(path, std::ios::app);
    if (s.file.is_open()) return;
    // Nothing else would tell: every later line goes to stdout only.
    std::string reason = errno != 0 ? std::strerror(errno) : ec ? ec.message() : "unknown error";
    // Goes straight to stderr because Log::Warning would try to take the mutex held here.
    std::fprintf(stderr, "Log: cannot open the log file %s: %s; logging to stdout only\n", path.c_str(),
                 reason.c_str());
    std::fflush(stderr);
}

void Log::CloseFile() {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    s.file.close();
}

int Log::AddListener(Listener listener) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    int id = s.nextId++;
    s.listeners[id] = std::move(listener);
    return id;
}

void Log::RemoveListener(int id) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    s.listeners.erase(id);
}

void Log::SetQuiet(bool quiet) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    s.quiet = quiet;
}

}  // namespace engine
