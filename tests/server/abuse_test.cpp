#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine/net/http.h"
#include "server/service_state.h"
#include "tests/common/local_service.h"
#include "tests/server/raw_tls_client.h"
#include "tests/server/service_client.h"

// What a public service must hold against: big and deep bodies, password guessing, piles of
// connections, unchecked ghost texts and accounts that keep adding races and ghosts.
namespace KagiroRacing::Testing {
namespace {

using Service::ServiceState;

constexpr const char* Api = "/games/kagiro-racing/api";

class AbuseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.Start()) << service.Output(); }
    void TearDown() override {
        EXPECT_TRUE(service.Running());
        EXPECT_EQ(client.Get("/online/version").status, 200);
    }

    // The service's peak resident memory in KiB.
    long PeakKiB() const {
        std::ifstream in("/proc/" + std::to_string(service.Pid()) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return 0;
    }

    LocalService service;
    ServiceClient client{service};
};

std::string Login(const std::string& id, const std::string& password) {
    return R"({"id":")" + id + R"(","password":")" + password + R"(","native":true})";
}

// A body of many empty arrays, `bytes` long.
std::string EmptyArrays(std::size_t bytes) {
    std::string body = "[";
    while (body.size() + 4 < bytes) body += "[],";
    body += "[]]";
    return body;
}

// The large ghost body limit is only for a live session; without one a large body is refused
// from its header.
TEST_F(AbuseTest, TheGhostBodyLimitNeedsALiveSession) {
    const std::string token = client.RegisterWithTeam("big_body", "大包车队");
    const std::string body = EmptyArrays(2 * 1024 * 1024);
    for (const std::string authorization : {std::string(), "\r\nAuthorization: Bearer " + std::string(64, '0')}) {
        const std::string reply = RawTlsExchange(service.Port(), service.CertFile(),
                                                 RawRequest("POST", std::string(Api) + "/best-run", body,
                                                            "Content-Type: application/json" + authorization),
                                                 20);
        EXPECT_EQ(RawStatus(reply), 413) << authorization << reply.substr(0, 200);
    }
    // With the session the same body is read, and refused as no ghost upload.
    ServiceReply read = client.Post("/best-run", body, token);
    EXPECT_EQ(read.status, 400) << read.text;
}

// A body is checked for its depth and number of values before any tree is built: a body of
// millions of empty arrays costs no memory beyond its text.
TEST_F(AbuseTest, BodiesAreParsedWithinDepthAndSizeBounds) {
    const std::string token = client.RegisterWithTeam("deep_body", "深包车队");
    struct Case {
        const char* path;
        std::string body;
    };
    const Case cases[] = {
        {"/login", std::string(20, '[') + std::string(20, ']')},
        {"/profile", R"({"team":"A","skin":1,"x":[[[[[[[[[[1]]]]]]]]]]})"},
        {"/login", EmptyArrays(1000 * 1000)},
        {"/logout", R"({"x":)" + EmptyArrays(100 * 1000) + "}"},
    };
    for (const Case& c : cases) {
        ServiceReply reply = client.Post(c.path, c.body, token);
        EXPECT_EQ(reply.status, 400) << c.path << " " << c.body.substr(0, 40);
    }

    const long before = PeakKiB();
    ServiceReply ghost = client.Post("/best-run", EmptyArrays(32 * 1024 * 1024 - 64), token);
    EXPECT_EQ(ghost.status, 400) << ghost.text;
    // The tree of that body would take well over 700 MB; its text and buffers take about 100.
    EXPECT_LT(PeakKiB() - before, 300 * 1024);
    EXPECT_TRUE(client.Get("/session", token).Ok());
}

// Guesses are limited per id and per address, and an unknown id is limited like a known one.
TEST_F(AbuseTest, LoginAttemptsAreLimitedPerIdAndPerAddress) {
    ASSERT_FALSE(client.Register("guessed_id", "right-pass").empty());
    int refused = 0;
    for (int i = 0; i < 12; ++i) {
        ServiceReply reply = client.Post("/login", Login("guessed_id", "wrong-pass"));
        if (reply.status == 429) {
            ++refused;
            EXPECT_FALSE(reply.ErrorText().empty());
        } else {
            EXPECT_EQ(reply.status, 401) << reply.text;
        }
    }
    EXPECT_EQ(refused, 2);
    // Even the right password waits now.
    EXPECT_EQ(client.Post("/login", Login("GUESSED_ID", "right-pass")).status, 429);

    // An unknown id answers like a known one with the wrong password, and is limited the same.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(client.Post("/login", Login("no_such_id", "wrong-pass")).status, 401);
    EXPECT_EQ(client.Post("/login", Login("no_such_id", "wrong-pass")).status, 429);

    // Across ids the address runs out too: it has had 24 of its 30 (and gains one every 2 s).
    int answered = 0;
    bool limited = false;
    while (!limited && answered < 40) {
        ServiceReply reply = client.Post("/login", Login("spread_" + std::to_string(answered), "x-pass"));
        limited = reply.status == 429;
        answered += reply.status == 401;
    }
    EXPECT_TRUE(limited);
    EXPECT_GE(answered, 6);
}

// Password hashing runs beside the connections: other requests are answered while many logins
// are being worked out.
TEST_F(AbuseTest, LoginsDoNotHoldUpOtherRequests) {
    std::vector<engine::HttpRequestHandle> logins;
    for (int i = 0; i < 12; ++i)
        logins.push_back(engine::Http::Send("POST", service.ApiUrl() + "/login",
                                            {{"Content-Type", "application/json"}},
                                            Login("busy_" + std::to_string(i), "some-pass"), 60));
    auto version = engine::Http::Send("GET", service.ApiUrl() + "/online/version", {}, {}, 60);
    while (!version->Done()) engine::Http::Pump();
    EXPECT_TRUE(version->Succeeded());
    const auto pending = std::count_if(logins.begin(), logins.end(), [](const auto& r) { return !r->Done(); });
    EXPECT_GT(pending, 0);
    while (std::any_of(logins.begin(), logins.end(), [](const auto& r) { return !r->Done(); })) engine::Http::Pump();
}

// One address holds at most 128 connections at once; past that a connection is closed as it
// comes, and once some close new ones are served again.
TEST_F(AbuseTest, ConnectionsAreCappedPerAddress) {
    std::vector<int> held;
    for (int i = 0; i < 128; ++i) {
        int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(service.Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        held.push_back(socket);
    }
    const std::string request = RawRequest("GET", std::string(Api) + "/online/version");
    EXPECT_TRUE(RawTlsExchange(service.Port(), service.CertFile(), request).empty());
    for (int i = 0; i < 4; ++i) ::close(held[i]);
    held.erase(held.begin(), held.begin() + 4);
    std::string served;
    for (int attempt = 0; attempt < 50 && RawStatus(served) != 200; ++attempt)
        served = RawTlsExchange(service.Port(), service.CertFile(), request);
    EXPECT_EQ(RawStatus(served), 200);
    for (int socket : held) ::close(socket);
}

// "/best-run" makes the checks "/profile" makes on the livery name, and its record time must be
// the ghost's duration at full precision: a refused one leaves no total on the boards.
TEST_F(AbuseTest, GhostUploadsAreCheckedLikeProfiles) {
    const std::string token = client.RegisterWithTeam("livery_owner", "正当车队");
    struct Case {
        const char* name;
        engine::JsonValue liveryName;
        double recordSeconds;
    };
    // 3201 poses: 200 s, long enough for a five-lap total.
    const double duration = 0.0625 * 3200;
    const Case cases[] = {
        {"markup", "<b>车队</b>", 0},
        {"NUL", std::string("车队\0名", 7), 0},
        {"200 KB", std::string(200 * 1024, 'A'), 0},
        {"blank", "   ", 0},
        {"record time far from the duration", "正当车队", duration + 5},
        {"negative record time", "正当车队", -1},
    };
    for (const Case& c : cases) {
        engine::JsonValue ghost = TestGhost("livery_owner", "monza", 3201);
        ghost["liveryName"] = c.liveryName;
        ghost["recordSeconds"] = c.recordSeconds;
        ServiceReply reply = client.Post("/best-run", GhostUploadBody("monza", ghost), token);
        EXPECT_EQ(reply.status, 400) << c.name << " " << reply.text.substr(0, 200);
    }
    ServiceReply board = client.Get("/boards?track=monza&laps=5", token);
    ASSERT_TRUE(board.Ok()) << board.text;
    EXPECT_TRUE(board.json["singles"].empty()) << board.text.substr(0, 300);

    // An empty livery name takes the account's team; a record time within a float of the duration is fine.
    engine::JsonValue ghost = TestGhost("livery_owner", "monza", 3201, duration + 0.000001);
    ghost["liveryName"] = "";
    ServiceReply kept = client.Post("/best-run", GhostUploadBody("monza", ghost), token);
    ASSERT_TRUE(kept.Ok()) << kept.text.substr(0, 200);
    board = client.Get("/boards?track=monza&laps=5", token);
    ASSERT_EQ(board.json["singles"].size(), 1u);
    EXPECT_EQ(board.json["singles"][0].value("team", ""), "正当车队");
}

// An account keeps its newest races: past the cap the oldest goes with its reports and board row.
TEST_F(AbuseTest, AnAccountKeepsItsNewestRaces) {
    const std::string token = client.RegisterWithTeam("many_races", "多赛车队");
    const std::string first = "f1a50000-0000-4000-8000-000000000000";
    ASSERT_TRUE(client.Post("/races", R"({"race_id":")" + first + R"(","mode":"competitive","track":"spa","laps":1})", token).Ok());
    ASSERT_TRUE(client.Post("/finish", R"({"race_id":")" + first + R"(","rank":1,"seconds":130.5,"normal":true})", token).Ok());
    ASSERT_EQ(client.Get("/boards?track=spa&laps=1", token).json["races"].size(), 1u);
    std::string last;
    for (int i = 0; i < ServiceState::MaxRacesPerAccount; ++i) {
        ServiceReply race = client.Post("/races", R"({"mode":"time_trial","track":"monza","laps":2})", token);
        ASSERT_TRUE(race.Ok()) << i << " " << race.text;
        last = race.json.value("race_id", "");
    }
    EXPECT_TRUE(client.Get("/boards?track=spa&laps=1", token).json["races"].empty());
    EXPECT_EQ(client.Post("/finish", R"({"race_id":")" + first + R"(","rank":1,"seconds":130.5,"normal":true})", token).status, 404);
    const std::string lap = R"({"race_id":")" + last + R"(","lap":1,"checkpoints":40,"seconds":80.5,"elapsed":0,"valid":true})";
    EXPECT_TRUE(client.Post("/lap", lap, token).Ok());
}

// An account's ghosts together hold at most three of the longest: a newer ghost pushes out the
// oldest other one, never itself.
TEST_F(AbuseTest, AnAccountKeepsItsNewestGhostsWithinItsPoses) {
    const std::string token = client.RegisterWithTeam("many_ghosts", "多影车队");
    const char* tracks[] = {"kagiro", "silverstone", "monaco"};
    for (const char* track : tracks) {
        ServiceReply reply = client.Post("/best-run", GhostUploadBody(track, TestGhost("many_ghosts", track, ServiceState::MaxPoses)), token);
        ASSERT_TRUE(reply.Ok()) << track << " " << reply.text.substr(0, 200);
    }
    ServiceReply small = client.Post("/best-run", GhostUploadBody("spa", TestGhost("many_ghosts", "spa", 400)), token);
    ASSERT_TRUE(small.Ok()) << small.text.substr(0, 200);
    EXPECT_FALSE(client.Get("/ghost5?track=kagiro", token).json.contains("ghost"));
    for (const char* track : {"silverstone", "monaco", "spa"})
        EXPECT_TRUE(client.Get(std::string("/ghost5?track=") + track, token).json.contains("ghost")) << track;
}

}  // namespace
}  // namespace KagiroRacing::Testing
