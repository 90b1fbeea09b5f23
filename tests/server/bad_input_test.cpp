/*
 * Sends malformed, oversized and misdirected requests to a live service and checks the status and
 * JSON error of the refusals. Most go out as raw bytes over TLS, because an ordinary HTTP client
 * could tidy up or reject such input before sending it. The fixture starts the service and, after
 * each test, checks that it still runs and answers, so a crash fails the test that caused it. The
 * last test sends many valid requests at once instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "engine/net/http.h"
#include "tests/common/local_service.h"
#include "tests/server/raw_tls_client.h"
#include "tests/server/service_client.h"

namespace KagiroRacing::Testing {
namespace {

constexpr const char* Api = "/games/kagiro-racing/api";

class BadInputTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.Start()) << service.Output(); }
    // Runs even when an assertion in the test body has failed, so a dead service is reported
    // beside that failure.
    void TearDown() override {
        // Whatever came before, the service is still up and answering.
        EXPECT_TRUE(service.Running());
        EXPECT_TRUE(client.Get("/session").Ok());
    }
    // The reply comes back as raw text with its headers, which lets callers look for a header as
    // well as pass it to RawStatus and RawBody.
    std::string Exchange(const std::string& bytes) {
        return RawTlsExchange(service.Port(), service.CertFile(), bytes);
    }

    LocalService service;
    ServiceClient client{service};
};

// The defaults are chosen to fail: a missing "ok" reads as true and a missing "error" as empty.
// The ASSERT leaves only this helper, so a caller's loop goes on to its next case.
void ExpectJsonError(const std::string& reply, int status, const std::string& what) {
    EXPECT_EQ(RawStatus(reply), status) << what << "\n" << reply.substr(0, 300);
    std::optional<engine::JsonValue> body = engine::Json::Parse(RawBody(reply));
    ASSERT_TRUE(body && body->is_object()) << what << "\n" << reply.substr(0, 300);
    EXPECT_FALSE(body->value("ok", true)) << what;
    EXPECT_FALSE(body->value("error", std::string()).empty()) << what;
}

TEST_F(BadInputTest, PathTricksAndUnknownPathsGetA4xx) {
    const std::string api = Api;
    struct Case {
        std::string target;
        int status;
    };
    // A target that is not in plain form gets 400, while a well-formed one that names nothing gets
    // 404: "/session/" is 400 but "/sessions" is 404. "apix" shows that the prefix must match a
    // whole path segment, not just its first letters.
    const Case cases[] = {
        {api + "/../api/session", 400},
        {api + "/./session", 400},
        {api + "/%2e%2e/session", 400},
        {api + "%2Fsession", 400},
        {api + "/online%2ftuning", 400},
        {api + "//session", 400},
        {api + "/session/", 400},
        {api + "\\session", 400},
        {"/games/kagiro-racing/api/../../../../etc/passwd", 400},
        {"https://127.0.0.1/games/kagiro-racing/api/session", 400},
        {"*", 400},
        {api + "/sessions", 404},
        {api + "/online/ws", 400},  // the relay takes only WebSocket upgrades there
        {api + "/online/designer/x", 404},
        {api, 404},
        {"/", 404},
        {"/games/kagiro-racing/apix/session", 404},
        {api + "/boards?track=%zz&laps=3", 400},
    };
    for (const Case& c : cases) ExpectJsonError(Exchange(RawRequest("GET", c.target)), c.status, c.target);
}

TEST_F(BadInputTest, MalformedBodiesAndWrongMethodsGetA4xx) {
    const std::string api = Api;
    struct Case {
        const char* method;
        const char* path;
        std::string body;
        int status;
    };
    // The 300 nested arrays are valid JSON, so that case is about depth and not syntax. The body
    // is judged before the session: "/logout" without a token gets 400 for an empty body here, but
    // 401 when the body is "{}".
    const Case cases[] = {
        {"POST", "/login", "not json", 400},
        {"POST", "/login", "", 400},
        {"POST", "/login", R"({"id":"a","password":)", 400},
        {"POST", "/login", "[1,2,3]", 400},
        {"POST", "/login", std::string(300, '[') + std::string(300, ']'), 400},
        {"POST", "/logout", "", 400},
        {"POST", "/register", "{\"id\":\"bad\xff\xfe\",\"password\":\"secret-pass\"}", 400},
        {"POST", "/lap", R"({"race_id":"x","lap":1.5})", 400},
        {"GET", "/login", "", 405},
        {"POST", "/session", "{}", 405},
        {"PUT", "/races", "{}", 405},
        {"DELETE", "/session", "", 405},
        {"GET", "/boards?track=kagiro&laps=three", "", 400},
    };
    for (const Case& c : cases) {
        std::string reply = Exchange(RawRequest(c.method, api + c.path, c.body));
        ExpectJsonError(reply, c.status, std::string(c.method) + " " + c.path + " " + c.body.substr(0, 40));
        // HTTP requires a 405 reply to list the methods the path does take.
        if (c.status == 405) {
            EXPECT_NE(reply.find("Allow: "), std::string::npos) << c.path;
        }
    }
}

TEST_F(BadInputTest, OversizedAndBrokenRequestsGetA4xx) {
    const std::string api = Api;
    // A body over the limit is refused from its length alone, before it is sent.
    ExpectJsonError(Exchange("POST " + api + "/login HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n"),
                    413, "declared length");
    std::string headers = "POST " + api + "/best-run HTTP/1.1\r\nHost: x\r\nContent-Length: 40000000\r\n\r\n";
    ExpectJsonError(Exchange(headers), 413, "declared ghost length");
    // A chunked body is stopped once it passes the limit.
    std::string chunked = "POST " + api + "/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string chunk(64 * 1024, 'x');
    // Chunk sizes are written in hex: 10000 is 65,536, the length of `chunk`. Twenty of them make
    // 1,310,720 bytes with no total declared, so the service has to count as it reads. The closing
    // zero chunk keeps the body well formed, leaving its size as the only reason to refuse it.
    for (int i = 0; i < 20; ++i) chunked += "10000\r\n" + chunk + "\r\n";
    chunked += "0\r\n\r\n";
    ExpectJsonError(Exchange(chunked), 413, "chunked");
    // A real oversized upload through the client the game uses.
    ServiceReply big = client.Post("/controls", std::string(2 * 1024 * 1024, ' '));
    // The refusal may arrive while the client is still sending its 2,097,152 bytes; the client
    // must report the status and not just a broken upload.
    EXPECT_EQ(big.status, 413) << big.error;

    // This target lacks the API prefix and would otherwise be a 404, so 431 shows that the header
    // size is judged before the path.
    ExpectJsonError(
        Exchange("GET /session HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n"), 431,
        "header");
    ExpectJsonError(Exchange("this is not HTTP at all\r\n\r\n"), 400, "garbage");
    // Plain HTTP on the TLS port gets no answer; neither does a connection that sends nothing.
    EXPECT_EQ(RawTcpExchange(service.Port(), RawRequest("GET", api + "/session")).find("HTTP/1.1 200"),
              std::string::npos);
    EXPECT_EQ(RawTlsExchange(service.Port(), service.CertFile(), "", 0.3), "");
}

TEST_F(BadInputTest, ConcurrentConnectionsAreAllAnswered) {
    std::vector<engine::HttpRequestHandle> requests;
    for (int i = 0; i < 24; ++i) {
        std::string body =
            R"({"id":"parallel_)" + std::to_string(i) + R"(","password":"secret-pass","native":true})";
        // Each id is different, so no registration can be refused as a duplicate. All 48 requests
        // are queued before the first Pump.
        requests.push_back(engine::Http::Send("POST", service.ApiUrl() + "/register",
                                              {{"Content-Type", "application/json"}}, body, 30));
        requests.push_back(engine::Http::Send("GET", service.ApiUrl() + "/track-bests", {}, {}, 30));
    }
    // Bounds the wait: a request still unfinished after 60 s ends the loop and then fails the
    // Succeeded check instead of hanging the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto pending = [&] {
        return std::any_of(requests.begin(), requests.end(), [](const auto& r) { return !r->Done(); });
    };
    while (pending() && std::chrono::steady_clock::now() < end) {
        engine::Http::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::set<std::string> tokens;
    for (const auto& request : requests) {
        ASSERT_TRUE(request->Succeeded()) << request->Url() << ": " << request->Error();
        std::optional<engine::JsonValue> body = engine::Json::Parse(request->Text());
        ASSERT_TRUE(body && body->value("ok", false));
        if (body->contains("sessionToken")) tokens.insert(body->value("sessionToken", ""));
    }
    // The set drops duplicates, so two accounts given the same token would leave 23.
    EXPECT_EQ(tokens.size(), 24u);
}

}  // namespace
}  // namespace KagiroRacing::Testing
