/*
 * Uploads ghosts to a live service and checks what it keeps from them. An accepted upload can have
 * two effects: it may become the account's ghost for that circuit, read back from "/ghost5", and
 * it may add a five-lap total, read from "/single-races" and "/boards". A refused one must have
 * neither. The tests start from a valid TestGhost, whose owner has to be the account that the
 * fixture registers.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/common/local_service.h"
#include "tests/server/service_client.h"

namespace KagiroRacing::Testing {
namespace {

using engine::JsonValue;

class GhostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start()) << service.Output();
        token = client.RegisterWithTeam("ghost_owner", "幽灵车队", 1);
        // An empty token means that registration failed; stopping here keeps the test body from
        // running without a session.
        ASSERT_FALSE(token.empty());
    }
    LocalService service;
    ServiceClient client{service};
    std::string token;
};

TEST_F(GhostTest, TheFastestGhostIsKeptAndReturned) {
    ServiceReply none = client.Get("/ghost5?track=spa", token);
    ASSERT_TRUE(none.Ok()) << none.text;
    EXPECT_FALSE(none.json.contains("ghost"));

    // A typical five-lap run: about 10k poses, over a megabyte of JSON.
    const JsonValue slow = TestGhost("ghost_owner", "spa", 6641);  // 415 s
    // The first pose is at time 0, so 6641 poses span 6640 steps of 0.0625 s, which is 415 s.
    ServiceReply first = client.Post("/best-run", GhostUploadBody("spa", slow), token);
    ASSERT_TRUE(first.Ok()) << first.text.substr(0, 200);
    EXPECT_EQ(engine::Json::Dump(first.json["ghost"]), engine::Json::Dump(slow));
    ServiceReply fetched = client.Get("/ghost5?track=spa", token);
    ASSERT_TRUE(fetched.Ok());
    EXPECT_EQ(engine::Json::Dump(fetched.json["ghost"]), engine::Json::Dump(slow));

    // A faster one replaces it; a slower one is answered with the kept ghost.
    const JsonValue fast = TestGhost("ghost_owner", "spa", 6598, 412.3125000001);  // 412.3125 s as a float
    ServiceReply faster = client.Post("/best-run", GhostUploadBody("spa", fast), token);
    ASSERT_TRUE(faster.Ok());
    // Two values are at work: the ghost's duration is 412.3125, while its record time is
    // 412.3125000001. The ghost returns the first and the totals below must return the second, not
    // rounded to a float.
    EXPECT_EQ(faster.json["ghost"].value("duration", 0.0), 412.3125);
    ServiceReply slower = client.Post("/best-run", GhostUploadBody("spa", slow), token);
    ASSERT_TRUE(slower.Ok());
    EXPECT_EQ(engine::Json::Dump(slower.json["ghost"]), engine::Json::Dump(fast));
    EXPECT_EQ(client.Get("/ghost5?track=spa", token).json["ghost"].value("duration", 0.0), 412.3125);

    // Each valid run is a five-lap total, at the record time and under the team it showed.
    ServiceReply totals = client.Get("/single-races?track=spa", token);
    ASSERT_TRUE(totals.Ok()) << totals.text;
    // Three uploads leave two rows: the slow ghost was sent twice, and the repeat adds no second
    // 415 s total.
    ASSERT_EQ(totals.json["singles"].size(), 2u) << totals.text;
    // Rows come fastest first, not in upload order, as the slow run was sent before this one.
    EXPECT_EQ(totals.json["singles"][0].value("seconds", 0.0), 412.3125000001);
    EXPECT_EQ(totals.json["singles"][1].value("seconds", 0.0), 415.0);
    for (const JsonValue& row : totals.json["singles"]) {
        EXPECT_EQ(row.value("laps", 0), 5);
        EXPECT_EQ(row.value("track", ""), "spa");
        // This is not the team the account registered with, which is 幽灵车队.
        EXPECT_EQ(row.value("team", ""), "验证原名");
    }
    // Asking for three laps still returns both five-lap totals, so `laps` does not filter
    // "singles"; the circuit does, as the next line shows.
    EXPECT_EQ(client.Get("/boards?track=spa&laps=3", token).json["singles"].size(), 2u);
    EXPECT_EQ(client.Get("/single-races?track=monza", token).json["singles"].size(), 0u);

    // Ghosts belong to their account.
    const std::string other = client.RegisterWithTeam("ghost_other", "别队");
    EXPECT_FALSE(client.Get("/ghost5?track=spa", other).json.contains("ghost"));
}

TEST_F(GhostTest, TheLargestGhostIsAccepted) {
    const JsonValue largest = TestGhost("ghost_owner", "kagiro", 180002);
    ServiceReply reply = client.Post("/best-run", GhostUploadBody("kagiro", largest), token);
    ASSERT_TRUE(reply.Ok()) << reply.status << " " << reply.text.substr(0, 200);
    // All the poses must come back, so the limits on body size and on the number of values have to
    // leave room for a ghost this long.
    EXPECT_EQ(reply.json["ghost"]["poses"].size(), 180002u);
}

TEST_F(GhostTest, GhostsTheGameWouldRefuseAreRefused) {
    // `spoil` breaks one thing in a valid ghost, and `track` is the circuit named by the upload
    // around it. The "moon" case sets both alike, so it is refused as unknown and not as a
    // mismatch.
    struct Case {
        const char* name;
        std::function<void(JsonValue&)> spoil;
        const char* track = "monza";
    };
    // Several cases sit just past a limit: equal pose times count as not increasing, 0.02 s is
    // over the 0.01 s allowed at the end, and 1e39 fits a double but not a float, whose largest
    // value is about 3.4e38.
    const Case cases[] = {
        {"another owner", [](JsonValue& g) { g["owner"] = "someone_else"; }},
        {"another circuit", [](JsonValue& g) { g["track"] = "spa"; }},
        {"unknown circuit", [](JsonValue& g) { g["track"] = "moon"; }, "moon"},
        {"version 1", [](JsonValue& g) { g["version"] = 1; }},
        {"zero duration", [](JsonValue& g) { g["duration"] = 0; }},
        {"one pose", [](JsonValue& g) { g["poses"] = JsonValue::array({g["poses"][0]}); }},
        {"no poses", [](JsonValue& g) { g.erase("poses"); }},
        {"late first pose", [](JsonValue& g) { g["poses"][0]["t"] = 0.01; }},
        {"times not increasing", [](JsonValue& g) { g["poses"][5]["t"] = g["poses"][4]["t"]; }},
        {"last pose far from the duration",
         [](JsonValue& g) { g["duration"] = g["duration"].get<double>() + 0.02; }},
        {"a pose beyond float range", [](JsonValue& g) { g["poses"][3]["position"]["x"] = 1e39; }},
        {"a text where a number goes", [](JsonValue& g) { g["poses"][3]["yaw"] = "north"; }},
        {"team as text", [](JsonValue& g) { g["team"] = "4"; }},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so that one case's damage cannot cause the next one's refusal.
        JsonValue ghost = TestGhost("ghost_owner", "monza", 200);
        c.spoil(ghost);
        ServiceReply reply = client.Post("/best-run", GhostUploadBody(c.track, ghost), token);
        EXPECT_EQ(reply.status, 400) << c.name << ": " << reply.text;
        EXPECT_FALSE(reply.ErrorText().empty()) << c.name;
    }
    // After all the refusals there must be neither a ghost nor a total, so a bad upload is turned
    // away before anything is stored.
    EXPECT_FALSE(client.Get("/ghost5?track=monza", token).json.contains("ghost"));
    EXPECT_EQ(client.Get("/single-races?track=monza", token).json["singles"].size(), 0u);
    // The last pose may sit up to 0.01 s from the duration.
    JsonValue close = TestGhost("ghost_owner", "monza", 200);
    // 0.0078125 is 1/128, which binary floating point holds exactly, so the gap stays under 0.01
    // without depending on rounding.
    close["duration"] = close["duration"].get<double>() + 0.0078125;
    EXPECT_TRUE(client.Post("/best-run", GhostUploadBody("monza", close), token).Ok());
}

}  // namespace
}  // namespace KagiroRacing::Testing
