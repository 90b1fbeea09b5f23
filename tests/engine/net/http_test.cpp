/*
 * Checks the HTTP client end to end against local servers that run on their own threads in the
 * test process. A request starts with Http::Send, moves on as the test thread calls Http::Pump,
 * and ends with a reply or an error text on its handle. PumpUntilDone drives it in most tests; the
 * last one leaves the pumping to a scene's frames while a routine waits. The server's record of
 * its last request shows what really went over the wire. The extra CA file and the reply limit are
 * shared settings, so the fixture sets and restores them around each test.
 */
#include "engine/net/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "engine/core/scene.h"
#include "engine/net/tls_trust.h"
#include "tests/engine/net/test_certificates.h"
#include "tests/engine/net/test_data_dir.h"
#include "tests/engine/net/test_servers.h"

namespace engine {
namespace {

using test::ServerTls;
using test::TestHttpServer;

// Pumps until the request is done; the bound only keeps a broken build from hanging the run.
bool PumpUntilDone(const HttpRequestHandle& request, double boundSeconds = 15) {
    // A steady clock keeps the bound right even if the system time is changed during the run.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(boundSeconds);
    // Done is asked first, so a request that failed inside Send returns here without a single
    // pump.
    while (!request->Done() && std::chrono::steady_clock::now() < end) {
        Http::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asks once more, so a request that finished in the last pump before the bound still counts as
    // done.
    return request->Done();
}

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseTestDataDir();
        // The test CA is made at run time and no system store knows it; without this the https
        // servers would be refused.
        TlsTrust::SetExtraCaFile(test::Certificates().caFile.string());
    }
    void TearDown() override {
        // An empty path takes the test CA away again, and the reply limit goes back to its
        // default, so later tests do not inherit either.
        TlsTrust::SetExtraCaFile({});
        Http::SetMaxReplyBytes(Http::DefaultMaxReplyBytes);
    }
};

TEST_F(HttpTest, JsonPostWithHeadersRoundTrips) {
    TestHttpServer server;
    // Non-ASCII text and a long decimal show that the body travels byte for byte, with no
    // re-encoding or rounding.
    const std::string body = R"({"team":"验证原名","seconds":83.123456789012})";
    auto request = Http::Send("POST", server.Url(false) + "/echo",
                              {{"Content-Type", "application/json"},
                               {"X-Kagiro-Client", "1"},
                               {"Authorization", "Bearer token-123"}},
                              body, 20);
    ASSERT_TRUE(PumpUntilDone(request));
    EXPECT_TRUE(request->Succeeded()) << request->Error();
    EXPECT_EQ(request->Status(), 200);
    EXPECT_EQ(request->Text(), body);
    // The two lookups use other letter case than the server sent (it sets X-Echo-Method), so reply
    // header names must match without regard to case.
    EXPECT_EQ(request->ReplyHeader("content-type"), "application/json");
    EXPECT_EQ(request->ReplyHeader("X-ECHO-METHOD"), "POST");

    test::RecordedRequest seen = server.LastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/echo");
    EXPECT_EQ(seen.body, body);
    // The server stores header names in lower case, so the lookups here must be lower case too.
    EXPECT_EQ(seen.headers["content-type"], "application/json");
    EXPECT_EQ(seen.headers["x-kagiro-client"], "1");
    EXPECT_EQ(seen.headers["authorization"], "Bearer token-123");
    // The client must not ask for a 100-continue step before it sends the body.
    EXPECT_EQ(seen.headers.count("expect"), 0u);
}

TEST_F(HttpTest, BodiesOfSeveralMegabytesRoundTrip) {
    TestHttpServer server;
    std::string body = "{\"poses\":[";
    while (body.size() < 3 * 1024 * 1024) body += "[1.25,-3.5,0.125,90.0],";
    body += "[0,0,0,0]]}";
    auto request =
        Http::Send("POST", server.Url(false) + "/echo", {{"Content-Type", "application/json"}}, body, 20);
    ASSERT_TRUE(PumpUntilDone(request));
    EXPECT_TRUE(request->Succeeded()) << request->Error();
    EXPECT_EQ(request->Body().size(), body.size());
    // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both strings, each over
    // 3 MB.
    EXPECT_TRUE(request->Text() == body);
}

TEST_F(HttpTest, OnlyTheCallersHeadersAreAdded) {
    TestHttpServer server;
    auto request = Http::Send("POST", server.Url(false) + "/echo", {}, "{}", 5);
    ASSERT_TRUE(PumpUntilDone(request));
    EXPECT_TRUE(request->Succeeded()) << request->Error();
    test::RecordedRequest seen = server.LastRequest();
    EXPECT_EQ(seen.body, "{}");
    // A POST with a body but no headers from the caller must not gain a default Content-Type.
    EXPECT_EQ(seen.headers.count("content-type"), 0u);
    EXPECT_EQ(seen.headers.count("authorization"), 0u);
}

// Passes a body to a GET on purpose: the server must see an empty one, and the query string must
// arrive as part of the target.
TEST_F(HttpTest, GetSendsNoBodyAndPlainHttpWorks) {
    TestHttpServer server(ServerTls::None);
    auto request =
        Http::Send("GET", server.Url(false) + "/echo?x=1", {{"Cache-Control", "no-cache"}}, "ignored", 5);
    ASSERT_TRUE(PumpUntilDone(request));
    EXPECT_TRUE(request->Succeeded()) << request->Error();
    test::RecordedRequest seen = server.LastRequest();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/echo?x=1");
    EXPECT_EQ(seen.body, "");
    EXPECT_EQ(seen.headers["cache-control"], "no-cache");
    EXPECT_EQ(seen.headers.count("content-type"), 0u);
}

// A status outside the success range makes Succeeded false, yet Status and Text still give what
// the server sent. The redirect counts as such a failure: 302 is reported as it is.
TEST_F(HttpTest, NonSuccessStatusesFailButKeepTheReply) {
    TestHttpServer server;
    struct Case {
        const char* path;
        long status;
        const char* body;
    };
    for (const Case& c : {Case{"/status?code=500", 500, "{\"ok\":true}"},
                          Case{"/status?code=404", 404, "{\"ok\":true}"}, Case{"/redirect", 302, ""}}) {
        auto request = Http::Send("GET", server.Url(false) + c.path, {}, {}, 5);
        ASSERT_TRUE(PumpUntilDone(request)) << c.path;
        EXPECT_FALSE(request->Succeeded()) << c.path;
        EXPECT_EQ(request->Status(), c.status) << c.path;
        EXPECT_EQ(request->Error(), "HTTP status " + std::to_string(c.status)) << c.path;
        EXPECT_EQ(request->Text(), c.body) << c.path;
    }
    EXPECT_EQ(server.LastRequest().target, "/redirect");  // the redirect was not followed
}

TEST_F(HttpTest, TimeOutEndsAsAnError) {
    TestHttpServer server;  // "/slow" answers after 3 s
    // Connect first, so that the short limit below falls on the wait for the reply.
    ASSERT_TRUE(PumpUntilDone(Http::Send("GET", server.Url(false) + "/echo", {}, {}, 20)));
    // The limit of 0.3 s is a tenth of the server's delay, so the time-out comes long before the
    // reply.
    auto request = Http::Send("GET", server.Url(false) + "/slow", {}, {}, 0.3);
    ASSERT_TRUE(PumpUntilDone(request));
    EXPECT_FALSE(request->Succeeded());
    // Status 0 means that no HTTP reply arrived, which tells a transport failure from an HTTP
    // error status.
    EXPECT_EQ(request->Status(), 0);
    EXPECT_NE(request->Error().find("timed out"), std::string::npos) << request->Error();
    EXPECT_TRUE(request->Body().empty());
}

TEST_F(HttpTest, UnreachablePortGivesAnErrorText) {
    auto request =
        Http::Send("GET", "https://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x", {}, {}, 5);
    ASSERT_TRUE(PumpUntilDone(request));
    EXPECT_FALSE(request->Succeeded());
    EXPECT_EQ(request->Status(), 0);
    // Leaves out the first letter so that both "Connect" and "connect" match.
    EXPECT_NE(request->Error().find("onnect"), std::string::npos) << request->Error();
}

TEST_F(HttpTest, BadCertificatesAreRefused) {
    struct Case {
        const char* name;
        ServerTls tls;
        bool trustTestCa;
        const char* expected;
    };
    // The first two cases trust the test CA, so just the issuer or the host name can be at fault.
    // The third has a good certificate but no CA to check it against.
    for (const Case& c : {Case{"untrusted issuer", ServerTls::Untrusted, true, "certificate"},
                          Case{"wrong host name", ServerTls::WrongHost, true, "127.0.0.1"},
                          Case{"test CA not configured", ServerTls::Trusted, false, "certificate"}}) {
        // Set before the request is sent, and in each round, because the last case needs the CA
        // taken away.
        TlsTrust::SetExtraCaFile(c.trustTestCa ? test::Certificates().caFile.string() : "");
        TestHttpServer server(c.tls);
        auto request = Http::Send("GET", server.Url(false) + "/echo", {}, {}, 5);
        ASSERT_TRUE(PumpUntilDone(request)) << c.name;
        EXPECT_FALSE(request->Succeeded()) << c.name;
        EXPECT_EQ(request->Status(), 0) << c.name;
        EXPECT_NE(request->Error().find(c.expected), std::string::npos) << c.name << ": " << request->Error();
        // The refusal must come during the TLS handshake, before any request line or header
        // reaches the server.
        EXPECT_EQ(server.RequestCount(), 0) << c.name;
    }
}

TEST_F(HttpTest, UnreadableCaFileFailsWithItsName) {
    TestHttpServer server;
    TlsTrust::SetExtraCaFile("/nonexistent/ca.pem");
    auto request = Http::Send("GET", server.Url(false) + "/echo", {}, {}, 5);
    ASSERT_TRUE(PumpUntilDone(request));
    // The server's certificate is good, so the unreadable file alone has to stop the request, and
    // the error must name the path.
    EXPECT_EQ(request->Error(), "cannot read the CA file /nonexistent/ca.pem");
}

TEST_F(HttpTest, ReplySizeIsBounded) {
    TestHttpServer server;
    Http::SetMaxReplyBytes(1000);
    struct Case {
        const char* path;
        bool ok;
    };
    // The limit is inclusive: 1000 bytes pass and 1001 fail, with a limit of 1000.
    for (const Case& c :
         {Case{"/big?bytes=1000", true}, Case{"/big?bytes=1001", false},
          Case{"/big?bytes=1000&chunked=1", true}, Case{"/big?bytes=5000&chunked=1", false}}) {
        auto request = Http::Send("GET", server.Url(false) + c.path, {}, {}, 5);
        ASSERT_TRUE(PumpUntilDone(request)) << c.path;
        EXPECT_EQ(request->Succeeded(), c.ok) << c.path << ": " << request->Error();
        if (c.ok) {
            EXPECT_EQ(request->Body().size(), 1000u) << c.path;
        } else {
            EXPECT_EQ(request->Error(), "reply larger than 1000 bytes") << c.path;
        }
    }
}

// Each request may carry its own bound, never above the shared one.
TEST_F(HttpTest, EachRequestHasItsOwnReplyBound) {
    TestHttpServer server;
    Http::SetMaxReplyBytes(4000);
    struct Case {
        const char* path;
        std::size_t bound;
        std::size_t limit;  // the bound in force; 0: the reply fits
    };
    // Traces of the rule: 1001 bytes against an own bound of 1000 fail at 1000. A bound of 0 means
    // none of its own, so 3000 bytes fit under the shared 4000 but 5000 do not. A bound of 9000 is
    // cut down to 4000.
    for (const Case& c : {Case{"/big?bytes=1000", 1000, 0}, Case{"/big?bytes=1001", 1000, 1000},
                          Case{"/big?bytes=3000&chunked=1", 2000, 2000}, Case{"/big?bytes=3000", 0, 0},
                          Case{"/big?bytes=5000", 0, 4000}, Case{"/big?bytes=5000&chunked=1", 9000, 4000}}) {
        auto request = Http::Send("GET", server.Url(false) + c.path, {}, {}, 5, c.bound);
        ASSERT_TRUE(PumpUntilDone(request)) << c.path;
        EXPECT_EQ(request->Succeeded(), c.limit == 0) << c.path << ": " << request->Error();
        if (c.limit != 0) {
            EXPECT_EQ(request->Error(), "reply larger than " + std::to_string(c.limit) + " bytes") << c.path;
            // A failed request may keep part of the reply, but never more than the bound in force.
            EXPECT_LE(request->Body().size(), c.limit) << c.path;
        }
    }
}

// Sixteen short requests and a slow one run side by side. Each short body is its own number (0, 7,
// 14 up to 105), so a reply handed to the wrong request would show.
TEST_F(HttpTest, ManyInFlightAndCancel) {
    TestHttpServer server;
    std::vector<HttpRequestHandle> requests;
    for (int i = 0; i < 16; ++i)
        requests.push_back(Http::Send("POST", server.Url(false) + "/echo", {}, std::to_string(i * 7), 10));
    auto slow = Http::Send("GET", server.Url(false) + "/slow", {}, {}, 10);
    // Nothing has been pumped yet, so requests count as active from Send on: 16 and the slow one
    // make 17.
    EXPECT_EQ(Http::ActiveCount(), 17u);
    // Pump takes no request and moves all transfers, so waiting for the first one also brings the
    // others forward.
    for (auto& request : requests) ASSERT_TRUE(PumpUntilDone(request));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(requests[i]->Text(), std::to_string(i * 7)) << requests[i]->Error();

    // Holds as long as the short requests finish within the 3 s that the server waits before it
    // answers "/slow".
    EXPECT_FALSE(slow->Done());
    slow->Cancel();
    // Cancel ends the request at once, with no pump in between, and takes it off the active count.
    EXPECT_TRUE(slow->Done());
    EXPECT_EQ(slow->Error(), "cancelled");
    EXPECT_EQ(Http::ActiveCount(), 0u);
    slow->Cancel();  // a second cancel does nothing
    // A pump after the cancel must not touch the finished request or replace its error.
    Http::Pump();
    EXPECT_EQ(slow->Error(), "cancelled");
}

TEST_F(HttpTest, DroppedHandleStillCompletesSafely) {
    TestHttpServer server;
    // The returned handle is thrown away here, so the transfer has to stay alive without the
    // caller.
    Http::Send("POST", server.Url(false) + "/echo", {}, "fire and forget", 5);
    // With no handle to ask, ActiveCount is the one sign that the transfer has ended.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (Http::ActiveCount() > 0 && std::chrono::steady_clock::now() < end) Http::Pump();
    EXPECT_EQ(Http::ActiveCount(), 0u);
    EXPECT_EQ(server.LastRequest().body, "fire and forget");
}

// These requests are refused inside Send: they are done with an error before any pump, never
// become active and never reach the server.
TEST_F(HttpTest, UnusableRequestsFailAtOnce) {
    struct Case {
        const char* name;
        const char* method;
        std::string url;
        HttpHeaders headers;
        const char* error;
    };
    TestHttpServer server;
    std::string echo = server.Url(false) + "/echo";
    // The CR LF in the second case would end the header line and start another one, X-B. The
    // spaces in the third and fourth are not allowed in a header name or a method.
    for (const Case& c :
         {Case{"file url", "GET", "file:///etc/passwd", {}, "not an http or https URL"},
          Case{"header injection", "GET", echo, {{"X-A", "1\r\nX-B: 2"}}, "invalid header X-A"},
          Case{"bad header name", "GET", echo, {{"X A", "1"}}, "invalid header X A"},
          Case{"bad method", "GE T", echo, {}, "invalid method"}}) {
        auto request = Http::Send(c.method, c.url, c.headers, {}, 5);
        EXPECT_TRUE(request->Done()) << c.name;
        EXPECT_EQ(request->Error(), c.error) << c.name;
    }
    EXPECT_EQ(Http::ActiveCount(), 0u);
    EXPECT_EQ(server.RequestCount(), 0);
}

// A routine waits on the request while the scene's frames pump the transfers.
class Fetcher : public Component {
public:
    std::string url;
    std::string text;
    bool finished = false;

    void Start() override { StartRoutine(Fetch()); }

    // The url is read when the routine starts, not when the component is made.
    Routine Fetch() {
        auto request = Http::Send("GET", url, {}, {}, 5);
        co_await WaitFor(request);
        text = request->Text();
        // Set after text, so whoever sees finished as true can read the reply.
        finished = true;
    }
};

TEST_F(HttpTest, RoutineAwaitsRequestThroughFrameHook) {
    TestHttpServer server;
    Scene scene;
    // Nothing in this test calls Http::Pump, so without the hook the request would not move and
    // the loop would run to its bound.
    Http::InstallFrameHook();
    auto* fetcher = scene.CreateObject("fetcher")->AddComponent<Fetcher>();
    // Set after AddComponent returns, so the test relies on Start running later, in a Step.
    fetcher->url = server.Url(false) + "/big?bytes=3";
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!fetcher->finished && std::chrono::steady_clock::now() < end) {
        scene.Step(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(fetcher->finished);
    EXPECT_EQ(fetcher->text, "xxx");
}

}  // namespace
}  // namespace engine
