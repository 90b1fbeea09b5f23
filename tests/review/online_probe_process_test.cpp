/*
 * Starts real game processes with -verify-online against a local service and judges them by exit
 * code, log markers and the files they write. Each test registers accounts, writes one
 * configuration per player, launches all the processes and only then waits for them, since the
 * players need each other to race. The fixture keeps configurations, data folders, logs and
 * results in one temporary folder. The race tests share Race for the common checks and add those
 * of their scenario; the last two tests launch their processes themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/io/json.h"
#include "tests/common/game_process.h"
#include "tests/common/local_service.h"
#include "tests/common/temp_dir.h"
#include "tests/server/service_client.h"

#ifndef KAGIRO_GAME_BINARY
#error "KAGIRO_GAME_BINARY must name the kagiro executable"
#endif

namespace KagiroRacing {
namespace {

namespace fs = std::filesystem;
using Testing::GameProcess;

constexpr int GameLimit = 840;  // the harness's own real-time limit (three times a quiet run's allowance)
// The limits are nested so that the most informative one strikes first: the harness gives up at
// 840 s, the timeout command kills at 890 s (WallLimit - 10), and the test's own deadline is 900
// s. Keep that order when changing either number.
constexpr int WallLimit = 900;  // then the test kills what is left

// A file that cannot be opened reads as an empty string, so a missing result shows up in the
// caller as a failed parse or an unmatched pattern.
std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Matches line by line, so ^ and $ in a pattern mean the ends of one line even in a longer file.
// The search is not anchored by itself: a pattern without them may match in the middle of a line.
bool HasLine(const std::string& text, const std::string& pattern) {
    std::stringstream lines(text);
    const std::regex re(pattern);
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, re)) return true;
    return false;
}

// Runs the online harness against the local service: configuration files, game processes, logs.
class OnlineProbeProcess : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no game is launched without a
    // service.
    void SetUp() override { ASSERT_TRUE(service.Start()) << service.Output(); }

    // Must come before the launch of the game that logs in with this account. The assertion ends
    // only this helper; the calling test carries on with the failure recorded.
    void Register(const std::string& id, const std::string& password) {
        Testing::ServiceClient client(service);
        ASSERT_FALSE(client.Register(id, password).empty()) << id;
    }

    // The body is written as it stands, without a check, which lets the failure test store broken
    // JSON. The temporary stream closes at the end of its statement, so the file is complete
    // before a game can open it.
    fs::path Config(const std::string& id, const std::string& body) {
        const fs::path file = folder.Path() / (id + ".config.json");
        std::ofstream(file) << body;
        return file;
    }

    // Gives the path only and does not create the out folder. The side files append to the full
    // name, as in probe_host.json.status.
    fs::path Output(const std::string& id) { return folder.Path() / "out" / (id + ".json"); }

    // The game with the harness switch and the extra arguments; under a virtual X server with GL.
    GameProcess Launch(const std::string& name, std::vector<std::string> extra, bool gl = false) {
        // Mesa and the X libraries keep start-up allocations for the life of the process.
        std::vector<std::string> arguments = {"env", "ASAN_OPTIONS=detect_leaks=0", "timeout", "-s", "KILL",
                                              std::to_string(WallLimit - 10)};
        // env, timeout and xvfb-run each run the rest of the line as their command, so xvfb-run
        // has to stand before the game binary. Its -a picks a free display number, which keeps
        // runs side by side from colliding.
        if (gl) {
            arguments.insert(arguments.end(), {"xvfb-run", "-a", "-s", "-screen 0 1920x1080x24"});
        }
        // Every process gets a data folder of its own, named like its log, so games running at the
        // same time do not share stored state.
        arguments.insert(arguments.end(), {KAGIRO_GAME_BINARY, "-data-dir", (folder.Path() / name).string(),
                                           "-service-url", service.Url(), "-service-ca-file",
                                           service.CertFile().string(), "-harness-timeout",
                                           std::to_string(GameLimit), "-verify-online"});
        if (!gl) arguments.push_back("-headless");
        // The extra arguments stay last. The failure test relies on it: its bare -online-config
        // must have nothing after it that could be read as the path.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        GameProcess game;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(game.Start(arguments, folder.Path() / (name + ".log"))) << name;
        return game;
    }

    // Keeps the last 4000 characters of each log, where the end of a run is found: a log of 10000
    // starts at 6000, a shorter one is taken whole. Call it after Wait, so that the exit codes are
    // those of ended processes.
    static std::string Logs(std::vector<GameProcess>& games) {
        std::string all;
        for (GameProcess& g : games) {
            const std::string log = g.Log();
            all += "--- " + g.logFile.string() + " exit " + std::to_string(g.exitCode) + "\n" +
                   log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
        }
        return all;
    }

    // Declared before the service and therefore destroyed after it.
    engine::testing::TempDir folder{"online-probe"};
    Testing::LocalService service;
};

// The shell's command -v exits with 0 only when the program is found. Without it the guest runs
// headless and the screenshot check is left out.
bool XvfbAvailable() { return std::system("command -v xvfb-run > /dev/null 2>&1") == 0; }

// id -> "rank finished retired laps" of a result record.
std::map<std::string, std::string> Classification(const engine::JsonValue& record) {
    // Rows are keyed by id, so two records compare equal whatever the order of their results. A
    // car of rank 1 that retired after 3 laps gives "1 0 1 3", as to_string prints a bool as 0 or
    // 1. Missing fields fall back to zero, false or an empty id.
    std::map<std::string, std::string> rows;
    for (const auto& car : record["results"])
        rows[car.value("id", std::string())] = std::to_string(car.value("rank", 0)) + " " +
                                               std::to_string(car.value("finished", false)) + " " +
                                               std::to_string(car.value("retired", false)) + " " +
                                               std::to_string(car.value("laps", 0));
    return rows;
}

// Host and guest race a scenario; true when both processes ended with 0.
struct TwoPlayerRun {
    // Index 0 is the host and 1 the guest, in both vectors. A fatal failure in Race can leave
    // records shorter than games.
    std::vector<GameProcess> games;
    std::vector<engine::JsonValue> records;
    std::string logs;
};

class OnlineProbeRace : public OnlineProbeProcess {
protected:
    // Fills run instead of returning it, because fatal assertions need a void function. They leave
    // only Race, so callers must test HasFailure before they go on.
    void Race(const std::string& scenario, bool glGuest, TwoPlayerRun& run) {
        Register("probe_host", "host-secret-1");
        Register("probe_guest", "guest-secret-1");
        // Starts with a comma because it is appended to the fields that differ between the
        // players; the closing brace is added after it.
        const std::string common =
            R"(,"hostId":"probe_host","players":2,"scenario":")" + scenario + R"(","track":"kagiro")";
        const fs::path host = Config("probe_host", R"({"id":"probe_host","password":"host-secret-1","output":")" +
                                                       Output("probe_host").string() +
                                                       R"(","friends":["probe_guest"],"role":0)" + common + "}");
        const fs::path guest =
            Config("probe_guest", R"({"id":"probe_guest","password":"guest-secret-1","output":")" +
                                      Output("probe_guest").string() + R"(","role":1)" + common + "}");
        run.games.push_back(Launch("host", {"-online-config", host.string()}));
        run.games.push_back(Launch("guest", {"-online-config", guest.string()}, glGuest));
        // One absolute deadline for both waits: time spent on the host is taken from the guest's
        // share, so the pair cannot take twice the limit.
        const double until = GameProcess::Deadline(WallLimit);
        for (GameProcess& g : run.games) g.Wait(until);
        // Collected before the first assertion, so a failure of one player also shows what the
        // other was doing.
        run.logs = Logs(run.games);
        for (GameProcess& g : run.games) ASSERT_EQ(g.exitCode, 0) << run.logs;
        for (const std::string id : {"probe_host", "probe_guest"}) {
            SCOPED_TRACE(id);
            const fs::path out = Output(id);
            const auto record = engine::Json::Parse(Read(out));
            ASSERT_TRUE(record.has_value()) << Read(out);
            EXPECT_EQ((*record)["id"], id);
            EXPECT_EQ((*record)["passed"], true);
            EXPECT_EQ((*record)["cars"], 2);
            EXPECT_GT((*record)["snapshots"].get<int>(), 0);
            EXPECT_GT((*record)["startAt"].get<double>(), 0.0);
            ASSERT_EQ((*record)["results"].size(), 2u);
            run.records.push_back(*record);
            EXPECT_TRUE(engine::Json::Parse(Read(out.string() + ".metrics.json")).has_value());
            EXPECT_TRUE(HasLine(Read(out.string() + ".status"),
                                "^state=[A-Za-z]+ connected=(True|False) room=[a-z]+ members=[0-9]+ snapshots=[0-9]+ "
                                "time=[0-9.e+-]+ ping=[0-9.e+-]+ transport=.* status=.*$"));
        }
        // Equal race ids and start times show that the two took part in the same race and not in
        // one each.
        EXPECT_EQ(run.records[0]["race"], run.records[1]["race"]);
        EXPECT_EQ(run.records[0]["startAt"], run.records[1]["startAt"]);
        // Both retired after 25 s, and both sides agree on the classification.
        const auto classification = Classification(run.records[0]);
        EXPECT_EQ(Classification(run.records[1]), classification);
        // The piece " 0 1 " is finished = 0 followed by retired = 1: "2 0 1 3" contains it, while
        // a finisher's "1 1 0 3" does not.
        for (const auto& [id, row] : classification)
            EXPECT_NE(row.find(" 0 1 "), std::string::npos) << id << " " << row;
        // Markers in order; the password is never logged.
        for (GameProcess& g : run.games) {
            const std::string log = g.Log();
            const size_t start = log.find("ONLINE_RUNTIME_START id=");
            const size_t pass = log.find("ONLINE_RUNTIME_PASS cars=2 snapshots=");
            // Both markers are checked for presence first, since npos is the largest size_t and a
            // missing pass marker would otherwise satisfy the order check below.
            EXPECT_NE(start, std::string::npos) << run.logs;
            EXPECT_NE(pass, std::string::npos) << run.logs;
            EXPECT_LT(start, pass);
            EXPECT_EQ(log.find("_RUNTIME_FAIL"), std::string::npos) << run.logs;
            EXPECT_EQ(log.find("HARNESS_TIMEOUT"), std::string::npos) << run.logs;
            // The common tail of both passwords, so one search also catches the other player's
            // password in this log.
            EXPECT_EQ(log.find("-secret-1"), std::string::npos) << run.logs;
        }
    }
    std::string Performance(const std::string& id) { return Read(Output(id).string() + ".performance"); }
};

// The latency scenario. The guest draws with software GL and writes the screenshot; the headless host
// notes that it has no picture.
TEST_F(OnlineProbeRace, HostAndGuestRaceAndAgreeOnTheClassification) {
    const bool gl = XvfbAvailable();
    TwoPlayerRun run;
    Race("latency", gl, run);
    if (HasFailure()) return;
    for (const std::string id : {"probe_host", "probe_guest"})
        EXPECT_TRUE(HasLine(Performance(id), "^fps=[0-9.e+-]+ maxFrameMs=[0-9.e+-]+ pingMs=[0-9.e+-]+ "
                                             "maxCorrectionM=[0-9.e+-]+ overlapFrames=0 renderedFrames=0 "
                                             "contactCorrections=[0-9]+$"))
            << Performance(id);
    EXPECT_NE(run.games[0].Log().find("ONLINE_RUNTIME_NO_PICTURE"), std::string::npos);
    EXPECT_FALSE(fs::exists(Output("probe_host").string() + ".png"));
    if (gl) EXPECT_GT(fs::file_size(Output("probe_guest").string() + ".png"), 1000u) << run.logs;
}

// The contact scenario, headless: the host places the three scenes, both count the drawn frames and
// find no overlap of the drawn cars; the contact pictures are noted as skipped.
TEST_F(OnlineProbeRace, ContactScenesKeepTheDrawnCarsApart) {
    TwoPlayerRun run;
    Race("contact", false, run);
    if (HasFailure()) return;
    // At least one rendered frame is required, because an overlap count of zero would mean nothing
    // if no frame had been counted.
    for (const std::string id : {"probe_host", "probe_guest"})
        EXPECT_TRUE(HasLine(Performance(id), " overlapFrames=0 renderedFrames=[1-9][0-9]* ")) << Performance(id);
    for (GameProcess& g : run.games) {
        const std::string log = g.Log();
        // Each process must name all three contact pictures, 0 to 2, in its log.
        for (int n = 0; n < 3; ++n)
            EXPECT_NE(log.find(".contact-" + std::to_string(n) + ".png"), std::string::npos) << log;
    }
}

// Four players on the lifecycle scenario: role 0 drives the lap while the others stop and retire after
// the champion; then roles 1 and 2 race again (2 cars, 2 laps, role 2 hosting) and roles 0 and 3 end
// on the online main page.
TEST_F(OnlineProbeProcess, LifecycleRematchAndReturnToTheOnlineMainPage) {
    // The position in this list is the role number, and games follows the same order.
    const std::vector<std::string> ids = {"life_zero", "life_one", "life_two", "life_three"};
    std::vector<GameProcess> games;
    for (size_t role = 0; role < ids.size(); ++role) {
        Register(ids[role], "life-secret-" + std::to_string(role));
        // The object is left open so that role 0 can still add its friends; the brace is added at
        // the launch.
        std::string body = R"({"id":")" + ids[role] + R"(","password":"life-secret-)" + std::to_string(role) +
                           R"(","hostId":"life_zero","players":4,"scenario":"lifecycle","track":"monaco","role":)" +
                           std::to_string(role) + R"(,"output":")" + Output(ids[role]).string() + "\"";
        if (role == 0) body += R"(,"friends":["life_one","life_two","life_three"])";
        games.push_back(Launch(ids[role], {"-online-config", Config(ids[role], body + "}").string()}));
    }
    const double until = GameProcess::Deadline(WallLimit);
    for (GameProcess& g : games) g.Wait(until);
    const std::string logs = Logs(games);
    for (GameProcess& g : games) ASSERT_EQ(g.exitCode, 0) << logs;

    // Role 0's record stands for the first race, and the rematch must have a different race id.
    const auto first = engine::Json::Parse(Read(Output(ids[0])));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)["cars"], 4);
    std::vector<std::string> secondRaces;
    for (size_t role = 0; role < ids.size(); ++role) {
        SCOPED_TRACE(ids[role]);
        const std::string log = games[role].Log();
        EXPECT_LT(log.find("ONLINE_RUNTIME_PASS cars=4 "), log.find("ONLINE_RUNTIME_REMATCH role=")) << logs;
        const std::string rematch = Read(Output(ids[role]).string() + ".rematch");
        // The players who do not join again leave a plain text line, those who do a JSON record.
        // The continue keeps the former out of the parsing and out of secondRaces.
        if (role == 0 || role == 3) {
            EXPECT_EQ(rematch, "PASS nonjoiner returned to online main\n");
            continue;
        }
        const auto second = engine::Json::Parse(rematch);
        ASSERT_TRUE(second.has_value()) << rematch;
        EXPECT_EQ((*second)["passed"], true);
        EXPECT_EQ((*second)["cars"], 2);
        EXPECT_NE((*second)["race"], (*first)["race"]);
        secondRaces.push_back((*second)["race"].get<std::string>());
    }
    // Exactly roles 1 and 2 add an entry. The size is asserted first because the next line reads
    // both, and equal ids mean they met in one rematch.
    ASSERT_EQ(secondRaces.size(), 2u);
    EXPECT_EQ(secondRaces[0], secondRaces[1]);
}

// Every failure ends the run without the pass marker: 2 without a configuration (nothing written),
// 1 for a configuration that cannot be read and for a refused login (the failure line in the output).
TEST_F(OnlineProbeProcess, FailuresExitWithoutThePassMarker) {
    // The account exists, so the refused login in the case "wrong" comes from the password and not
    // from an unknown user.
    Register("probe_user", "right-password");
    const fs::path wrong = Config("wrong", R"({"id":"probe_user","password":"not-the-password","hostId":"x","output":")" +
                                               Output("wrong").string() + R"("})");
    // Cut off after the colon, so it is not valid JSON. The next one is valid, but gives players
    // as text where the other configurations have a number.
    const fs::path broken = Config("broken", R"({"id":"probe_user","output":)");
    const fs::path typed = Config("typed", R"({"id":"probe_user","output":"o","players":"two"})");
    struct Case {
        std::string name;
        std::vector<std::string> extra;
        int exitCode;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"none", {}, 2, "ONLINE_RUNTIME_NO_CONFIG"},
        {"last", {"-online-config"}, 2, "ONLINE_RUNTIME_NO_CONFIG"},
        {"missing", {"-online-config", (folder.Path() / "absent.json").string()}, 1, "ONLINE_RUNTIME_FAIL configuration"},
        {"broken", {"-online-config", broken.string()}, 1, "ONLINE_RUNTIME_FAIL configuration"},
        {"typed", {"-online-config", typed.string()}, 1, "ONLINE_RUNTIME_FAIL configuration"},
        {"wrong", {"-online-config", wrong.string()}, 1, "ONLINE_RUNTIME_FAIL authentication"},
    };
    std::vector<GameProcess> games;
    // The cases do not depend on each other, so all run at once under one deadline; games[i]
    // belongs to cases[i].
    for (const Case& c : cases) games.push_back(Launch(c.name, c.extra));
    const double until = GameProcess::Deadline(WallLimit);
    for (GameProcess& g : games) g.Wait(until);
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string log = games[i].Log();
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(games[i].exitCode, cases[i].exitCode) << log;
        EXPECT_NE(log.find(cases[i].logged), std::string::npos) << log;
        EXPECT_EQ(log.find("ONLINE_RUNTIME_PASS"), std::string::npos) << log;
        EXPECT_EQ(log.find("right-password"), std::string::npos);
        EXPECT_EQ(log.find("not-the-password"), std::string::npos);
    }
    EXPECT_EQ(Read(Output("wrong")), "FAIL authentication state=Menu");
    // Nothing but the refused login's files was written.
    std::vector<std::string> written;
    // The folder exists only if some run wrote into it, and iterating over a missing one would
    // throw.
    if (fs::exists(folder.Path() / "out"))
        for (const auto& entry : fs::directory_iterator(folder.Path() / "out"))
            written.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"wrong.json", "wrong.json.status"}));
}

}  // namespace
}  // namespace KagiroRacing
