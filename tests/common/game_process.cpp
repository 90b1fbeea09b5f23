/*
 * Spawns a program with its output sent to a log file and reaps it under a steady-clock deadline.
 * Start sets pid; Wait polls it, stores exitCode and puts pid back to -1, so a second Wait just
 * returns the stored code. Log reads the file Start named, even while the child still runs.
 */
#include "tests/common/game_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace KagiroRacing::Testing {

GameProcess::~GameProcess() {
    if (pid > 0 && exitCode < 0) Wait(0.0);
}

GameProcess::GameProcess(GameProcess&& other) noexcept
    : pid(other.pid), exitCode(other.exitCode), logFile(std::move(other.logFile)) {
    // Without this the moved-from object's destructor would kill the child that the new object now
    // owns.
    other.pid = -1;
}

bool GameProcess::Start(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
    logFile = log;
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in order: descriptor 1 must be on the log before 2 copies it. Sharing one
    // offset keeps both streams from overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) pid = -1;
    return started;
}

double GameProcess::Deadline(int seconds) {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count() + seconds;
}

int GameProcess::Wait(double until) {
    using namespace std::chrono;
    if (pid <= 0) return exitCode;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (duration<double>(steady_clock::now().time_since_epoch()).count() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
    pid = -1;
    // An exit with 3 gives 3; a SIGKILL (9) gives 128 + 9 = 137.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode;
}

std::string GameProcess::Log() const {
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace KagiroRacing::Testing
