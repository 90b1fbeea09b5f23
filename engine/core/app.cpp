/*
 * Holds process-wide application state in one static object and answers questions about it and the
 * environment. Init stores the arguments first, because the data folder may come from them, and
 * then opens the log inside that folder. Quit only raises a flag that the main loop polls between
 * frames. The state has no lock of its own.
 */
#include "engine/core/app.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "engine/core/log.h"

// POSIX leaves this declaration to the program; OpenUrl passes it on so the child inherits the
// environment.
extern char** environ;

#ifndef KAGIRO_VERSION
#define KAGIRO_VERSION "0.1.0"
#endif

namespace engine {
namespace {

struct AppState {
    // Index 0 is the program name, which is why the argument searches start at 1.
    std::vector<std::string> arguments{"kagiro"};
    bool quitting = false;
    int exitCode = 0;
    std::optional<std::filesystem::path> dataPath;
    bool focused = true;
    bool runInBackground = false;
};

// Built on first use, so a call made during static initialisation still finds a constructed state.
AppState& S() {
    static AppState state;
    return state;
}

std::filesystem::path DefaultDataPath() {
    if (auto value = App::ArgumentValue("-data-dir")) return *value;
    // A variable that is set but empty counts as unset and falls through to the next choice.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "kagiro";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "kagiro";
    return std::filesystem::temp_directory_path() / "kagiro";
}

}  // namespace

void App::Init(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    Init(std::move(args));
}

void App::Init(std::vector<std::string> arguments) {
    if (arguments.empty()) arguments.emplace_back("kagiro");
    AppState& s = S();
    s.arguments = std::move(arguments);
    s.quitting = false;
    s.exitCode = 0;
    // Dropping the cached path makes the next line resolve it again from the new arguments. This
    // also discards a path set earlier through SetPersistentDataPath.
    s.dataPath.reset();
    Log::OpenFile(PersistentDataPath() / "kagiro.log");
}

const std::vector<std::string>& App::Arguments() {
    return S().arguments;
}

bool App::HasArgument(std::string_view exact) {
    const auto& args = S().arguments;
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i] == exact) return true;
    return false;
}

// The last usable match wins: "-data-dir /a -data-dir /b" gives /b. A value starting with '-' is
// taken for another option, so negative numbers cannot be passed this way.
std::optional<std::string> App::ArgumentValue(std::string_view key) {
    const auto& args = S().arguments;
    std::optional<std::string> found;
    for (size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i] == key && !args[i + 1].starts_with('-')) found = args[i + 1];
    return found;
}

void App::Quit(int exitCode) {
    AppState& s = S();
    // The first request fixes the exit code; later calls cannot change it until CancelQuit or Init
    // clears the flag.
    if (!s.quitting) s.exitCode = exitCode;
    s.quitting = true;
}

bool App::IsQuitting() {
    return S().quitting;
}
int App::ExitCode() {
    return S().exitCode;
}
void App::CancelQuit() {
    S().quitting = false;
    S().exitCode = 0;
}

RuntimePlatform App::Platform() {
    return RuntimePlatform::LinuxPlayer;
}
bool App::IsMobile() {
    RuntimePlatform p = Platform();
    return p == RuntimePlatform::Android || p == RuntimePlatform::IPhonePlayer;
}

bool App::IsHeadless() {
    if (HasArgument("-headless") || HasArgument("--headless")) return true;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    // Headless only if both variables are missing or empty; one usable display is enough.
    return !(x && *x) && !(w && *w);
}

std::string App::Version() {
    return KAGIRO_VERSION;
}

std::filesystem::path App::PersistentDataPath() {
    AppState& s = S();
    if (!s.dataPath) {
        s.dataPath = DefaultDataPath();
        std::error_code ec;
        // The error code keeps a failure from throwing; the path is cached and returned even if
        // the folder could not be created.
        std::filesystem::create_directories(*s.dataPath, ec);
    }
    return *s.dataPath;
}

void App::SetPersistentDataPath(std::filesystem::path path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    S().dataPath = std::move(path);
}

bool App::IsFocused() {
    return S().focused;
}
void App::SetFocused(bool focused) {
    S().focused = focused;
}
bool App::RunInBackground() {
    return S().runInBackground;
}
void App::SetRunInBackground(bool run) {
    S().runInBackground = run;
}

bool App::OpenUrl(const std::string& url) {
    if (!(url.starts_with("https://") || url.starts_with("http://"))) {
        Log::Warning("OpenUrl refused a non-web address");
        return false;
    }
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    // Looks xdg-open up in PATH and returns an error number instead of setting errno. Success
    // means the process started, not that a browser opened.
    int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (rc != 0) {
        Log::Warning("OpenUrl: xdg-open could not be started");
        return false;
    }
    // Reap it in the background so no zombie stays behind.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace engine
