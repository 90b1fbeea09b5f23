/*
 * Runs the account client's web requests against a fake web and checks what reaches the caller. A
 * test sets web.responder to decide the answer, starts Request as a routine and steps frames until
 * it has ended. It then compares the replies handed to the callback and the requests recorded in
 * web.sent. The last test leaves the fake web aside and pins the JSON text of the request and
 * reply records.
 */
#include "engine/random/random.h"
#include "tests/services/account_fixture.h"

namespace KagiroRacing::Testing {
namespace {

// A started client with nobody logged in; a test that needs the Authorization header calls LogIn
// itself.
class WebRequest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        Start();
        // Cleared after Start, because a request sent while starting would shift the counts and
        // indexes the tests check.
        web.sent.clear();
    }
    // Runs one request to its end; the replies handed to done.
    std::vector<ApiReply> Run(const std::string& path, std::optional<std::string> json, int frames = 30) {
        // Shared with the callback, which lives on inside the routine if the request has not ended
        // after the given frames; a reference to a local would dangle then. The caller gets a
        // copy, so a reply that comes later is not in it.
        auto replies = std::make_shared<std::vector<ApiReply>>();
        client->StartRoutine(client->Request(path, std::move(json), [replies](const ApiReply& r) { replies->push_back(r); }));
        Frames(frames);
        return *replies;
    }
};

// A body that cannot be read as a reply object gives Unreachable, whatever the status. A readable
// refusal keeps its own error text, and SaveFailed stands in when that text is absent or empty.
TEST_F(WebRequest, TransportResultsMapToOneReply) {
    const std::string unreachable(AccountClient::Unreachable);
    const std::string failed(AccountClient::SaveFailed);
    struct Case {
        const char* name;
        FakeWeb::Reply reply;
        bool ok;
        std::string error;
        std::string raceId;
    };
    // The status overrules the body: 500 with ok true still ends as not ok, with SaveFailed since
    // the body has no text. With 500 and the error "X", the "X" is kept.
    const std::vector<Case> cases = {
        {"unreached", FakeWeb::Down(), false, unreachable, ""},
        {"timed out with a partial body", FakeWeb::Reply{0, R"({"ok":tr)", false, 0.0}, false, unreachable, ""},
        {"empty body", FakeWeb::Reply{200, "", true, 0.0}, false, unreachable, ""},
        {"not json", FakeWeb::Reply{200, "not json", true, 0.0}, false, unreachable, ""},
        {"json null", FakeWeb::Reply{200, "null", true, 0.0}, false, unreachable, ""},
        {"a json array", FakeWeb::Reply{200, "[1,2]", true, 0.0}, false, unreachable, ""},
        {"wrong type", FakeWeb::Reply{200, R"({"ok":"yes"})", true, 0.0}, false, unreachable, ""},
        {"error status with ok", FakeWeb::Reply{500, R"({"ok":true})", true, 0.0}, false, failed, ""},
        {"error status with a text", FakeWeb::Reply{500, R"({"ok":false,"error":"X"})", true, 0.0}, false, "X", ""},
        {"not ok without a text", FakeWeb::Reply{200, R"({"ok":false})", true, 0.0}, false, failed, ""},
        {"not ok with an empty text", FakeWeb::Reply{200, R"({"ok":false,"error":""})", true, 0.0}, false, failed, ""},
        {"ok", FakeWeb::Reply{200, R"({"ok":true,"race_id":"r"})", true, 0.0}, true, "", "r"},
        {"ok with unknown keys", FakeWeb::Reply{200, R"({"zz":1,"race_id":"r","ok":true})", true, 0.0}, true, "", "r"},
    };
    for (const Case& c : cases) {
        web.responder = [&](const FakeWeb::Sent&) { return c.reply; };
        const std::vector<ApiReply> replies = Run("/races", std::string("{}"));
        ASSERT_EQ(replies.size(), 1u) << c.name;
        EXPECT_EQ(replies[0].ok, c.ok) << c.name;
        EXPECT_EQ(replies[0].error, c.error) << c.name;
        EXPECT_EQ(replies[0].race_id, c.raceId) << c.name;
    }
}

// The request stays open while the answer is delayed: one request is sent, and waiting neither
// repeats it nor reports early.
TEST_F(WebRequest, AReplyArrivingLateIsStillOneReply) {
    web.responder = [](const FakeWeb::Sent&) {
        FakeWeb::Reply r = FakeWeb::Ok();
        r.delaySeconds = 3.0;
        return r;
    };
    auto replies = std::make_shared<int>(0);
    client->StartRoutine(client->Request("/session", std::nullopt, [replies](const ApiReply&) { ++*replies; }));
    // Twenty steps of 0.1 s make about 2 s, short of the 3 s delay; the next twenty bring it to
    // about 4 s, well past it, so rounding in the steps does not matter.
    for (int i = 0; i < 20; ++i) Step(0.1f);
    EXPECT_EQ(*replies, 0);
    for (int i = 0; i < 20; ++i) Step(0.1f);
    EXPECT_EQ(*replies, 1);
    ASSERT_EQ(web.sent.size(), 1u);
    EXPECT_EQ(web.sent[0].timeout, AccountClient::RequestSeconds);
}

// Seeded mutations of a full reply: whatever arrives, exactly one reply, and only a readable ok body
// says ok.
TEST_F(WebRequest, MutatedRepliesNeverBreakTheReader) {
    ApiReply full;
    full.ok = true;
    full.race_id = "r";
    full.user = {"ann", "验证原名", "layout", 3, true, false};
    full.races = {{"验证原名", "spa", "2024-05-01T12:30:00Z", 1, 3, 0, 250.5}};
    full.ghost.poses.resize(4);
    const std::string text = engine::Json::ToJson(full);
    // The fixed seed gives the same 300 bodies on each run, so a failure can be repeated; the body
    // is printed with it.
    engine::Random random(17);
    const char bytes[] = {'{', '}', '[', ']', '"', ':', ',', '0', '-', 'e', '\\', 'n', '\xff', '\0'};
    std::string body;
    // Captures body by reference, so this one responder serves the current round's text.
    web.responder = [&](const FakeWeb::Sent&) { return FakeWeb::Reply{200, body}; };
    for (int round = 0; round < 300; ++round) {
        body = text;
        const int edits = random.Range(1, 6);
        for (int e = 0; e < edits; ++e) {
            // The size serves as the upper bound here and for bytes below, so both rely on Range
            // leaving its upper bound out. The few erasures of a round take far less than the full
            // text, so body does not become empty.
            const int at = random.Range(0, static_cast<int>(body.size()));
            switch (random.Range(0, 3)) {
                case 0: body[at] = bytes[random.Range(0, static_cast<int>(sizeof bytes))]; break;
                case 1: body.erase(at, random.Range(1, 20)); break;
                // Inserts one to three copies of one of the first seven bytes, the JSON
                // punctuation, which upsets the nesting more often than a random letter would.
                default: body.insert(at, std::string(random.Range(1, 4), bytes[random.Range(0, 7)])); break;
            }
        }
        // The answer has no delay, so four frames are enough, and they keep 300 rounds short.
        const std::vector<ApiReply> replies = Run("/races", std::string("{}"), 4);
        ASSERT_EQ(replies.size(), 1u) << body;
        ApiReply direct;
        // Reading the same body directly gives the expected result. A mutation may leave valid
        // JSON, for instance by changing a letter inside a name, and then the client must still
        // say ok.
        const bool readable = engine::Json::TryFromJson(body, direct);
        EXPECT_EQ(replies[0].ok, readable && direct.ok) << body;
        if (!replies[0].ok) {
            EXPECT_FALSE(replies[0].error.empty()) << body;
        }
    }
}

// The optional body picks the method: none gives a GET without Content-Type and X-Kagiro-Client, a
// body gives a POST with both. The token adds Authorization to either kind.
TEST_F(WebRequest, HeadersFollowTheBodyAndTheToken) {
    web.responder = [](const FakeWeb::Sent&) { return FakeWeb::Ok(); };
    Run("/boards?track=kagiro&laps=3", std::nullopt);
    ASSERT_EQ(web.sent.size(), 1u);
    const FakeWeb::Sent& get = web.sent[0];
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.url, AccountClient::ApiUrl() + "/boards?track=kagiro&laps=3");
    EXPECT_FALSE(get.Header("Authorization"));
    EXPECT_FALSE(get.Header("Content-Type"));
    EXPECT_FALSE(get.Header("X-Kagiro-Client"));

    // Logging in sends requests of its own, so the log is cleared before the two that are checked.
    LogIn("ann");
    web.sent.clear();
    Run("/profile", std::string(R"({"team":"t","skin":1})"));
    Run("/session", std::nullopt);
    ASSERT_EQ(web.sent.size(), 2u);
    const FakeWeb::Sent& post = web.sent[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.body, R"({"team":"t","skin":1})");
    EXPECT_EQ(post.Header("Content-Type"), "application/json");
    EXPECT_EQ(post.Header("X-Kagiro-Client"), "1");
    EXPECT_EQ(post.Header("Authorization"), "Bearer tok-ann");
    EXPECT_EQ(web.sent[1].Header("Authorization"), "Bearer tok-ann");
    EXPECT_FALSE(web.sent[1].Header("Content-Type"));

    web.sent.clear();
    client->Logout();
    Frames(10);
    ASSERT_EQ(web.sent.size(), 1u);
    EXPECT_EQ(web.sent[0].method, "POST");
    EXPECT_EQ(web.sent[0].Path(), "/logout");
    EXPECT_EQ(web.sent[0].body, "{}");
}

// Replies to the ghost, best-run and single-races paths are held back during countdown, racing and
// finishing, and handed over once the state is finished, menu or paused. The session and lap paths
// are not held.
TEST_F(WebRequest, GhostAndTotalsRepliesWaitForTheRaceToEnd) {
    web.responder = [](const FakeWeb::Sent&) { return FakeWeb::Ok(); };
    struct Case {
        const char* path;
        RaceState during;
        RaceState after;
        bool held;
    };
    const Case cases[] = {
        {"/ghost5?track=monza", RaceState::Countdown, RaceState::Finished, true},
        {"/ghost5?track=monza", RaceState::Racing, RaceState::Menu, true},
        {"/best-run", RaceState::Finishing, RaceState::Paused, true},
        {"/single-races?track=spa", RaceState::Racing, RaceState::Finished, true},
        {"/session", RaceState::Racing, RaceState::Racing, false},
        {"/lap", RaceState::Countdown, RaceState::Countdown, false},
        {"/ghost5?track=monza", RaceState::Menu, RaceState::Menu, false},
    };
    for (const Case& c : cases) {
        session.state = c.during;
        auto replies = std::make_shared<int>(0);
        client->StartRoutine(client->Request(c.path, std::nullopt, [replies](const ApiReply&) { ++*replies; }));
        // The unheld cases show that twenty frames are enough for a reply, so a count of zero
        // means it was held and not merely slow.
        Frames(20);
        EXPECT_EQ(*replies, c.held ? 0 : 1) << c.path;
        session.state = c.after;
        // A held reply must now arrive; for the unheld cases the count must stay at one, so
        // nothing is delivered twice.
        Frames(3);
        EXPECT_EQ(*replies, 1) << c.path;
    }
}

// Compares whole strings, so key order, number format and initial values all count. Whole doubles
// keep a decimal (0.0), 250.123456789012 keeps its digits, and the Chinese name is written
// unescaped.
TEST_F(WebRequest, RecordsWriteTheirKeysInOrder) {
    struct Case {
        std::string written;
        const char* expected;
    };
    const Case cases[] = {
        {engine::Json::ToJson(RaceRequest{}), R"({"race_id":"","mode":"","track":"kagiro","laps":0})"},
        {engine::Json::ToJson(AuthRequest{"ann", "pw"}), R"({"id":"ann","password":"pw","native":true})"},
        {engine::Json::ToJson(ProfileRequest{"验证原名", 4}), R"({"team":"验证原名","skin":4})"},
        {engine::Json::ToJson(ControlRequest{"L"}), R"({"controls":"L"})"},
        {engine::Json::ToJson(LapRequest{"r", 2, 40, 81.25, 163.5, true}),
         R"({"race_id":"r","lap":2,"checkpoints":40,"seconds":81.25,"elapsed":163.5,"valid":true})"},
        {engine::Json::ToJson(FinishRequest{"r", 3, 250.123456789012}),
         R"({"race_id":"r","rank":3,"seconds":250.123456789012,"normal":true})"},
        {engine::Json::ToJson(AccountUser{}),
         R"({"id":"","team":"","controls":"","skin":0,"has_team":false,"designer":false})"},
        {engine::Json::ToJson(ScoreRow{}),
         R"({"team":"","track":"","date":"","rank":0,"laps":0,"lap":0,"seconds":0.0})"},
        {engine::Json::ToJson(ScoreOutbox{{{"a", "/lap", "{}"}}}),
         R"({"items":[{"account":"a","path":"/lap","json":"{}"}]})"},
        {engine::Json::ToJson(GhostPose{1.5f, 90.0f, {1.0f, 2.0f, 3.0f}}),
         R"({"t":1.5,"yaw":90.0,"position":{"x":1.0,"y":2.0,"z":3.0}})"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.written, c.expected);

    const std::string reply = engine::Json::ToJson(ApiReply{});
    const char* keys[] = {"ghost", "ok", "saved", "duplicate", "error", "race_id",
                          "sessionToken", "user", "trials", "races", "singles"};
    size_t at = 0;
    // Each search starts where the previous key was found, which proves the order while allowing
    // nested objects in between.
    for (const char* key : keys) {
        const size_t found = reply.find("\"" + std::string(key) + "\":", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    const std::string ghost = engine::Json::ToJson(GhostLap{});
    // rfind with position 0 can match only at the very start, so this is a prefix test; a mismatch
    // gives npos.
    EXPECT_EQ(ghost.rfind(R"({"version":2,"team":0,"track":"","owner":"","duration":0.0,"recordSeconds":0.0,)"
                          R"("liveryName":"","bodyColor":"","accentColor":"","poses":[]})",
                          0),
              0u)
        << ghost;

    // Keys the reply leaves out keep their initial values.
    ApiReply read;
    // The user object is partly filled too: id is read while skin stays 0, and the absent ghost
    // keeps version 2.
    ASSERT_TRUE(engine::Json::TryFromJson(R"({"ok":true,"user":{"id":"ann"}})", read));
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.race_id, "");
    EXPECT_EQ(read.user.id, "ann");
    EXPECT_EQ(read.user.skin, 0);
    EXPECT_FALSE(read.user.has_team);
    EXPECT_EQ(read.ghost.version, 2);
    EXPECT_TRUE(read.singles.empty());
}

}  // namespace
}  // namespace KagiroRacing::Testing
