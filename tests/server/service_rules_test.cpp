// The service's own rules where two entries tie or an account holds many: the order of a board on equal
// times, the sessions an account keeps and what a ghost of equal time does to the stored one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "server/service_crypto.h"
#include "server/service_records.h"
#include "server/service_state.h"
#include "tests/common/local_service.h"
#include "tests/server/service_client.h"

namespace KagiroRacing::Testing {
namespace {

using engine::JsonValue;

std::string Body(std::initializer_list<std::pair<const char*, JsonValue>> fields) {
    JsonValue body = JsonValue::object();
    for (const auto& [name, value] : fields) body[name] = value;
    return engine::Json::Dump(body);
}

// Races that finish in equal times stand on the board in the order they were run, after faster ones.
TEST(ServiceRulesTest, EqualTimesOnABoardStandInTheOrderTheyWereRun) {
    LocalService service;
    ASSERT_TRUE(service.Start()) << service.Output();
    ServiceClient client(service);
    const std::string token = client.RegisterWithTeam("tie_driver", "同分车队");
    ASSERT_FALSE(token.empty());
    // The rank tells the races apart.
    const struct {
        const char* id;
        int rank;
        double seconds;
    } races[] = {
        {"00000000-0000-4000-8000-000000000001", 4, 250.5},
        {"00000000-0000-4000-8000-000000000002", 1, 250.5},
        {"00000000-0000-4000-8000-000000000003", 2, 249.0},
        {"00000000-0000-4000-8000-000000000004", 3, 250.5},
    };
    for (const auto& race : races) {
        ServiceReply registered = client.Post(
            "/races", Body({{"race_id", race.id}, {"mode", "competitive"}, {"track", "spa"}, {"laps", 2}}), token);
        ASSERT_TRUE(registered.Ok()) << registered.text;
        ServiceReply finished = client.Post(
            "/finish", Body({{"race_id", race.id}, {"rank", race.rank}, {"seconds", race.seconds}, {"normal", true}}),
            token);
        ASSERT_TRUE(finished.Ok()) << finished.text;
    }
    ServiceReply board = client.Get("/boards?track=spa&laps=2", token);
    ASSERT_TRUE(board.Ok()) << board.text;
    std::vector<int> ranks;
    for (const JsonValue& row : board.json["races"]) ranks.push_back(row.value("rank", 0));
    EXPECT_EQ(ranks, (std::vector<int>{2, 4, 1, 3}));
}

// An account keeps its newest sessions: with one more than the limit the oldest is refused and every other
// works, and another account's sessions are untouched. The older sessions come from an imported state file
// (logins are limited per id); the newest two are real logins.
TEST(ServiceRulesTest, AnAccountKeepsItsNewestSessions) {
    using namespace Service;
    constexpr int Kept = ServiceState::MaxTokensPerAccount;
    LocalService service;
    StateFile file;
    std::vector<std::string> other;
    std::vector<std::string> older;
    for (const char* id : {"Other_Racer", "Many_Sessions"}) {
        StoredAccount account;
        account.id = id;
        account.password = ServiceCrypto::HashPassword("many-password", 1000);
        account.created = "2026-01-01T00:00:00Z";
        std::vector<std::string>& tokens = account.id == "Other_Racer" ? other : older;
        for (int i = 0; i < (account.id == "Other_Racer" ? 2 : Kept - 1); ++i) {
            tokens.push_back(ServiceCrypto::NewToken());
            account.tokens.push_back(ServiceCrypto::TokenDigest(tokens.back()));
        }
        file.accounts.push_back(account);
    }
    std::ofstream(service.StateFile(), std::ios::binary) << engine::Json::ToJson(file);
    ASSERT_TRUE(service.Start()) << service.Output();
    ServiceClient client(service);
    for (const std::string& token : older) ASSERT_TRUE(client.Get("/session", token).Ok());

    std::vector<std::string> logins;
    for (int i = 0; i < 2; ++i) {
        ServiceReply login = client.Post("/login", R"({"id":"many_sessions","password":"many-password","native":true})");
        ASSERT_TRUE(login.Ok()) << login.text;
        logins.push_back(login.json.value("sessionToken", ""));
    }
    EXPECT_EQ(client.Get("/session", older[0]).status, 401);
    for (std::size_t i = 1; i < older.size(); ++i) EXPECT_TRUE(client.Get("/session", older[i]).Ok()) << i;
    for (const std::string& token : logins) EXPECT_TRUE(client.Get("/session", token).Ok());
    for (const std::string& token : other) EXPECT_TRUE(client.Get("/session", token).Ok());
}

// A ghost as fast as the stored one leaves the stored ghost and its five-lap total as they were; the reply
// carries the stored ghost.
TEST(ServiceRulesTest, AGhostOfEqualTimeKeepsTheStoredOne) {
    LocalService service;
    ASSERT_TRUE(service.Start()) << service.Output();
    ServiceClient client(service);
    const std::string token = client.RegisterWithTeam("equal_owner", "先到车队");
    ASSERT_FALSE(token.empty());
    JsonValue first = TestGhost("equal_owner", "monza", 4801);
    first["liveryName"] = "先到车队";
    JsonValue second = TestGhost("equal_owner", "monza", 4801);
    second["liveryName"] = "后到车队";
    second["bodyColor"] = "#102030";
    ASSERT_EQ(first.value("duration", 0.0), second.value("duration", 0.0));

    ServiceReply stored = client.Post("/best-run", GhostUploadBody("monza", first), token);
    ASSERT_TRUE(stored.Ok()) << stored.text.substr(0, 200);
    EXPECT_TRUE(stored.json.value("saved", false));
    ServiceReply equal = client.Post("/best-run", GhostUploadBody("monza", second), token);
    ASSERT_TRUE(equal.Ok()) << equal.text.substr(0, 200);
    EXPECT_FALSE(equal.json.value("saved", true));
    EXPECT_EQ(engine::Json::Dump(equal.json["ghost"]), engine::Json::Dump(first));
    EXPECT_EQ(engine::Json::Dump(client.Get("/ghost5?track=monza", token).json["ghost"]), engine::Json::Dump(first));
    ServiceReply totals = client.Get("/single-races?track=monza", token);
    ASSERT_EQ(totals.json["singles"].size(), 1u) << totals.text;
    EXPECT_EQ(totals.json["singles"][0].value("team", ""), "先到车队");
}

}  // namespace
}  // namespace KagiroRacing::Testing
