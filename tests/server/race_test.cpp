/*
 * Follows races through the service from registration to lap reports and a finish or abandon, then
 * reads the results from /boards and /track-bests. The free functions build request bodies, and
 * the fixture supplies a running service and an account with a team, which registering a race
 * requires. A race is addressed by the id the service answers with, so tests register first and
 * put that id into the later reports. Second accounts are created where ownership matters.
 */
#include <gtest/gtest.h>

#include "tests/common/local_service.h"
#include "tests/server/service_client.h"

namespace KagiroRacing::Testing {
namespace {

using engine::JsonValue;

// Fields are written in the order given, and a name listed twice would keep its last value.
std::string Body(std::initializer_list<std::pair<const char*, JsonValue>> fields) {
    JsonValue body = JsonValue::object();
    for (const auto& [name, value] : fields) body[name] = value;
    return engine::Json::Dump(body);
}

std::string RaceBody(const std::string& id, const char* mode, const char* track, int laps) {
    return Body({{"race_id", id}, {"mode", mode}, {"track", track}, {"laps", laps}});
}

// `elapsed` is the race time at which the lap began, not at which it ended: 0 for lap 1, then the
// sum of the laps before. The checkpoint count is the same for each report.
std::string LapBody(const std::string& id, int lap, double seconds, double elapsed, bool valid) {
    return Body({{"race_id", id}, {"lap", lap}, {"checkpoints", 40}, {"seconds", seconds}, {"elapsed", elapsed},
                 {"valid", valid}});
}

std::string FinishBody(const std::string& id, int rank, double seconds) {
    return Body({{"race_id", id}, {"rank", rank}, {"seconds", seconds}, {"normal", true}});
}

// The mode, track and laps are fixed whatever the race was. The service accepts this body for a
// monza race too, so the id alone has to select the race.
std::string AbandonBody(const std::string& id) {
    return Body({{"race_id", id}, {"mode", ""}, {"track", "kagiro"}, {"laps", 0}});
}

class RaceTest : public ::testing::Test {
protected:
    // The team name given here is the one the board test expects to find after a later rename.
    void SetUp() override {
        ASSERT_TRUE(service.Start()) << service.Output();
        token = client.RegisterWithTeam("driver_a", "验证原名", 4);
        ASSERT_FALSE(token.empty());
    }

    // Registers a race and gives the id the service answered with.
    std::string Register(const std::string& id, const char* mode, const char* track, int laps) {
        ServiceReply reply = client.Post("/races", RaceBody(id, mode, track, laps), token);
        // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
        // cannot be used in a function that returns a string.
        EXPECT_TRUE(reply.Ok()) << reply.text;
        return reply.json.value("race_id", "");
    }

    LocalService service;
    ServiceClient client{service};
    std::string token;
};

TEST_F(RaceTest, CompetitiveRaceReportsReachTheBoardOnceWithFullPrecision) {
    const std::string guid = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
    const std::string id = Register(guid, "competitive", "monza", 3);
    EXPECT_EQ(id, guid);

    // The digits go to the limit of a double, so rounding on the way would show.
    const double laps[] = {81.123456789012345, 80.987654321098765, 82.000000000000125};
    double elapsed = 0;
    for (int lap = 1; lap <= 3; ++lap) {
        ServiceReply reply = client.Post("/lap", LapBody(id, lap, laps[lap - 1], elapsed, true), token);
        EXPECT_TRUE(reply.Ok()) << reply.text;
        // Added after the report is sent, so each report carries the start of its own lap.
        elapsed += laps[lap - 1];
    }
    // A report sent again (its first reply lost) is answered ok and kept once.
    ServiceReply repeatedLap = client.Post("/lap", LapBody(id, 2, laps[1], laps[0], true), token);
    EXPECT_TRUE(repeatedLap.Ok()) << repeatedLap.text;
    EXPECT_TRUE(repeatedLap.json.value("duplicate", false));

    // Not quite the sum of the laps, which is about 244.11111111011. The board must therefore show
    // the reported finish time, not a total of its own.
    const double finish = 244.11111111111113;
    EXPECT_TRUE(client.Post("/finish", FinishBody(id, 2, finish), token).Ok());
    ServiceReply repeatedFinish = client.Post("/finish", FinishBody(id, 2, finish), token);
    EXPECT_TRUE(repeatedFinish.Ok()) << repeatedFinish.text;
    EXPECT_TRUE(repeatedFinish.json.value("duplicate", false));
    EXPECT_TRUE(client.Post("/abandon", AbandonBody(id), token).Ok());  // a late abandon changes nothing

    // The team is renamed after the race: the board keeps the name it raced under.
    ASSERT_TRUE(client.Post("/profile", Body({{"team", "验证新名"}, {"skin", 6}}), token).Ok());

    ServiceReply board = client.Get("/boards?track=monza&laps=3", token);
    ASSERT_TRUE(board.Ok()) << board.text;
    // A single row also shows that the repeated finish did not add a second one and that the late
    // abandon did not remove the first.
    ASSERT_EQ(board.json["races"].size(), 1u) << board.text;
    const JsonValue& row = board.json["races"][0];
    EXPECT_EQ(row.value("team", ""), "验证原名");
    EXPECT_EQ(row.value("track", ""), "monza");
    EXPECT_EQ(row.value("rank", 0), 2);
    EXPECT_EQ(row.value("laps", 0), 3);
    EXPECT_EQ(row.value("seconds", 0.0), finish);  // bit for bit
    // Twenty characters ending in Z fit a UTC time in whole seconds, written YYYY-MM-DDThh:mm:ssZ.
    EXPECT_EQ(row.value("date", "").size(), 20u);
    EXPECT_EQ(row.value("date", "").back(), 'Z');
    EXPECT_EQ(board.json["singles"].size(), 0u);

    // Other filters do not show it; a race after the rename carries the new name.
    EXPECT_EQ(client.Get("/boards?track=monza&laps=5", token).json["races"].size(), 0u);
    EXPECT_EQ(client.Get("/boards?track=spa&laps=3", token).json["races"].size(), 0u);
    const std::string next = Register("9c3f9d1e-0000-4000-8000-000000000001", "competitive", "monza", 3);
    // This race is finished without any lap report, which the service accepts. Its rank is better
    // than the first race's but its time is slower, 250.5 against 244.11, so it belongs second on
    // a board ordered by time.
    EXPECT_TRUE(client.Post("/finish", FinishBody(next, 1, 250.5), token).Ok());
    ServiceReply both = client.Get("/boards?track=monza&laps=3", token);
    ASSERT_EQ(both.json["races"].size(), 2u);
    EXPECT_EQ(both.json["races"][0].value("team", ""), "验证原名");  // fastest first
    EXPECT_EQ(both.json["races"][1].value("team", ""), "验证新名");

    // Another account sees its own board only.
    const std::string other = client.RegisterWithTeam("driver_b", "别人");
    // Same track and laps as the two rows above, so only the account can make the list empty.
    EXPECT_EQ(client.Get("/boards?track=monza&laps=3", other).json["races"].size(), 0u);
}

TEST_F(RaceTest, RegistrationAnswersAnIdAndRefusesBadRaces) {
    // A race id the service cannot take is replaced by one of its own.
    const std::string issued = Register("not a guid!", "time_trial", "spa", 5);
    // 36 characters is the length of a GUID in its hyphenated form.
    EXPECT_EQ(issued.size(), 36u);
    EXPECT_NE(issued, "not a guid!");
    // The same registration sent twice is one race.
    const std::string guid = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    EXPECT_EQ(Register(guid, "competitive", "kagiro", 3), guid);
    ServiceReply twice = client.Post("/races", RaceBody(guid, "competitive", "kagiro", 3), token);
    EXPECT_EQ(twice.json.value("race_id", ""), guid);
    // Another account's id is not taken over.
    const std::string other = client.RegisterWithTeam("driver_c", "丙队");
    // The request succeeds with a fresh id instead of being refused, so a client has to use the id
    // from the reply and not the one it sent.
    ServiceReply taken = client.Post("/races", RaceBody(guid, "competitive", "kagiro", 3), other);
    ASSERT_TRUE(taken.Ok());
    EXPECT_NE(taken.json.value("race_id", ""), guid);

    struct Case {
        std::string body;
        int status;
    };
    // Apart from the last row the race id is empty, and each row has one fault in its mode, track
    // or laps. For laps, 0 and 101 are refused, and so is the number sent as text.
    const Case cases[] = {
        {RaceBody("", "drift", "kagiro", 3), 400},
        {RaceBody("", "", "kagiro", 3), 400},
        {RaceBody("", "competitive", "nurburgring", 3), 400},
        {RaceBody("", "competitive", "kagiro", 0), 400},
        {RaceBody("", "competitive", "kagiro", 101), 400},
        {R"({"race_id":"x","mode":"competitive","track":"kagiro","laps":"3"})", 400},
    };
    for (const Case& c : cases) {
        ServiceReply reply = client.Post("/races", c.body, token);
        EXPECT_EQ(reply.status, c.status) << c.body;
        EXPECT_FALSE(reply.ErrorText().empty()) << c.body;
    }
    // Without a team there is no race to register.
    const std::string teamless = client.Register("no_team_yet");
    // The body is valid, so the refusal comes from the state of the account: 409 rather than 400.
    EXPECT_EQ(client.Post("/races", RaceBody("", "competitive", "kagiro", 3), teamless).status, 409);
}

TEST_F(RaceTest, ReportsAreCheckedAgainstTheirRace) {
    // The two races differ in mode and length. The competitive one has 2 laps, which makes lap 3
    // the first one past its end.
    const std::string trial = Register("11111111-2222-4333-8444-555555555555", "time_trial", "kagiro", 5);
    const std::string race = Register("11111111-2222-4333-8444-666666666666", "competitive", "kagiro", 2);
    const std::string other = client.RegisterWithTeam("driver_d", "丁队");

    struct Case {
        const char* name;
        const char* path;
        std::string body;
        bool foreign;
        int status;
    };
    // The statuses separate the reasons: 404 for an id with no race, 403 for a race of another
    // account, 400 for values out of range and 409 for a report that does not suit the kind of
    // race. `foreign` sends the request with the second account's token.
    const Case cases[] = {
        {"unknown race", "/lap", LapBody("ffffffff-0000-4000-8000-000000000000", 1, 80, 0, true), false, 404},
        {"another account's race", "/lap", LapBody(race, 1, 80, 0, true), true, 403},
        {"lap 0", "/lap", LapBody(race, 0, 80, 0, true), false, 400},
        {"lap past the race", "/lap", LapBody(race, 3, 80, 0, true), false, 400},
        {"no time", "/lap", LapBody(race, 1, 0, 0, true), false, 400},
        {"negative start", "/lap", LapBody(race, 1, 80, -1, true), false, 400},
        {"rank 0", "/finish", FinishBody(race, 0, 160), false, 400},
        {"no finish time", "/finish", FinishBody(race, 1, 0), false, 400},
        {"time trial finish", "/finish", FinishBody(trial, 1, 400), false, 409},
        {"foreign abandon", "/abandon", AbandonBody(trial), true, 403},
        {"unknown abandon", "/abandon", AbandonBody("nope"), false, 404},
    };
    for (const Case& c : cases) {
        ServiceReply reply = client.Post(c.path, c.body, c.foreign ? other : token);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.text;
        EXPECT_FALSE(reply.Ok()) << c.name;
        EXPECT_FALSE(reply.ErrorText().empty()) << c.name;
    }

    // A time trial is closed with an abandon; a second one is answered ok.
    EXPECT_TRUE(client.Post("/abandon", AbandonBody(trial), token).Ok());
    ServiceReply again = client.Post("/abandon", AbandonBody(trial), token);
    EXPECT_TRUE(again.Ok());
    EXPECT_TRUE(again.json.value("duplicate", false));
    // An abandoned competitive race takes no finish.
    EXPECT_TRUE(client.Post("/abandon", AbandonBody(race), token).Ok());
    // The finish itself is well formed, with a valid rank and time. It is refused because the race
    // is already closed, and the board below stays empty.
    EXPECT_EQ(client.Post("/finish", FinishBody(race, 1, 160), token).status, 409);
    EXPECT_EQ(client.Get("/boards?track=kagiro&laps=2", token).json["races"].size(), 0u);
}

TEST_F(RaceTest, TrackBestsHoldOneRowPerCircuitFromValidLaps) {
    // Sent without a token: the records are open to everyone.
    ServiceReply empty = client.Get("/track-bests");
    ASSERT_TRUE(empty.Ok()) << empty.text;
    const char* circuits[] = {"kagiro", "silverstone", "monaco", "monza", "spa", "interlagos"};
    ASSERT_EQ(empty.json["records"].size(), 6u);
    // Circuits come in a fixed order, and one without a record still has a row with 0 seconds. The
    // fallback -1.0 keeps a missing field from passing as that 0.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(empty.json["records"][i].value("track", ""), circuits[i]);
        EXPECT_EQ(empty.json["records"][i].value("seconds", -1.0), 0.0);
    }

    // The starts of the laps add up: 39.9, then 39.9 + 70.25 = 110.15, then 110.15 + 83.5 =
    // 193.65. Laps 1 and 2 are faster but do not count, so the record must be the better of 83.5
    // and 84.75.
    const std::string race = Register("22222222-2222-4333-8444-555555555555", "competitive", "monaco", 4);
    client.Post("/lap", LapBody(race, 1, 39.9, 0, true), token);     // too short to be a record
    client.Post("/lap", LapBody(race, 2, 70.25, 39.9, false), token);  // invalid
    client.Post("/lap", LapBody(race, 3, 83.5, 110.15, true), token);
    client.Post("/lap", LapBody(race, 4, 84.75, 193.65, true), token);
    ServiceReply bests = client.Get("/track-bests");
    ASSERT_EQ(bests.json["records"].size(), 6u);
    EXPECT_EQ(bests.json["records"][2].value("track", ""), "monaco");
    EXPECT_EQ(bests.json["records"][2].value("seconds", 0.0), 83.5);
    // Laps on monaco leave the row of another circuit at 0.
    EXPECT_EQ(bests.json["records"][0].value("seconds", -1.0), 0.0);
}

}  // namespace
}  // namespace KagiroRacing::Testing
