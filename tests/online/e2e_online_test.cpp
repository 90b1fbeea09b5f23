#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/tls_trust.h"
#include "engine/net/web_socket.h"
#include "tests/common/delay_proxy.h"
#include "tests/common/local_service.h"

#ifndef KAGIRO_GAME_BINARY
#error "KAGIRO_GAME_BINARY must name the kagiro executable"
#endif

extern char** environ;

namespace KagiroRacing {
namespace {

namespace fs = std::filesystem;

// A wall-clock limit for a step given `quiet` seconds on an idle machine: three times as much, so it holds
// with the machine loaded at three times its cores. The games' own script limit (840 s) ends a stuck race
// just before the longest one, with its log.
int Limit(int quiet) {
    return 3 * quiet;
}

// One headless game process running the online script.
struct GameProcess {
    pid_t pid = -1;
    int exitCode = -1;
    fs::path result;
    fs::path log;
};

GameProcess Launch(const Testing::LocalService& service, const fs::path& folder, const std::string& id,
                   std::vector<std::string> extra, const std::string& url = {}) {
    GameProcess game;
    game.result = folder / (id + ".result");
    game.log = folder / (id + ".log");
    std::vector<std::string> arguments = {KAGIRO_GAME_BINARY, "-headless", "-data-dir", (folder / id).string(),
                                          "-service-url", url.empty() ? service.Url() : url, "-service-ca-file", service.CertFile().string(),
                                          "-online-script", "-online-account", id, "-online-result",
                                          game.result.string(), "-online-timeout", "840"};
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
        if (game.pid <= 0 || game.exitCode >= 0) continue;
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
        game.pid = -1;
    }
}

// Kills the games still running when a test ends early.
struct Reaper {
    std::vector<GameProcess>& games;
    ~Reaper() { WaitAll(games, 0); }
};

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
        WaitAll(games, Limit(300));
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

    // Each log's length now: where AwaitLogs may start looking.
    static std::vector<size_t> LogEnds(const std::vector<GameProcess>& games) {
        std::vector<size_t> ends;
        for (const GameProcess& g : games) ends.push_back(Read(g.log).size());
        return ends;
    }

    // Waits until every log holds the text (after its mark in `from`, when given); false after the limit or
    // when a game has ended.
    bool AwaitLogs(std::vector<GameProcess>& games, const std::string& text, int seconds,
                   const std::vector<size_t>& from = {}) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            bool all = true;
            for (size_t i = 0; i < games.size(); ++i) {
                const std::string log = Read(games[i].log);
                if (log.find(text, i < from.size() ? from[i] : 0) == std::string::npos) all = false;
            }
            if (all) return true;
            for (GameProcess& g : games) {
                int status = 0;
                if (g.exitCode < 0 && g.pid > 0 && waitpid(g.pid, &status, WNOHANG) == g.pid) {
                    g.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    g.pid = -1;
                }
                if (g.exitCode >= 0) return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    fs::path folder;
    Testing::LocalService service;
};

// The lines of a log that begin with the prefix (after any log decoration), in order.
std::vector<std::string> Lines(const std::string& log, const std::string& prefix) {
    std::vector<std::string> found;
    std::stringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find(prefix);
        if (at != std::string::npos) found.push_back(line.substr(at));
    }
    return found;
}

TEST_F(OnlineEndToEndTest, UpgradeWithoutALoginIsRefused) {
    engine::TlsTrust::SetExtraCaFile(service.CertFile().string());
    const std::string base = "wss://127.0.0.1:" + std::to_string(service.Port()) + "/games/kagiro-racing/api/online/ws";
    for (const std::string& url : {base + "?protocol=8&gzip=1"}) {
        engine::WebSocket socket;
        engine::WebSocketOptions options;
        options.headers.push_back({"Authorization", "Bearer not-a-session"});
        ASSERT_TRUE(socket.Connect(url, options));
        bool closed = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(Limit(10));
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

// Both players reach the service through a link that delays everything by 50 ms each way: the race
// completes alike on both, and the host's frames take the guest's inputs far more often than one batch a
// round trip (10 a second); how close to the guest's 60 a second depends on both games' frame rates, so
// the exact rate is judged in RelayDelayTest and only reported here.
TEST_F(OnlineEndToEndTest, TwoPlayersRaceALapOverADelayingLink) {
    Testing::DelayProxy proxy(service.Port(), std::chrono::milliseconds(50));
    ASSERT_NE(proxy.Port(), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(proxy.Port());
    std::vector<GameProcess> games;
    games.push_back(Launch(service, folder, "racer1", {"-online-invite", "racer2", "-online-track", "monaco"}, url));
    games.push_back(Launch(service, folder, "racer2", {}, url));
    WaitAll(games, Limit(300));
    for (const GameProcess& g : games) ASSERT_EQ(g.exitCode, 0) << Logs(games);
    const auto reference = Classification(games[0].result);
    ASSERT_EQ(reference.size(), 2u) << Logs(games);
    EXPECT_EQ(Classification(games[1].result), reference) << Logs(games);
    const auto hostMetrics = Lines(Read(games[0].log), "ONLINE_SCRIPT metrics ");
    const auto guestMetrics = Lines(Read(games[1].log), "ONLINE_SCRIPT metrics ");
    ASSERT_EQ(hostMetrics.size(), 1u) << Logs(games);
    ASSERT_EQ(guestMetrics.size(), 1u) << Logs(games);
    std::printf("%s\n%s\n", hostMetrics[0].c_str(), guestMetrics[0].c_str());
    const size_t at = hostMetrics[0].find("racer2=");
    ASSERT_NE(at, std::string::npos) << hostMetrics[0];
    EXPECT_GT(std::stof(hostMetrics[0].substr(at + 7)), 20.0f) << hostMetrics[0];
}

// The host pits during the lap and its crew changes the tyres; the guest's mirrored crew does the
// tyre job at the host's car and the car's new set arrives. Both race on the service's tuning.
TEST_F(OnlineEndToEndTest, HostPitStopIsMirroredOnTheGuest) {
    const fs::path tuning = folder / "tuning.json";
    std::ofstream(tuning) << R"({"revision":7,"mechanicalGrip":18,"pitStopKph":4})";
    service.Stop();
    service.SetArguments({"-tuning", tuning.string()});
    ASSERT_TRUE(service.Start()) << service.Output();
    std::vector<GameProcess> games;
    games.push_back(Launch(service, folder, "racer1",
                           {"-online-invite", "racer2", "-online-track", "monaco", "-online-pit-lap", "1"}));
    games.push_back(Launch(service, folder, "racer2", {}));
    WaitAll(games, Limit(300));
    for (const GameProcess& g : games) ASSERT_EQ(g.exitCode, 0) << Logs(games);
    EXPECT_EQ(Classification(games[1].result), Classification(games[0].result)) << Logs(games);
    for (const auto& [id, row] : Classification(games[0].result))
        EXPECT_NE(row.find("laps=1 finished=1"), std::string::npos) << id << " " << row;

    const std::string host = Read(games[0].log);
    const std::string guest = Read(games[1].log);
    // The same tuned rules on both sides.
    const auto hostRules = Lines(host, "ONLINE_RULES ");
    ASSERT_EQ(hostRules.size(), 1u) << Logs(games);
    EXPECT_NE(hostRules[0].find("tuned=1 mechanicalGrip=18.000000 stopKph=4.000000"), std::string::npos)
        << hostRules[0];
    EXPECT_EQ(Lines(guest, "ONLINE_RULES "), hostRules);
    // The host's stop, through the service and back as its own action: one new set of hard tyres.
    const auto asked = Lines(host, "ONLINE_SCRIPT pit requested ");
    const auto pit = Lines(host, "ONLINE_SCRIPT pit done ");
    ASSERT_EQ(asked.size(), 1u) << Logs(games);
    ASSERT_EQ(pit.size(), 1u) << Logs(games);
    const int before = std::stoi(asked[0].substr(asked[0].find("installation=") + 13));
    const std::string fitted = "installation=" + std::to_string(before + 1) + " tyre=2";
    EXPECT_EQ(pit[0], "ONLINE_SCRIPT pit done " + fitted);
    // What the guest mirrored of it: the crew's tyre job, the crew at the car, the new set.
    EXPECT_EQ(Lines(guest, "ONLINE_MIRROR tyreJob ").size(), 1u) << Logs(games);
    const auto served = Lines(host, "ONLINE_SCRIPT service closest=");
    const auto mirrored = Lines(guest, "ONLINE_MIRROR service closest=");
    ASSERT_EQ(served.size(), 1u) << Logs(games);
    ASSERT_EQ(mirrored.size(), 1u) << Logs(games);
    // The crew reaches the car, and the mirrored crew comes as close to it as the host's own.
    EXPECT_LT(std::stof(served[0].substr(30)), 3.0f) << served[0];
    EXPECT_NEAR(std::stof(mirrored[0].substr(30)), std::stof(served[0].substr(30)), 0.5f)
        << mirrored[0] << " / " << served[0];
    EXPECT_EQ(Lines(guest, "ONLINE_MIRROR installation="),
              std::vector<std::string>{"ONLINE_MIRROR " + fitted + " car=racer1"})
        << Logs(games);
}

// The service dies mid-race (SIGKILL): both games show the loss, retry after 2 and 4 s, come back
// when it is restarted on the same port, and after a second kill wait 2, 4, 6, 8 and 10 s, stop at
// the sixth loss with the stop text and quit without crashing.
TEST_F(OnlineEndToEndTest, ServiceKilledMidRaceClientsRetryAndReconnect) {
    const std::string lost = "连接中断，正在重连；原房间会话已结束。";
    const std::string stopped = "无法连接联机服务，请重新登录或点击重连。";
    const std::string greeted = "已连接 · 聊天仅在本次在线会话显示";
    std::vector<GameProcess> games;
    games.push_back(Launch(service, folder, "racer1",
                           {"-online-invite", "racer2", "-online-track", "monaco", "-online-laps", "3"}));
    games.push_back(Launch(service, folder, "racer2", {}));
    Reaper reaper{games};
    ASSERT_TRUE(AwaitLogs(games, "ONLINE_SCRIPT racing", Limit(120))) << Logs(games);
    service.Kill();
    ASSERT_TRUE(AwaitLogs(games, "ONLINE_SCRIPT session failures=2 ", Limit(60))) << Logs(games);
    // The greeting after the restart (a guest's first may have been replaced by its invitation at once).
    const std::vector<size_t> restarted = LogEnds(games);
    ASSERT_TRUE(service.Start()) << service.Output();
    // The next retry finds the service again; the greeting resets the count.
    ASSERT_TRUE(AwaitLogs(games, "failures=0 retry=none message=" + greeted, Limit(60), restarted)) << Logs(games);
    service.Kill();
    WaitAll(games, Limit(120));
    for (const GameProcess& g : games) {
        // The script's own end: not a crash, not the time limit.
        EXPECT_EQ(g.exitCode, 1) << Logs(games);
        const std::string log = Read(g.log);
        EXPECT_NE(log.find("ONLINE_SCRIPT stopped: " + stopped), std::string::npos) << Logs(games);
        // A sanitizer report would end the process with 1 as well.
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << Logs(games);
        EXPECT_EQ(log.find("runtime error"), std::string::npos) << Logs(games);
        const auto session = Lines(log, "ONLINE_SCRIPT session ");
        // After each kill: the losses with their waits, the race view gone.
        std::vector<std::pair<int, float>> waits;
        for (const std::string& line : session) {
            const size_t f = line.find("failures=");
            const size_t r = line.find(" retry=");
            const int failures = std::stoi(line.substr(f + 9));
            const std::string retry = line.substr(r + 7, line.find(' ', r + 7) - r - 7);
            if (line.find("message=" + lost) != std::string::npos) {
                waits.push_back({failures, std::stof(retry)});
            } else if (line.find("message=" + stopped) != std::string::npos) {
                EXPECT_EQ(failures, 6) << line;
                EXPECT_EQ(retry, "none") << line;
            }
        }
        // Two runs of losses: up to the reconnection (at least two), then five and the stop.
        std::vector<std::vector<std::pair<int, float>>> runs;
        for (const auto& wait : waits) {
            if (runs.empty() || wait.first == 1) runs.emplace_back();
            runs.back().push_back(wait);
        }
        ASSERT_EQ(runs.size(), 2u) << Logs(games);
        EXPECT_GE(runs[0].size(), 2u);
        EXPECT_EQ(runs[1].size(), 5u);
        for (const auto& run : runs) {
            for (size_t i = 0; i < run.size(); ++i) {
                const int failures = static_cast<int>(i) + 1;
                EXPECT_EQ(run[i].first, failures) << i;
                // min(2 x failures, 15) s, logged within a frame or two of the loss.
                EXPECT_LE(run[i].second, 2.0f * failures) << i;
                EXPECT_GT(run[i].second, 2.0f * failures - 1.0f) << i;
            }
        }
        EXPECT_EQ(Lines(log, "ONLINE_SCRIPT racing").size(), 1u);
    }
}

}  // namespace
}  // namespace KagiroRacing
