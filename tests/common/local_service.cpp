/*
 * Runs the service binary as a forked child and learns from its log when it is ready. Start builds
 * the command line, forks, then polls the log for the marker line that carries the port. The port
 * and the certificate flag outlive a stop, so the next Start passes the same port and the files
 * already made. Stop, Kill, Wait and Start all go through Running, which reaps an ended child and
 * clears pid.
 */
#include "tests/common/local_service.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef KAGIRO_SERVICE_BINARY
#error "KAGIRO_SERVICE_BINARY must name the kagiro-service executable"
#endif

namespace KagiroRacing::Testing {
namespace {

constexpr std::string_view ListeningMarker = "KAGIRO_SERVICE_LISTENING port=";

std::filesystem::path MakeTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kagiro-service-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the pattern itself becomes the folder's
    // path.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("LocalService: cannot make a temporary folder");
    return pattern;
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

LocalService::LocalService() : folder(MakeTemporaryFolder()), ownsFolder(true) {}

LocalService::LocalService(std::filesystem::path folderIn) : folder(std::move(folderIn)) {
    std::filesystem::create_directories(folder);
}

LocalService::~LocalService() {
    Stop();
    if (ownsFolder) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

// A non-empty environment variable wins over the path compiled in; an empty one counts as unset.
std::filesystem::path LocalService::Binary() {
    // A benchmark can compare another build of the service.
    if (const char* other = std::getenv("KAGIRO_SERVICE_BINARY"); other != nullptr && *other != '\0') return other;
    return KAGIRO_SERVICE_BINARY;
}

void LocalService::SetArguments(std::vector<std::string> argumentsIn) {
    arguments = std::move(argumentsIn);
}

std::string LocalService::Url() const {
    return "https://127.0.0.1:" + std::to_string(port);
}

std::string LocalService::ApiUrl() const {
    return Url() + "/games/kagiro-racing/api";
}

std::filesystem::path LocalService::CertFile() const {
    return folder / "service-cert.pem";
}

std::filesystem::path LocalService::KeyFile() const {
    return folder / "service-key.pem";
}

std::filesystem::path LocalService::StateFile() const {
    return folder / "service-state.json";
}

std::filesystem::path LocalService::LogFile() const {
    return folder / "service.log";
}

std::string LocalService::Output() const {
    return ReadAll(LogFile());
}

// Not a pure query: the WNOHANG wait also reaps a child that has ended. The system may reuse its
// pid from then on, so pid is cleared and never signalled again.
bool LocalService::Running() {
    if (pid <= 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return false;
    }
    return true;
}

bool LocalService::Start() {
    if (Running()) return true;
    std::vector<std::string> command = {Binary().string(), "-port", std::to_string(port), "-state",
                                        StateFile().string()};
    // Until one start has succeeded the service is told where to write a certificate and key;
    // later starts hand it those same files.
    if (certificateMade) {
        command.insert(command.end(), {"-cert", CertFile().string(), "-key", KeyFile().string()});
    } else {
        command.insert(command.end(), {"-cert-out", CertFile().string(), "-key-out", KeyFile().string()});
    }
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);

    const std::string logPath = LogFile().string();
    // The log is appended to over all starts. Searching from its present size keeps an earlier
    // start's marker from passing for this one.
    const std::size_t logStart = Output().size();
    // Read before the fork, so the child can notice that the parent died before prctl took effect:
    // getppid then gives another pid and the child exits.
    const pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // Only async-signal-safe calls until exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log < 0) ::_exit(127);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    pid = child;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string output = Output();
        const std::size_t marker = output.find(ListeningMarker, logStart);
        // The newline shows that the port is fully written. Without it, a read that ends at
        // "port=48" of "port=48213" would give port 48.
        if (marker != std::string::npos && output.find('\n', marker) != std::string::npos) {
            port = std::stoi(output.substr(marker + ListeningMarker.size()));
            certificateMade = true;
            return true;
        }
        // Checked after the log, so a child that ended without a complete marker line fails at
        // once rather than at the deadline.
        if (!Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
    return false;
}

void LocalService::Wait(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void LocalService::Stop() {
    if (!Running()) return;
    ::kill(pid, SIGTERM);
    // The service gets five seconds to act on SIGTERM; Wait then kills and reaps it.
    Wait(5);
}

void LocalService::Kill() {
    if (!Running()) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace KagiroRacing::Testing
