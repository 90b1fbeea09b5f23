#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/tls_trust.h"
#include "engine/net/web_socket.h"
#include "tests/common/local_service.h"

#ifndef KAGIRO_GAME_BINARY
#error "KAGIRO_GAME_BINARY must name the kagiro executable"
#endif

extern char** environ;

namespace KagiroRacing {
namespace {

namespace fs = std::filesystem;

// One headless game process running the online script.
struct GameProcess {
    pid_t pid = -1;
    int exitCode = -1;
    fs::path result;
    fs::path log;
};

GameProcess Launch(const Testing::LocalService& service, const fs::path& folder, const std::string& id,
                   std::vector<std::string> extra) {
    GameProcess game;
    game.result = folder / (id + ".result");
    game.log = folder / (id + ".log");
    std::vector<std::string> arguments = {KAGIRO_GAME_BINARY, "-headless", "-data-dir", (folder / id).string(),
                                          "-service-url", service.Url(), "-service-ca-file", service.CertFile().string(),
                                          "-online-script", "-online-account", id, "-online-result",
                                          game.result.string(), "-online-timeout", "280"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, game.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&game.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) game.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return game;
}

// Waits for every process (killing what is left after the limit).
void WaitAll(std::vector<GameProcess>& games, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (GameProcess& game : games) {
        if (game.pid <= 0) continue;
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(game.pid, &status, WNOHANG);
            if (done == game.pid) {
                game.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > until) {
                kill(game.pid, SIGKILL);
                waitpid(game.pid, &status, 0);
                game.exitCode = 137;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// id -> "rank=.. laps=.. finished=.. retired=.."
std::map<std::string, std::string> Classification(const fs::path& path) {
    std::map<std::string, std::string> rows;
    std::stringstream lines(Read(path));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t blank = line.find(' ');
        if (blank != std::string::npos) rows[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return rows;
}

class OnlineEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("kagiro-online-e2e-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_TRUE(service.Start()) << service.Output();
    }
    void TearDown() override {
        service.Stop();
        if (!HasFailure()) fs::remove_all(folder);
    }
    std::string Logs(const std::vector<GameProcess>& games) {
        std::string all;
        for (const GameProcess& g : games) {
            const std::string log = Read(g.log);
            all += "--- " + g.log.string() + " exit " + std::to_string(g.exitCode) + "\n" +
                   log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
        }
        return all + "--- service\n" + service.Output();
    }

    // The first player hosts and invites the others; everyone races one lap.
    void Race(int players, float hostLeavesAt) {
        std::vector<std::string> ids;
        for (int i = 1; i <= players; ++i) ids.push_back("racer" + std::to_string(i));
        std::string invitees;
        for (int i = 1; i < players; ++i) invitees += (i > 1 ? "," : "") + ids[i];
        std::vector<GameProcess> games;
        std::vector<std::string> hostExtra = {"-online-invite", invitees, "-online-track", "monaco"};
        if (hostLeavesAt >= 0.0f) {
            hostExtra.push_back("-online-leave-at");
            hostExtra.push_back(std::to_string(hostLeavesAt));
        }
        games.push_back(Launch(service, folder, ids[0], hostExtra));
        for (int i = 1; i < players; ++i) games.push_back(Launch(service, folder, ids[i], {}));
        WaitAll(games, 300);
        for (const GameProcess& g : games) ASSERT_EQ(g.exitCode, 0) << Logs(games);
        const size_t first = hostLeavesAt >= 0.0f ? 1 : 0;
        const auto reference = Classification(games[first].result);
        ASSERT_EQ(reference.size(), static_cast<size_t>(players)) << Logs(games);
        for (size_t i = first + 1; i < games.size(); ++i)
            EXPECT_EQ(Classification(games[i].result), reference) << Logs(games);
        for (const auto& [id, row] : reference) {
            if (hostLeavesAt >= 0.0f && id == ids[0]) {
                EXPECT_NE(row.find("retired=1"), std::string::npos) << id << " " << row;
            } else {
                EXPECT_NE(row.find("laps=1 finished=1"), std::string::npos) << id << " " << row;
            }
        }
    }

    fs::path folder;
    Testing::LocalService service;
};

TEST_F(OnlineEndToEndTest, UpgradeWithoutALoginIsRefused) {
    engine::TlsTrust::SetExtraCaFile(service.CertFile().string());
    const std::string base = "wss://127.0.0.1:" + std::to_string(service.Port()) + "/games/kagiro-racing/api/online/ws";
    for (const std::string& url : {base + "?protocol=8&gzip=1"}) {
        engine::WebSocket socket;
        engine::WebSocketOptions options;
        options.headers.push_back({"Authorization", "Bearer not-a-session"});
        ASSERT_TRUE(socket.Connect(url, options));
        bool closed = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!closed && std::chrono::steady_clock::now() < until) {
            for (const engine::WebSocketEvent& event : socket.Poll()) {
                EXPECT_NE(event.type, engine::WebSocketEventType::Opened) << url;
                if (event.type == engine::WebSocketEventType::Closed) closed = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(closed) << url;
        EXPECT_NE(socket.LastError().find("HTTP 401"), std::string::npos) << socket.LastError();
    }
}

TEST_F(OnlineEndToEndTest, TwoPlayersRaceALap) {
    Race(2, -1.0f);
}

TEST_F(OnlineEndToEndTest, FourPlayersRaceALap) {
    Race(4, -1.0f);
}

TEST_F(OnlineEndToEndTest, HostLeavesMidRaceAndAnotherFinishes) {
    Race(3, 20.0f);
}

}  // namespace
}  // namespace KagiroRacing
