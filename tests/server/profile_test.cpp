/*
 * Drives the profile, controls and registration endpoints of a running service over HTTP and
 * checks the JSON that comes back. The fixture starts a service and registers one account without
 * a team, whose token authorises the profile and controls requests. Accepted changes are read back
 * through /session, so the checks cover what was stored as well as what was answered. The
 * registration cases send no token and look at the status alone.
 */
#include <gtest/gtest.h>

#include "tests/common/local_service.h"
#include "tests/server/service_client.h"

namespace KagiroRacing::Testing {
namespace {

using engine::JsonValue;

// The livery is a JsonValue rather than an int so that a case can send the wrong type, such as the
// text "2".
std::string Profile(const std::string& team, JsonValue skin) {
    JsonValue body = JsonValue::object();
    body["team"] = team;
    body["skin"] = std::move(skin);
    return engine::Json::Dump(body);
}

std::string Repeat(const std::string& unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

class ProfileTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so the tests may rely on a running
    // service and a usable token.
    void SetUp() override {
        ASSERT_TRUE(service.Start()) << service.Output();
        token = client.Register("profile_user");
        ASSERT_FALSE(token.empty());
    }
    // Declared before client, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    LocalService service;
    ServiceClient client{service};
    std::string token;
};

TEST_F(ProfileTest, TeamAndLiveryAreSavedWithinTheNameRules) {
    ServiceReply saved = client.Post("/profile", Profile("验证原名", 4), token);
    ASSERT_TRUE(saved.Ok()) << saved.text;
    // Comparing the whole dump pins the set of fields, their order and their types, so an added
    // field fails here too.
    EXPECT_EQ(engine::Json::Dump(saved.json["user"]),
              R"({"id":"profile_user","team":"验证原名","controls":"","skin":4,"has_team":true,"designer":false})");

    struct Case {
        const char* name;
        std::string team;
        JsonValue skin;
        bool accepted;
    };
    // Names are counted in UTF-16 units: a character outside the BMP takes two, so 24 of them make
    // 48 and pass while 25 make 50 and fail. The row with livery 7 must stay the last accepted
    // one, because the check after the loop expects it.
    const Case cases[] = {
        {"48 units", Repeat("a", 48), 0, true},
        {"24 characters outside the BMP", Repeat("\xF0\x9F\x8F\x8E", 24), 7, true},
        {"49 units", Repeat("a", 49), 0, false},
        {"25 characters outside the BMP", Repeat("\xF0\x9F\x8F\x8E", 25), 0, false},
        {"empty", "", 0, false},
        {"blank", " \xE3\x80\x80 ", 0, false},
        {"angle bracket", "<b>team", 0, false},
        {"line break", "team\nname", 0, false},
        {"livery 8", "team", 8, false},
        {"livery -1", "team", -1, false},
        {"livery as text", "team", "2", false},
    };
    for (const Case& c : cases) {
        ServiceReply reply = client.Post("/profile", Profile(c.team, c.skin), token);
        EXPECT_EQ(reply.Ok(), c.accepted) << c.name << ": " << reply.text;
        if (!c.accepted) {
            EXPECT_EQ(reply.status, 400) << c.name;
        }
    }
    // A refused profile leaves the saved one.
    ServiceReply session = client.Get("/session", token);
    // The fallback -1 differs from 7, so a missing field fails as well.
    EXPECT_EQ(session.json["user"].value("skin", -1), 7);
}

TEST_F(ProfileTest, ControlsAreKeptAsTheyAreSent) {
    // The line break has to survive JSON escaping in both directions and storage unchanged.
    const std::string layout = "steer:0.1,0.8,0.2;throttle:0.9,0.8,0.15\nbrake:0.75,0.8,0.15";
    JsonValue body = JsonValue::object();
    body["controls"] = layout;
    ServiceReply saved = client.Post("/controls", engine::Json::Dump(body), token);
    ASSERT_TRUE(saved.Ok()) << saved.text;
    EXPECT_EQ(saved.json["user"].value("controls", ""), layout);
    EXPECT_FALSE(saved.json["user"].value("has_team", true));  // the layout touches nothing else
    EXPECT_EQ(client.Get("/session", token).json["user"].value("controls", ""), layout);

    // 16 * 1024 + 1 is 16385 characters, one more than 16 KiB.
    body["controls"] = std::string(16 * 1024 + 1, 'x');
    EXPECT_EQ(client.Post("/controls", engine::Json::Dump(body), token).status, 400);
    EXPECT_EQ(client.Post("/controls", R"({"controls":5})", token).status, 400);
}

TEST_F(ProfileTest, AccountIdsAndPasswordsHaveTheirRules) {
    struct Case {
        const char* body;
        int status;
    };
    // Refused ids include one of 2 characters and one of 33 (three runs of ten and "abc"). The
    // last three refusals concern shape: a missing id, a numeric id and an array in place of an
    // object.
    const Case cases[] = {
        {R"({"id":"ab","password":"secret-pass"})", 400},
        {R"({"id":"has space","password":"secret-pass"})", 400},
        {R"({"id":"名字名字","password":"secret-pass"})", 400},
        {R"({"id":"abcdefghijabcdefghijabcdefghijabc","password":"secret-pass"})", 400},
        {R"({"id":"fine_id","password":"short"})", 400},
        {R"({"password":"secret-pass"})", 400},
        {R"({"id":7,"password":"secret-pass"})", 400},
        {R"(["fine_id","secret-pass"])", 400},
        {R"({"id":"qa_0123456789abcd","password":"0123456789abcdef0123456789abcdef!","native":true})", 200},
    };
    for (const Case& c : cases) {
        ServiceReply reply = client.Post("/register", c.body);
        EXPECT_EQ(reply.status, c.status) << c.body << ": " << reply.text;
    }
}

}  // namespace
}  // namespace KagiroRacing::Testing
