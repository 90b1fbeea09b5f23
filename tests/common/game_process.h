#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace KagiroRacing::Testing {

// A child process started for a test, its output (stdout and stderr) in a log file.
class GameProcess {
public:
    GameProcess() = default;
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;
    GameProcess(GameProcess&& other) noexcept;
    GameProcess& operator=(GameProcess&&) = delete;

    // Starts arguments[0] with the rest; false when it cannot be started.
    bool Start(const std::vector<std::string>& arguments, const std::filesystem::path& logFile);
    // Waits until the process ends or the steady clock passes `until` (seconds since the epoch of
    // the steady clock, see Deadline); then SIGKILL. The exit code, 128 + signal, or -1 never started.
    int Wait(double until);
    static double Deadline(int seconds);
    std::string Log() const;

    pid_t pid = -1;
    int exitCode = -1;
    std::filesystem::path logFile;
};

}  // namespace KagiroRacing::Testing
