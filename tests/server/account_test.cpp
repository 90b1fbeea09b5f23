/*
 * Drives the account endpoints of a real service, following an account from registration through a
 * second login to logout, and then trying tokens that must not work. The fixture starts a new
 * service for each test, so ids and sessions never carry over. Within a test the order matters:
 * the token one reply returns authorises later calls, and logging out changes what that same token
 * gets.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/common/local_service.h"
#include "tests/server/service_client.h"

namespace KagiroRacing::Testing {
namespace {

std::string Auth(std::string_view id, std::string_view password) {
    engine::JsonValue body = engine::JsonValue::object();
    body["id"] = std::string(id);
    body["password"] = std::string(password);
    body["native"] = true;
    return engine::Json::Dump(body);
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so an absent
// write-ahead log does not stop the test.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.Start()) << service.Output(); }
    // Must stay above `client`, which is built from it: members are initialised in the order of
    // declaration and destroyed in reverse.
    LocalService service;
    ServiceClient client{service};
};

TEST_F(AccountTest, RegisterLoginSessionAndLogout) {
    // Having no token is no error here: the reply is a success without a user. A token that has
    // ended gets 401 from the same path, as checked after the logout.
    ServiceReply anonymous = client.Get("/session");
    EXPECT_TRUE(anonymous.Ok()) << anonymous.text;
    EXPECT_FALSE(anonymous.json.contains("user"));

    ServiceReply registered = client.Post("/register", Auth("Racer_01", "first-pass"));
    ASSERT_TRUE(registered.Ok()) << registered.text;
    EXPECT_EQ(registered.contentType, "application/json; charset=utf-8");
    const std::string token = registered.json.value("sessionToken", "");
    EXPECT_EQ(token.size(), 64u);
    // Comparing the whole text pins the field order too, so an added, dropped or moved field
    // fails.
    EXPECT_EQ(engine::Json::Dump(registered.json["user"]),
              R"({"id":"Racer_01","team":"","controls":"","skin":0,"has_team":false,"designer":false})");

    ServiceReply session = client.Get("/session", token);
    ASSERT_TRUE(session.Ok()) << session.text;
    EXPECT_EQ(session.json["user"].value("id", ""), "Racer_01");

    // Ids are one account whatever their letter case; the reply carries the id as registered.
    ServiceReply again = client.Post("/register", Auth("racer_01", "other-pass"));
    EXPECT_EQ(again.status, 409);
    EXPECT_FALSE(again.ErrorText().empty());

    ServiceReply wrong = client.Post("/login", Auth("Racer_01", "wrong-pass"));
    EXPECT_EQ(wrong.status, 401);
    // A wrong password and an unknown id must give the same text, so that the reply does not tell
    // which ids exist.
    EXPECT_EQ(wrong.ErrorText(), "账号或密码错误");
    EXPECT_EQ(client.Post("/login", Auth("nobody", "first-pass")).ErrorText(), "账号或密码错误");

    ServiceReply login = client.Post("/login", Auth("RACER_01", "first-pass"));
    ASSERT_TRUE(login.Ok()) << login.text;
    const std::string second = login.json.value("sessionToken", "");
    EXPECT_NE(second, token);
    EXPECT_EQ(login.json["user"].value("id", ""), "Racer_01");

    // Logging out ends that session only.
    ServiceReply logout = client.Post("/logout", "{}", token);
    EXPECT_TRUE(logout.Ok()) << logout.text;
    EXPECT_EQ(client.Get("/session", token).status, 401);
    EXPECT_EQ(client.Post("/logout", "{}", token).status, 401);
    EXPECT_TRUE(client.Get("/session", second).Ok());

    // Neither the password nor a token is kept or printed as it stands.
    const std::string state =
        ReadFile(service.StateFile()) + ReadFile(service.StateFile().string() + "-wal");
    const std::string output = service.Output();
    // The write-ahead log is searched along with the state file because recent writes may so far
    // be only in the log.
    for (const std::string& secret : {std::string("first-pass"), token, second}) {
        EXPECT_EQ(state.find(secret), std::string::npos) << secret;
        EXPECT_EQ(output.find(secret), std::string::npos) << secret;
    }
}

TEST_F(AccountTest, UnusableTokensAreRefused) {
    const std::string token = client.Register("token_owner");
    ASSERT_FALSE(token.empty());
    struct Case {
        const char* authorization;
        const char* error;
    };
    // An unknown token of the right length, another scheme and a scheme without a token all get
    // one answer. It differs from the text for a request with no header at all, checked further
    // down.
    const Case cases[] = {
        {"Bearer 0000000000000000000000000000000000000000000000000000000000000000", "登录已失效，请重新登录"},
        {"Basic dXNlcjpwYXNz", "登录已失效，请重新登录"},
        {"Bearer", "登录已失效，请重新登录"},
    };
    for (const Case& c : cases) {
        ServiceReply reply = client.Exchange("GET", "/session", {}, {{"Authorization", c.authorization}});
        EXPECT_EQ(reply.status, 401) << c.authorization;
        EXPECT_EQ(reply.ErrorText(), c.error) << c.authorization;
    }
    // Endpoints that need an account refuse a request without a token.
    for (const char* path :
         {"/boards?track=kagiro&laps=3", "/single-races?track=kagiro", "/ghost5?track=kagiro"}) {
        ServiceReply reply = client.Get(path);
        EXPECT_EQ(reply.status, 401) << path;
        EXPECT_EQ(reply.ErrorText(), "请先登录") << path;
    }
    // The body is well formed, so the missing token is what gets refused.
    EXPECT_EQ(client.Post("/profile", R"({"team":"A","skin":1})").status, 401);
    EXPECT_EQ(client.Post("/logout", "{}").status, 401);
}

}  // namespace
}  // namespace KagiroRacing::Testing
