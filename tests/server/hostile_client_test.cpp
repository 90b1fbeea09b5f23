#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/http.h"
#include "server/login_limits.h"
#include "server/service_state.h"
#include "tests/common/local_service.h"
#include "tests/server/raw_tls_client.h"
#include "tests/server/service_client.h"

// Clients that try to make the service hold memory, lock an owner out or fill it with accounts,
// each against the real service on 127.0.0.1 and from loopback addresses of their own.
namespace KagiroRacing::Testing {
namespace {

using Service::LoginLimits;
using Service::ServiceState;

constexpr const char* Api = "/games/kagiro-racing/api";

class HostileClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.Start()) << service.Output(); }
    void TearDown() override {
        EXPECT_TRUE(service.Running());
        EXPECT_EQ(client.Get("/online/version").status, 200);
    }

    long ResidentKiB(const char* field) const {
        std::ifstream in("/proc/" + std::to_string(service.Pid()) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
        return 0;
    }

    // One request from a loopback address of its own; the raw reply.
    std::string From(const std::string& address, const std::string& path, const std::string& body,
                     double seconds = 30) const {
        return RawTlsExchange(service.Port(), service.CertFile(),
                              RawRequest("POST", std::string(Api) + path, body, "Content-Type: application/json"),
                              seconds, address);
    }

    LocalService service;
    ServiceClient client{service};
};

std::string Auth(const std::string& id, const std::string& password) {
    return R"({"id":")" + id + R"(","password":")" + password + R"(","native":true})";
}

// An upgrade carries no body: one announced is refused from the header, with or without a
// session, and none of it is read.
TEST_F(HostileClientTest, AnUpgradeWithABodyIsRefusedBeforeItIsRead) {
    const std::string token = client.Register("upgrade_body");
    const std::string upgrade =
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13";
    struct Case {
        const char* name;
        std::string headers;
    };
    const Case cases[] = {
        {"32 MiB, no session", upgrade + "\r\nContent-Length: 33554432"},
        {"32 MiB, a session", upgrade + "\r\nAuthorization: Bearer " + token + "\r\nContent-Length: 33554432"},
        {"chunked", upgrade + "\r\nTransfer-Encoding: chunked"},
    };
    for (const Case& c : cases) {
        // Only the header is sent: a service waiting for the body would not answer.
        const std::string reply = RawTlsExchange(
            service.Port(), service.CertFile(),
            RawRequest("GET", std::string(Api) + "/online/ws?protocol=8&gzip=1", {}, c.headers), 20);
        EXPECT_EQ(RawStatus(reply), 413) << c.name << " " << reply.substr(0, 200);
    }
}

// Ids and passwords no account can have are refused before the limits and the hash: a flood of
// them leaves the limits as they were, and the owner logs in.
TEST_F(HostileClientTest, IdsAndPasswordsAreCheckedBeforeTheLimits) {
    ASSERT_FALSE(client.Register("length_owner", "right-pass").empty());
    const std::string cases[] = {
        Auth(std::string(100 * 1024, 'a'), "wrong-pass"),
        Auth("length_owner", std::string(ServiceState::MaxPasswordBytes + 1, 'p')),
        Auth("", "wrong-pass"),
        Auth("bad id!", "wrong-pass"),
    };
    for (const std::string& body : cases)
        for (int i = 0; i < 20; ++i) {
            ServiceReply reply = client.Post("/login", body);
            ASSERT_EQ(reply.status, 401) << i << " " << body.substr(0, 40) << " " << reply.text;
        }
    // 80 refusals, more than the address's 30 attempts: none of them was counted.
    EXPECT_TRUE(client.Post("/login", Auth("length_owner", "right-pass")).Ok());
}

// A guesser on another address runs out of attempts for the id on its own address only: the
// owner's right password is never refused, and right passwords use up no attempts.
TEST_F(HostileClientTest, AGuesserOnAnotherAddressCannotLockTheOwnerOut) {
    ASSERT_FALSE(client.Register("locked_owner", "right-pass").empty());
    // The burst, and one more for each refill while the guesses are worked out.
    int answered = 0;
    bool refused = false;
    const auto start = std::chrono::steady_clock::now();
    while (!refused && answered < 40) {
        const int status = RawStatus(From("127.0.0.2", "/login", Auth("locked_owner", "wrong-pass")));
        ASSERT_TRUE(status == 401 || status == 429) << status;
        refused = status == 429;
        answered += status == 401;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(refused);
    EXPECT_GE(answered, static_cast<int>(LoginLimits::PerIdBurst));
    EXPECT_LE(answered, LoginLimits::PerIdBurst + seconds / LoginLimits::PerIdRefill.count() + 1);
    // The guesser's address has spent the id's attempts, even for the right password.
    EXPECT_EQ(RawStatus(From("127.0.0.2", "/login", Auth("LOCKED_OWNER", "right-pass"))), 429);

    // The owner, meanwhile, more times than the burst: every one answered.
    for (int i = 0; i < 12; ++i) {
        ServiceReply login = client.Post("/login", Auth("locked_owner", "right-pass"));
        ASSERT_TRUE(login.Ok()) << i << " " << login.text;
        if (i % 4 == 0) From("127.0.0.2", "/login", Auth("locked_owner", "wrong-pass"));
    }
}

// Sign-ups are limited per address: one address runs out, another signs up.
TEST_F(HostileClientTest, SignUpsAreLimitedPerAddress) {
    const auto start = std::chrono::steady_clock::now();
    int made = 0;
    std::string refusal;
    for (int i = 0; i < 100 && refusal.empty(); ++i) {
        const std::string reply = From("127.0.0.3", "/register", Auth("flood_" + std::to_string(i), "secret-pass"));
        if (RawStatus(reply) == 429) refusal = RawBody(reply);
        else if (RawStatus(reply) == 200) ++made;
        else FAIL() << reply.substr(0, 200);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(refusal.empty()) << made << " accounts in " << seconds << " s";
    EXPECT_NE(refusal.find("\"ok\":false"), std::string::npos) << refusal;
    EXPECT_GE(made, static_cast<int>(LoginLimits::SignUpBurst));
    EXPECT_LE(made, LoginLimits::SignUpBurst + seconds / LoginLimits::SignUpRefill.count() + 1);
    EXPECT_EQ(RawStatus(From("127.0.0.4", "/register", Auth("other_address", "secret-pass"))), 200);
    EXPECT_FALSE(client.Register("home_address").empty());
}

// The texts of a ghost are held to a team name's bounds, and a total shorter than five of the
// shortest laps is no total: the ghost is kept, the boards do not take its time.
TEST_F(HostileClientTest, GhostTextsAndTotalsAreBounded) {
    const std::string token = client.RegisterWithTeam("ghost_texts", "影车队");
    struct Case {
        const char* field;
        std::string text;
    };
    const Case cases[] = {
        {"bodyColor", std::string(2 * 1024 * 1024, 'E')},
        {"accentColor", std::string(49, 'A')},
        {"bodyColor", "#E1\n"},
        {"accentColor", "<b>"},
    };
    for (const Case& c : cases) {
        engine::JsonValue ghost = TestGhost("ghost_texts", "monza", 3300);
        ghost[c.field] = c.text;
        ServiceReply reply = client.Post("/best-run", GhostUploadBody("monza", ghost), token);
        EXPECT_EQ(reply.status, 400) << c.field << " " << c.text.size() << " " << reply.text.substr(0, 200);
    }
    EXPECT_FALSE(client.Get("/ghost5?track=monza", token).json.contains("ghost"));

    // 17 poses, one second: a ghost, but no five-lap total.
    ServiceReply shortRun = client.Post("/best-run", GhostUploadBody("spa", TestGhost("ghost_texts", "spa", 17)), token);
    ASSERT_TRUE(shortRun.Ok()) << shortRun.text.substr(0, 200);
    EXPECT_TRUE(client.Get("/ghost5?track=spa", token).json.contains("ghost"));
    EXPECT_TRUE(client.Get("/single-races?track=spa", token).json["singles"].empty());

    // Colours of 48 units and empty ones are fine; 3201 poses are 200 s, five laps of 40 s.
    engine::JsonValue ghost = TestGhost("ghost_texts", "monza", 3201);
    ghost["bodyColor"] = std::string(48, 'E');
    ghost["accentColor"] = "";
    ServiceReply kept = client.Post("/best-run", GhostUploadBody("monza", ghost), token);
    ASSERT_TRUE(kept.Ok()) << kept.text.substr(0, 200);
    ServiceReply totals = client.Get("/single-races?track=monza", token);
    ASSERT_EQ(totals.json["singles"].size(), 1u) << totals.text;
    EXPECT_EQ(totals.json["singles"][0].value("seconds", 0.0), 200.0);
}

// A byte-order mark is no part of a JSON body, "/logout"'s "{}" included.
TEST_F(HostileClientTest, ABodyWithAByteOrderMarkIsRefused) {
    const std::string token = client.RegisterWithTeam("bom_sender", "标记车队");
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* path;
        std::string body;
    };
    const Case cases[] = {
        {"/logout", bom + "{}"},
        {"/profile", bom + R"({"team":"A","skin":1})"},
        {"/best-run", bom + GhostUploadBody("spa", TestGhost("bom_sender", "spa", 17))},
    };
    for (const Case& c : cases) EXPECT_EQ(client.Post(c.path, c.body, token).status, 400) << c.path;
    EXPECT_TRUE(client.Get("/session", token).Ok());
    EXPECT_TRUE(client.Post("/logout", "{}", token).Ok());
}

// Many of the largest ghosts uploaded at once are all taken, while the bytes they hold in the
// service stay bounded: the uploads wait their turn rather than each holding a whole tree. One that
// waited past the service's time is answered 503 and sent again, as a client would.
TEST_F(HostileClientTest, LargeUploadsAtOnceAreAllTakenWithinBoundedMemory) {
    // More than the budget takes at once (each holds its body and a reply's room), so some wait.
    constexpr int Uploads = 8;
    std::vector<std::string> tokens;
    std::vector<std::string> bodies;
    for (int i = 0; i < Uploads; ++i) {
        const std::string id = "big_upload_" + std::to_string(i);
        tokens.push_back(client.Register(id));
        ASSERT_FALSE(tokens.back().empty());
        bodies.push_back(GhostUploadBody("kagiro", TestGhost(id, "kagiro", ServiceState::MaxPoses)));
    }
    const auto upload = [&](int i) {
        return engine::Http::Send("POST", service.ApiUrl() + "/best-run",
                                  {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + tokens[i]}},
                                  bodies[i], 280);
    };
    const long before = ResidentKiB("VmHWM:");
    std::vector<engine::HttpRequestHandle> uploads;
    for (int i = 0; i < Uploads; ++i) uploads.push_back(upload(i));
    std::vector<int> status(Uploads, 0);
    int resent = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(290);
    while (std::count(status.begin(), status.end(), 0) > 0 && std::chrono::steady_clock::now() < end) {
        engine::Http::Pump();
        for (int i = 0; i < Uploads; ++i) {
            if (status[i] != 0 || !uploads[i]->Done()) continue;
            if (uploads[i]->Status() == 503) {
                ++resent;
                uploads[i] = upload(i);
                continue;
            }
            status[i] = uploads[i]->Status() != 0 ? uploads[i]->Status() : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < Uploads; ++i)
        EXPECT_EQ(status[i], 200) << i << " " << uploads[i]->Text().substr(0, 200);
    // Eight trees of such a ghost took about 1.5 GB; the budget holds a few bodies and replies.
    const long grown = ResidentKiB("VmHWM:") - before;
    EXPECT_LT(grown, 800 * 1024) << grown / 1024 << " MB (" << resent << " sent again)";
    ServiceReply ghost = client.Get("/ghost5?track=kagiro", tokens.back());
    ASSERT_TRUE(ghost.Ok());
    EXPECT_EQ(ghost.json["ghost"]["poses"].size(), static_cast<std::size_t>(ServiceState::MaxPoses));
}

}  // namespace
}  // namespace KagiroRacing::Testing
