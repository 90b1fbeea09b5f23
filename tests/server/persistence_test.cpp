/*
 * Checks what the service still knows once its process has ended. The tests drive a real service
 * over HTTPS and, where a restart matters, end it with Kill or Stop, start it again on the same
 * state file and ask for the earlier changes, either by reading them or by sending a report again
 * and looking for its duplicate flag. Tests that prepare a state file write it before the first
 * Start. Tokens from before a restart are used after it, so sessions have to last as well.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/net/http.h"
#include "server/service_crypto.h"
#include "server/service_records.h"
#include "tests/common/local_service.h"
#include "tests/server/service_client.h"

namespace KagiroRacing::Testing {
namespace {

// Everything answered ok is on disk: a kill -9 right after loses none of it.
TEST(PersistenceTest, AnsweredChangesSurviveAKill) {
    LocalService service;
    ASSERT_TRUE(service.Start()) << service.Output();
    ServiceClient client(service);
    const std::string token = client.RegisterWithTeam("persist_me", "持久车队", 5);
    ASSERT_FALSE(token.empty());
    ASSERT_TRUE(client.Post("/controls", R"({"controls":"layout-v1"})", token).Ok());

    const std::string race = "0b5e0b5e-0000-4000-8000-00000000abcd";
    ASSERT_TRUE(
        client
            .Post("/races",
                  R"({"race_id":")" + race + R"(","mode":"competitive","track":"interlagos","laps":1})",
                  token)
            .Ok());
    // A float, or a text with six decimals, would bring these seconds back as exactly 71, so the
    // equality checks below need the whole double to be stored.
    ASSERT_TRUE(
        client
            .Post("/lap",
                  R"({"race_id":")" + race +
                      R"(","lap":1,"checkpoints":40,"seconds":71.0000000000001,"elapsed":0,"valid":true})",
                  token)
            .Ok());
    ASSERT_TRUE(
        client
            .Post("/finish",
                  R"({"race_id":")" + race + R"(","rank":3,"seconds":71.0000000000001,"normal":true})", token)
            .Ok());
    // At 16 poses a second, the 3299 gaps make about 206.2 s. That is above the 200 s of five 40 s
    // laps, which is why /single-races must list one row later.
    const engine::JsonValue ghost = TestGhost("persist_me", "monaco", 3300);  // 206 s: also a total
    ASSERT_TRUE(client.Post("/best-run", GhostUploadBody("monaco", ghost), token).Ok());
    // The kill comes right after the last reply, so nothing can rest on work done at an orderly
    // stop.
    service.Kill();
    ASSERT_TRUE(service.Start()) << service.Output();

    ServiceReply kept = client.Get("/ghost5?track=monaco", token);
    ASSERT_TRUE(kept.Ok()) << kept.text.substr(0, 200);
    EXPECT_EQ(engine::Json::Dump(kept.json["ghost"]), engine::Json::Dump(ghost));
    EXPECT_EQ(client.Get("/single-races?track=monaco", token).json["singles"].size(), 1u);
    ServiceReply session = client.Get("/session", token);
    ASSERT_TRUE(session.Ok()) << session.text;
    EXPECT_EQ(session.json["user"].value("team", ""), "持久车队");
    EXPECT_EQ(session.json["user"].value("controls", ""), "layout-v1");
    ServiceReply board = client.Get("/boards?track=interlagos&laps=1", token);
    ASSERT_EQ(board.json["races"].size(), 1u) << board.text;
    EXPECT_EQ(board.json["races"][0].value("seconds", 0.0), 71.0000000000001);
    EXPECT_EQ(board.json["races"][0].value("rank", 0), 3);
    ServiceReply bests = client.Get("/track-bests");
    // Entry 5 is read as interlagos, the one track with a finished race here, so the test relies
    // on the order of this list.
    EXPECT_EQ(bests.json["records"][5].value("seconds", 0.0), 71.0000000000001);
    // A report the restarted service already holds is still answered ok.
    ServiceReply resent = client.Post(
        "/finish", R"({"race_id":")" + race + R"(","rank":3,"seconds":71.0000000000001,"normal":true})",
        token);
    EXPECT_TRUE(resent.Ok()) << resent.text;
    EXPECT_TRUE(resent.json.value("duplicate", false));
    // The password still logs in.
    EXPECT_TRUE(client.Post("/login", R"({"id":"persist_me","password":"secret-pass","native":true})").Ok());
}

// Kills the service while a stream of reports is being answered: every report it answered ok is
// there afterwards, and the rest can be sent again.
TEST(PersistenceTest, KillDuringReportsLosesNothingAnswered) {
    LocalService service;
    ASSERT_TRUE(service.Start()) << service.Output();
    ServiceClient client(service);
    const std::string token = client.RegisterWithTeam("stream_me", "连发车队");
    const std::string race = "5eed5eed-0000-4000-8000-000000000001";
    ASSERT_TRUE(client
                    .Post("/races",
                          R"({"race_id":")" + race + R"(","mode":"competitive","track":"spa","laps":60})",
                          token)
                    .Ok());
    std::vector<engine::HttpRequestHandle> sent;
    for (int lap = 1; lap <= 60; ++lap) {
        std::string body = R"({"race_id":")" + race + R"(","lap":)" + std::to_string(lap) +
                           R"(,"checkpoints":40,"seconds":)" + std::to_string(100 + lap) +
                           R"(,"elapsed":0,"valid":true})";
        sent.push_back(engine::Http::Send(
            "POST", service.ApiUrl() + "/lap",
            {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}}, body, 10));
    }
    // Let some of them through, then kill.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    while (std::chrono::steady_clock::now() < until) engine::Http::Pump();
    // How many laps got through by now varies from run to run, so the check below works for any
    // number of them.
    service.Kill();
    // Requests cut off by the kill must settle before the restart: the port stays the same, so one
    // still pending could reach the new process and count as answered before the kill.
    while (std::any_of(sent.begin(), sent.end(), [](const auto& r) { return !r->Done(); }))
        engine::Http::Pump();
    ASSERT_TRUE(service.Start()) << service.Output();

    // Each lap answered ok before the kill is kept: sent again it is a duplicate.
    int answered = 0;
    for (int lap = 1; lap <= 60; ++lap) {
        const bool before = sent[lap - 1]->Succeeded();
        answered += before;
        std::string body = R"({"race_id":")" + race + R"(","lap":)" + std::to_string(lap) +
                           R"(,"checkpoints":40,"seconds":)" + std::to_string(100 + lap) +
                           R"(,"elapsed":0,"valid":true})";
        // A lap without an answer may have been saved and its reply lost, so it can come back as
        // new or as a duplicate. Only the answered laps must be duplicates.
        ServiceReply again = client.Post("/lap", body, token);
        ASSERT_TRUE(again.Ok()) << again.text;
        if (before) {
            EXPECT_TRUE(again.json.value("duplicate", false)) << "lap " << lap;
        }
    }
    // The count is recorded, not checked, because it depends on timing and may be zero.
    RecordProperty("answered_before_kill", answered);
}

// A change that cannot be saved is not answered ok; sent again once saving works, it is saved
// and answered ok.
TEST(PersistenceTest, AChangeThatCannotBeSavedIsNotAnsweredOk) {
    LocalService service;
    ASSERT_TRUE(service.Start()) << service.Output();
    ServiceClient client(service);
    const std::string token = client.RegisterWithTeam("unsaved", "未存车队");
    const std::string race = "dead0000-0000-4000-8000-000000000001";
    ASSERT_TRUE(client
                    .Post("/races",
                          R"({"race_id":")" + race + R"(","mode":"competitive","track":"spa","laps":2})",
                          token)
                    .Ok());
    // The same report is sent three times: refused with 500, then saved, then recognised as a
    // duplicate after the kill.
    const std::string lap =
        R"({"race_id":")" + race + R"(","lap":1,"checkpoints":40,"seconds":105.5,"elapsed":0,"valid":true})";

    // A file size limit of one byte makes every write of the service fail, as a full disk does.
    rlimit kept{};
    // Only the soft limit drops. The hard one is unlimited, so the old soft limit can be put back
    // without privileges.
    const rlimit tiny{1, RLIM_INFINITY};
    // The limit is set on the service's process, not on the test's. A write past it raises
    // SIGXFSZ, which by default ends a process, so the service has to survive that signal to
    // answer 500.
    ASSERT_EQ(::prlimit(service.Pid(), RLIMIT_FSIZE, &tiny, &kept), 0);
    ServiceReply refused = client.Post("/lap", lap, token);
    EXPECT_EQ(refused.status, 500);
    // The message says that saving is unavailable for now and asks to try again later.
    EXPECT_EQ(refused.ErrorText(), "服务暂时无法保存，请稍后重试");
    // Reads go on meanwhile.
    EXPECT_TRUE(client.Get("/session", token).Ok());

    ASSERT_EQ(::prlimit(service.Pid(), RLIMIT_FSIZE, &kept, nullptr), 0);
    ServiceReply resent = client.Post("/lap", lap, token);
    EXPECT_TRUE(resent.Ok()) << resent.text;
    service.Kill();
    ASSERT_TRUE(service.Start()) << service.Output();
    ServiceReply afterKill = client.Post("/lap", lap, token);
    EXPECT_TRUE(afterKill.Ok()) << afterKill.text;
    EXPECT_TRUE(afterKill.json.value("duplicate", false));
}


std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A state file of the earlier JSON form is imported once: what it holds is served, its text stays
// beside the database that took its place, and later starts open that database.
TEST(PersistenceTest, AJsonStateFileIsImportedOnce) {
    using namespace Service;
    LocalService service;
    StateFile file;
    StoredAccount account;
    // The login in the check below spells this json_racer, so the imported id must be found
    // whatever its case.
    account.id = "Json_Racer";
    account.team = "旧车队";
    account.controls = "old-layout";
    account.skin = 4;
    account.has_team = true;
    account.password = ServiceCrypto::HashPassword("old-password", 1000);
    const std::string token = ServiceCrypto::NewToken();
    // Only digests are stored; the plain token stays in this test. It is the second of two, so an
    // import that kept just the first would lose the session.
    account.tokens = {ServiceCrypto::TokenDigest(ServiceCrypto::NewToken()), ServiceCrypto::TokenDigest(token)};
    account.singles = {ScoreRow{"旧车队", "monaco", "2026-01-02T03:04:05Z", 0, 5, 0, 301.25}};
    account.created = "2026-01-01T00:00:00Z";
    file.accounts.push_back(account);
    StoredRace race;
    race.race_id = "01d00000-0000-4000-8000-000000000001";
    race.owner = account.id;
    race.mode = "competitive";
    race.track = "interlagos";
    race.laps = 1;
    race.team = account.team;
    race.state = "finished";
    race.created = account.created;
    race.reports = {LapReport{1, 71.5, 0, true}};
    race.rank = 2;
    race.seconds = 71.5;
    race.normal = true;
    race.finished = account.created;
    file.races.push_back(race);
    const engine::JsonValue ghost = TestGhost(account.id, "monaco", 300);
    file.ghosts.push_back(StoredGhost{account.id, engine::Json::FromJson<GhostLap>(engine::Json::Dump(ghost))});
    const std::string text = engine::Json::ToJson(file);
    // The unnamed stream closes at the end of the statement, so the whole text is in the file
    // before Start.
    std::ofstream(service.StateFile(), std::ios::binary) << text;

    ASSERT_TRUE(service.Start()) << service.Output();
    ServiceClient client(service);
    // Runs after the import and again after the restart, so both starts must serve the same state.
    // A failed ASSERT leaves only the lambda, and the test goes on after it.
    auto check = [&] {
        ServiceReply session = client.Get("/session", token);
        ASSERT_TRUE(session.Ok()) << session.text;
        EXPECT_EQ(session.json["user"].value("team", ""), "旧车队");
        EXPECT_EQ(session.json["user"].value("controls", ""), "old-layout");
        ServiceReply board = client.Get("/boards?track=interlagos&laps=1", token);
        ASSERT_EQ(board.json["races"].size(), 1u) << board.text;
        EXPECT_EQ(board.json["races"][0].value("rank", 0), 2);
        ServiceReply singles = client.Get("/single-races?track=monaco", token);
        ASSERT_EQ(singles.json["singles"].size(), 1u) << singles.text;
        EXPECT_EQ(singles.json["singles"][0].value("seconds", 0.0), 301.25);
        EXPECT_EQ(engine::Json::Dump(client.Get("/ghost5?track=monaco", token).json["ghost"]), engine::Json::Dump(ghost));
        EXPECT_EQ(client.Get("/track-bests").json["records"][5].value("seconds", 0.0), 71.5);
        EXPECT_TRUE(client.Post("/login", R"({"id":"json_racer","password":"old-password","native":true})").Ok());
    };
    check();
    // An SQLite database begins with these 15 characters and a zero byte, so this shows that the
    // database now stands at the JSON file's own path.
    EXPECT_EQ(ReadAll(service.StateFile()).substr(0, 15), "SQLite format 3");
    std::filesystem::path kept = service.StateFile();
    kept += ".imported";
    EXPECT_EQ(ReadAll(kept), text);

    // Restarted, it opens the database and imports nothing again.
    service.Stop();
    ASSERT_TRUE(service.Start()) << service.Output();
    check();
    std::filesystem::path again = service.StateFile();
    again += ".imported-2";
    // The name .imported is taken after the first import, so a second import is looked for under
    // this next name.
    EXPECT_FALSE(std::filesystem::exists(again));
}

// An empty state file holds no state yet: the service starts on it and keeps what it is told.
TEST(PersistenceTest, AnEmptyStateFileIsANewState) {
    LocalService service;
    std::ofstream(service.StateFile(), std::ios::binary).flush();
    // Without the file, the test would only cover a start with no state file at all.
    ASSERT_TRUE(std::filesystem::exists(service.StateFile()));
    ASSERT_TRUE(service.Start()) << service.Output();
    ServiceClient client(service);
    const std::string token = client.RegisterWithTeam("empty_file", "空档车队");
    ASSERT_FALSE(token.empty());
    service.Stop();
    ASSERT_TRUE(service.Start()) << service.Output();
    EXPECT_EQ(client.Get("/session", token).json["user"].value("team", ""), "空档车队");
}

// One account's 20,000 races and a log left beside the JSON file by an earlier database of that
// name: the import keeps every race and reads nothing of the stale log.
TEST(PersistenceTest, ALargeImportKeepsEveryRaceAndNoStaleLog) {
    using namespace Service;
    LocalService service;
    StateFile file;
    StoredAccount account;
    account.id = "many_imported";
    account.team = "旧车队";
    account.has_team = true;
    account.password = ServiceCrypto::HashPassword("old-password", 1000);
    const std::string token = ServiceCrypto::NewToken();
    account.tokens = {ServiceCrypto::TokenDigest(token)};
    file.accounts.push_back(account);
    constexpr int Races = 20000;
    for (int i = 0; i < Races; ++i) {
        StoredRace race;
        char id[40];
        // The number is padded to the last 12 digits: 0 gives 000000000000 and 19999 gives
        // 000000019999. With the 24 characters before it that makes 36 plus the closing zero,
        // which fits the 40.
        std::snprintf(id, sizeof id, "0a000000-0000-4000-8000-%012d", i);
        race.race_id = id;
        race.owner = account.id;
        race.mode = "competitive";
        race.track = "spa";
        race.laps = 1;
        race.team = account.team;
        race.state = i == Races - 1 ? "open" : "finished";
        race.created = "2026-01-01T00:00:00Z";
        race.rank = 1;
        // Times rise by a millisecond from 100 s, so race 0 is the fastest and must lead the board
        // with exactly 100.0.
        race.seconds = 100 + i * 0.001;
        race.normal = true;
        file.races.push_back(race);
    }
    std::ofstream(service.StateFile(), std::ios::binary) << engine::Json::ToJson(file);
    // The log of another database, its pages never copied in.
    const std::filesystem::path other = service.Folder() / "other.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    // With automatic checkpoints off, the new table and its row stay in the -wal file. Replaying
    // that log over the imported state would bring in the stale row.
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           " CREATE TABLE accounts(key TEXT); INSERT INTO accounts VALUES('stale');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::filesystem::path wal = service.StateFile();
    // SQLite looks for a database's log under the database's own name plus -wal, so this is where
    // it would find one when opening the state file.
    wal += "-wal";
    std::filesystem::path otherWal = other;
    otherWal += "-wal";
    // The copy must come before the close, because the last connection to close checkpoints the
    // log and deletes it.
    std::filesystem::copy_file(otherWal, wal);
    sqlite3_close(db);

    ASSERT_TRUE(service.Start()) << service.Output();
    ServiceClient client(service);
    ServiceReply board = client.Get("/boards?track=spa&laps=1", token);
    ASSERT_TRUE(board.Ok()) << board.text.substr(0, 200);
    // The board returns 50 of the 19,999 finished races, so it cannot show that all were kept. The
    // two requests below look at both ends of the import instead.
    EXPECT_EQ(board.json["races"].size(), 50u);
    EXPECT_EQ(board.json["races"][0].value("seconds", 0.0), 100.0);
    // The newest race, imported last, is still open; the oldest is there too.
    char last[40];
    std::snprintf(last, sizeof last, "0a000000-0000-4000-8000-%012d", Races - 1);
    EXPECT_TRUE(client.Post("/abandon", std::string(R"({"race_id":")") + last + R"("})", token).Ok());
    // Race 0 was imported as finished, so a finish sent for it must be recognised as a duplicate.
    ServiceReply first = client.Post("/finish", R"({"race_id":"0a000000-0000-4000-8000-000000000000","rank":1,"seconds":100,"normal":true})", token);
    EXPECT_TRUE(first.Ok() && first.json.value("duplicate", false)) << first.text;
}

}  // namespace
}  // namespace KagiroRacing::Testing
