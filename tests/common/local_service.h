#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace KagiroRacing::Testing {

// Runs the real kagiro-service as a child process on 127.0.0.1 for a test. Its folder holds the
// state file, the certificate and key it made, and its output, so a restart (after Stop or Kill)
// keeps the accounts, races and ghosts, the port and the certificate the client trusts.
// Link kagiro_local_service; the binary's path comes from the build.
//
// Start it from a thread that lives as long as the service: the child is killed when the
// starting thread ends, so a crashed test leaves no server behind.
class LocalService {
public:
    // A fresh temporary folder, removed with the object.
    LocalService();
    // The given folder (created when missing), kept.
    explicit LocalService(std::filesystem::path folder);
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // Extra command-line arguments for every later start, e.g. {"-version", "1.2.3"}.
    void SetArguments(std::vector<std::string> arguments);

    // Starts the service and waits (up to 10 s) until it listens. The first start picks a free
    // port and makes the certificate; later starts reuse both. False when it did not come up
    // (Output() tells why). Does nothing but return true while it runs.
    bool Start();
    // SIGTERM, then waits for the exit (SIGKILL after 5 s).
    void Stop();
    // SIGKILL, then waits for the exit.
    void Kill();
    bool Running();

    int Port() const { return port; }
    // The running service's process id; -1 when it does not run.
    pid_t Pid() const { return pid; }
    std::string Url() const;                 // "https://127.0.0.1:PORT": the game's -service-url
    std::string ApiUrl() const;              // Url() + "/games/kagiro-racing/api"
    std::filesystem::path CertFile() const;  // the game's -service-ca-file
    std::filesystem::path KeyFile() const;
    std::filesystem::path StateFile() const;
    const std::filesystem::path& Folder() const { return folder; }
    // Everything the service printed so far, over all its starts.
    std::string Output() const;

    static std::filesystem::path Binary();

private:
    std::filesystem::path LogFile() const;
    void Wait(int seconds);

    std::filesystem::path folder;
    bool ownsFolder = false;
    std::vector<std::string> arguments;
    pid_t pid = -1;
    int port = 0;
    bool certificateMade = false;
};

}  // namespace KagiroRacing::Testing
