/*
 * Tests the account acceptance script, AccountRuntimeProbe, in three ways: its rules for
 * credentials and logins alone, the whole script in this process, and the real game binary as a
 * child process. The last two start a local service, put a login token in a temporary data
 * directory and point the game at both; all of this must be in place before the game starts. They
 * judge the run by what it leaves behind: the report with a line per check, the account file, the
 * log and the token in the store.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/racing_game.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/store/key_value_store.h"
#include "review/account_runtime_probe.h"
#include "services/account_client.h"
#include "services/single_race_scores.h"
#include "tests/common/local_service.h"
#include "tests/common/temp_dir.h"

// POSIX leaves this declaration to the program; RunGame passes it on so that the child inherits
// the environment.
extern char** environ;

namespace KagiroRacing {
namespace {

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    // A file that is not there yet reads as no lines, which lets the run test poll the report from
    // the first frame.
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(AccountProbeRules, CredentialsAndPreviousLogin) {
    for (int i = 0; i < 20; ++i) {
        const AccountRuntimeProbe::Credentials c = AccountRuntimeProbe::MakeCredentials();
        EXPECT_TRUE(std::regex_match(c.id, std::regex("^qa_[0-9a-f]{14}$"))) << c.id;
        EXPECT_TRUE(std::regex_match(c.password, std::regex("^[0-9a-f]{32}!$"))) << c.password;
        EXPECT_EQ(AccountRuntimeProbe::AccountFile(c.id), "{\"id\":\"" + c.id + "\"}");
    }
    EXPECT_NE(AccountRuntimeProbe::MakeCredentials().id, AccountRuntimeProbe::MakeCredentials().id);
    // A token that belongs to a qa_ account is dropped, so a login left by a former run is not
    // given back as the device's own; with id ann or no id it is kept.
    EXPECT_EQ(AccountRuntimeProbe::PreviousLogin("qa_abc", "T"), "");
    EXPECT_EQ(AccountRuntimeProbe::PreviousLogin("", "T"), "T");
    EXPECT_EQ(AccountRuntimeProbe::PreviousLogin("ann", "T"), "T");
    EXPECT_EQ(AccountRuntimeProbe::PreviousLogin("", ""), "");
}

// The whole script in process against the local service. The time trial leaves after one lap, so the
// local five-lap history that the profile's trial list shows has no row of its own: the test puts one
// there for the fresh account, and every later check runs against the service.
TEST(AccountProbeRun, ElevenChecksAgainstTheLocalService) {
    Testing::LocalService service;
    ASSERT_TRUE(service.Start()) << service.Output();
    engine::testing::TempDir data{"account-probe"};
    // The shared store may still be open on the directory of an earlier test; closing it makes the
    // next use open the new one.
    engine::KeyValueStore::CloseShared();
    {
        engine::KeyValueStore store(data.Path() / engine::KeyValueStore::FileName);
        store.Set(AccountClient::TokenKey, "device-token");
        store.Save();
    }
    engine::App::Init(std::vector<std::string>{"kagiro", "-headless", "-verify-account", "-data-dir",
                                               data.Path().string(), "-service-url", service.Url(),
                                               "-service-ca-file", service.CertFile().string()});
    engine::Log::SetQuiet(true);
    engine::Time::Reset();
    std::vector<std::string> log;
    const int listener =
        engine::Log::AddListener([&](engine::LogLevel, std::string_view line) { log.emplace_back(line); });
    {
        engine::Scene scene;
        RacingGame* game = scene.CreateObject("Game")->AddComponent<RacingGame>();
        const std::filesystem::path report = data.Path() / "account-acceptance" / "account-runtime.txt";
        // Wall-clock limits hold with the machine loaded at three times its cores.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(450);
        bool seeded = false;
        while (!engine::App::IsQuitting() && std::chrono::steady_clock::now() < until) {
            scene.Step(1.0f / 60.0f);
            // Four lines mean that the lap check has reported and the fifth, which reads this
            // history, has not. Testing seeded first spares reading the report in every later
            // frame.
            if (!seeded && ReadLines(report).size() == 4 && game->accounts->LoggedIn()) {
                SingleRaceScores::Save(game->accounts->User->id, "kagiro", 5, 512.25, "验证原名");
                seeded = true;
            }
            // A frame advances the game by 16.7 ms but may take little more than 0.2 ms, so game
            // time can run some 80 times faster than the clock while the service still gets time
            // to answer.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_TRUE(seeded);
        ASSERT_TRUE(engine::App::IsQuitting()) << "the harness did not end";
        EXPECT_EQ(engine::App::ExitCode(), 0);
        const std::vector<std::string> lines = ReadLines(report);
        ASSERT_EQ(lines.size(), 12u) << ReadText(report);
        // rfind from position 0 can match at the start alone, so this is a prefix test.
        for (size_t i = 0; i < 11; ++i) EXPECT_EQ(lines[i].rfind("PASS ", 0), 0u) << lines[i];
        EXPECT_EQ(lines[4], "PASS Valid lap survives abandoning the unfinished two-lap race");
        EXPECT_EQ(lines[10], "PASS Relogin restores custom team");
        const std::string account = ReadText(data.Path() / "account-acceptance" / "test-account.json");
        // The text before the id, {"id":", is 7 characters long, and the id itself is qa_ and 14
        // hex digits, 17 in all.
        EXPECT_EQ(lines[11], "TEST_ACCOUNT=" + account.substr(7, 17));
        EXPECT_EQ(account.find("password"), std::string::npos);
        EXPECT_EQ(engine::KeyValueStore::Shared().Get(AccountClient::TokenKey), "device-token");
        EXPECT_TRUE(AccountRuntimeProbe::Active);
    }
    // The listener writes to the local log by reference, so it has to go before log does. The
    // scene is gone by now, so lines from its teardown were still caught.
    engine::Log::RemoveListener(listener);
    bool passed = false;
    for (const std::string& line : log) passed = passed || line.rfind("ACCOUNT_RUNTIME_PASS ", 0) == 0;
    EXPECT_TRUE(passed);
    // The quit flag, quiet logging, the shared store and Active are process-wide; left as they are
    // they would carry over into later tests.
    engine::App::CancelQuit();
    engine::Log::SetQuiet(false);
    engine::KeyValueStore::CloseShared();
    AccountRuntimeProbe::Active = false;
}

// Runs the game to its end or kills it after the limit; its exit code, -1 when killed.
int RunGame(const std::vector<std::string>& arguments, const std::filesystem::path& logFile, int seconds) {
    std::vector<std::string> args{KAGIRO_GAME_BINARY};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers go into the strings of args, so args must be complete by here; adding to it
    // later could move them. The list ends with a null pointer, as posix_spawn requires.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in the order they were added: descriptor 1 is the log file by now, so 2 follows
    // it there. The other way round, stderr would go to the parent's stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // -2 keeps a failed start apart from a killed game.
    if (spawned != 0) return -2;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            // Waits for the killed child so that it does not stay behind as a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The game process itself against the local service. The profile's trial list is the local five-lap
// history, which one lap of a time trial never fills: the fifth check fails as written, the run ends
// with exit code 1, no pass marker, and the device keeps its previous login.
TEST(AccountProbeProcess, FailedCheckExitsOneAndGivesTheLoginBack) {
    Testing::LocalService service;
    ASSERT_TRUE(service.Start()) << service.Output();
    engine::testing::TempDir data{"account-process"};
    {
        engine::KeyValueStore store(data.Path() / engine::KeyValueStore::FileName);
        store.Set(AccountClient::TokenKey, "T");
        store.Save();
    }
    const std::filesystem::path logFile = data.Path() / "run.log";
    // The game's own limit of 510 s lies below the 600 s of RunGame, so a stuck run can end itself
    // and leave HARNESS_TIMEOUT in the log before it is killed.
    const int code = RunGame({"-headless", "-verify-account", "-data-dir", data.Path().string(), "-service-url",
                              service.Url(), "-service-ca-file", service.CertFile().string(), "-harness-timeout",
                              "510"},
                             logFile, 600);
    const std::string log = ReadText(logFile);
    EXPECT_EQ(code, 1) << log;
    const std::vector<std::string> lines = ReadLines(data.Path() / "account-acceptance" / "account-runtime.txt");
    const std::vector<std::string> expected{
        "PASS Native registers against the real HTTPS API", "PASS Custom Chinese team name and livery saved",
        "PASS Native time trial creates exactly one car", "PASS Vehicle completes a valid ordered checkpoint lap",
        "FAIL Valid lap survives abandoning the unfinished two-lap race"};
    // The whole list is compared, so the run must stop at the first failure: no sixth check and no
    // TEST_ACCOUNT line.
    EXPECT_EQ(lines, expected) << log;
    EXPECT_EQ(log.find("ACCOUNT_RUNTIME_PASS"), std::string::npos);
    EXPECT_EQ(log.find("HARNESS_TIMEOUT"), std::string::npos);
    const std::string account = ReadText(data.Path() / "account-acceptance" / "test-account.json");
    EXPECT_TRUE(std::regex_match(account, std::regex("^\\{\"id\":\"qa_[0-9a-f]{14}\"\\}$"))) << account;
    EXPECT_EQ(engine::KeyValueStore(data.Path() / engine::KeyValueStore::FileName).Get(AccountClient::TokenKey), "T");
}

}  // namespace
}  // namespace KagiroRacing
