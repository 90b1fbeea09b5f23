// The relay of the real local service on 127.0.0.1 under floods and abuse: each test judges what the
// relay does; how fast it answers is measured in bench/relay_bench.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/tls_trust.h"
#include "server/https_server.h"
#include "server/relay/relay_web_sockets.h"
#include "server/service_certificate.h"
#include "server/service_router.h"
#include "server/service_state.h"
#include "tests/common/local_service.h"
#include "tests/common/relay_peer.h"
#include "tests/common/temp_dir.h"

namespace KagiroRacing {
namespace {

using Testing::RelayPeer;
using Clock = std::chrono::steady_clock;

class RelayServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start()) << service.Output();
        engine::TlsTrust::SetExtraCaFile(service.CertFile().string());
    }
    void TearDown() override { engine::TlsTrust::SetExtraCaFile({}); }

    // A new account's connection, greeted.
    std::unique_ptr<RelayPeer> Connect(const std::string& id) {
        const std::string token = Testing::RegisterRelayAccount(service, id);
        EXPECT_FALSE(token.empty()) << id;
        auto peer = std::make_unique<RelayPeer>(service, token);
        EXPECT_TRUE(peer->Greeted(15)) << id;
        return peer;
    }
    static OnlinePacket Command(const std::string& type, const std::string& id = {}, const std::string& text = {}) {
        OnlinePacket p;
        p.type = type;
        p.id = id;
        p.text = text;
        return p;
    }
    // `host` invites `guest` into its room (made when it has none) and the guest accepts.
    static void Join(RelayPeer& host, const std::string& guestId, RelayPeer& guest) {
        const std::size_t from = guest.Received().size();
        ASSERT_TRUE(host.Send(Command("invite", guestId)));
        std::optional<OnlinePacket> invite = guest.WaitFor("invite", 15, from);
        ASSERT_TRUE(invite.has_value());
        OnlinePacket accept;
        accept.type = "accept_invite";
        accept.inviteToken = invite->inviteToken;
        ASSERT_TRUE(guest.Send(accept));
        ASSERT_TRUE(guest.WaitFor("room", 15, from).has_value());
    }
    // A ping answered within `seconds`. After a flood from this peer (`flooded`) it is sent again each second:
    // the relay drops what a connection sends over its rate, and the second the flood ended may still be full.
    static bool Answers(RelayPeer& peer, double echo, double seconds, bool flooded = false) {
        const std::size_t from = peer.Received().size();
        OnlinePacket ping;
        ping.type = "ping";
        ping.echo = echo;
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        auto resend = Clock::now();
        while (Clock::now() < end && !peer.Closed()) {
            if (Clock::now() >= resend) {
                if (!peer.Send(ping)) return false;
                resend = flooded ? resend + std::chrono::seconds(1) : end;
            }
            peer.Poll();
            for (std::size_t i = from; i < peer.Received().size(); ++i)
                if (peer.Received()[i].type == "pong" && peer.Received()[i].echo == echo) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Sends `perSecond` messages a second from every peer for `seconds`; `during` runs once halfway.
    static void Flood(std::vector<std::unique_ptr<RelayPeer>>& peers, int perSecond, double seconds,
                      const std::function<std::string(std::size_t peer, int n)>& message,
                      const std::function<void()>& during = {}) {
        const auto start = Clock::now();
        const int total = static_cast<int>(perSecond * seconds);
        bool ran = !during;
        for (int n = 0; n < total; ++n) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * n / perSecond));
            for (std::size_t i = 0; i < peers.size(); ++i) peers[i]->Send(message(i, n));
            if (!ran && n >= total / 2) {
                ran = true;
                during();
            }
        }
    }

    Testing::LocalService service;
};

// Four accounts send friend requests to made-up ids at the allowed rate: none is kept, the one to a
// real account (in another case) is, and a new connection is greeted in the middle of the flood.
TEST_F(RelayServiceTest, FriendRequestsReachOnlyExistingAccountsAndAFloodLeavesTheRelayAnswering) {
    auto target = Connect("target_one");
    std::vector<std::unique_ptr<RelayPeer>> flooders;
    for (int i = 0; i < 4; ++i) flooders.push_back(Connect("flooder_" + std::to_string(i)));
    for (auto& flooder : flooders) ASSERT_TRUE(flooder->Send(Command("request_friend", "Target_One")));

    std::unique_ptr<RelayPeer> late;
    bool lateGreeted = false;
    Flood(flooders, 400, 2.0,
          [](std::size_t peer, int n) {
              return OnlineWire::Serialize(
                  Command("request_friend", "nobody_" + std::to_string(peer) + "_" + std::to_string(n)));
          },
          [&] {
              late = Connect("late_one");
              lateGreeted = late && !late->Closed();
          });
    EXPECT_TRUE(lateGreeted);
    EXPECT_TRUE(Answers(*late, 7, 15));

    // The target lists the four requests under its stored id; each flooder only the real one.
    const auto end = Clock::now() + std::chrono::seconds(15);
    std::size_t incoming = 0;
    while (incoming < 4 && Clock::now() < end) {
        target->Poll();
        for (const OnlinePacket& p : target->Received())
            if (p.type == "social") incoming = p.incoming.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(incoming, 4u);
    for (auto& flooder : flooders) {
        ASSERT_TRUE(Answers(*flooder, 1, 15, true));
        const OnlinePacket* social = nullptr;
        for (const OnlinePacket& p : flooder->Received())
            if (p.type == "social") social = &p;
        ASSERT_NE(social, nullptr);
        ASSERT_EQ(social->outgoing.size(), 1u);
        EXPECT_EQ(social->outgoing[0].id, "target_one");
    }
}

// A second connection on the same account replaces the first, and the first is closed.
TEST_F(RelayServiceTest, AReplacedConnectionIsClosed) {
    const std::string token = Testing::RegisterRelayAccount(service, "twice_one");
    ASSERT_FALSE(token.empty());
    std::vector<std::unique_ptr<RelayPeer>> older;
    for (int i = 0; i < 3; ++i) {
        older.push_back(std::make_unique<RelayPeer>(service, token));
        ASSERT_TRUE(older.back()->Greeted(15)) << i;
    }
    RelayPeer newest(service, token);
    ASSERT_TRUE(newest.Greeted(15));
    for (auto& peer : older) EXPECT_TRUE(peer->WaitClosed(15));
    EXPECT_TRUE(Answers(newest, 3, 15));
    EXPECT_FALSE(newest.Closed());
}

// Four members of one room send 60 KB messages; another room's members still talk and ping, and a
// new connection is greeted in the middle of it.
TEST_F(RelayServiceTest, LargeMessagesInOneRoomLeaveTheOtherRoomsAnswering) {
    std::vector<std::unique_ptr<RelayPeer>> loud;
    for (int i = 0; i < 4; ++i) loud.push_back(Connect("loud_" + std::to_string(i)));
    for (int i = 1; i < 4; ++i) Join(*loud[0], "loud_" + std::to_string(i), *loud[i]);
    auto host = Connect("quiet_host");
    auto guest = Connect("quiet_guest");
    Join(*host, "quiet_guest", *guest);

    const std::string padding(60000, 'x');
    const std::string chat = "{\"type\":\"room_chat\",\"text\":\"" + padding + "\"}";
    const std::string snapshot = "{\"type\":\"snapshot\",\"race\":\"r\",\"cars\":[],\"pad\":\"" + padding + "\"}";
    std::unique_ptr<RelayPeer> late;
    int answered = 0;
    Flood(loud, 100, 2.0, [&](std::size_t peer, int) { return peer == 0 ? snapshot : chat; },
          [&] {
              late = Connect("late_two");
              for (int i = 0; i < 3; ++i) answered += Answers(*guest, 10 + i, 15) ? 1 : 0;
          });
    ASSERT_NE(late, nullptr);
    EXPECT_FALSE(late->Closed());
    EXPECT_EQ(answered, 3);
    // The quiet room's chat still goes round; the loud room's members are all still in it.
    const std::size_t from = guest->Received().size();
    ASSERT_TRUE(host->Send(Command("room_chat", "", "still here")));
    std::optional<OnlinePacket> line = guest->WaitFor("room_chat", 15, from);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->text, "still here");
    for (auto& peer : loud) EXPECT_TRUE(Answers(*peer, 2, 15));
    for (auto& peer : loud)
        for (const OnlinePacket& p : peer->Received()) EXPECT_NE(p.type, "room_chat");
}

// The service with a relay of at most two connections per address: a third is refused, and one more
// is taken once an open one has ended.
TEST(RelayAddressCapTest, ConnectionsFromOneAddressAreCapped) {
    using namespace Service;
    engine::testing::TempDir folder("relay-address-cap");
    ServiceState state({});
    ServiceRouter router(state, {"", "1.0.0"});
    const ServiceCertificate certificate = ServiceCertificate::MakeSelfSigned();
    std::ofstream(folder.Path() / "cert.pem") << certificate.certificatePem;
    engine::TlsTrust::SetExtraCaFile((folder.Path() / "cert.pem").string());
    HttpsServer::Settings settings;
    settings.certificatePem = certificate.certificatePem;
    settings.keyPem = certificate.keyPem;
    settings.threads = 2;
    HttpsServer server(router, state, settings);
    RelayWebSockets relay(server.Context(), {}, [&state](const std::string& id) { return state.AccountId(id); }, 2);
    server.SetWebSocketHandler(relay.Handler());
    std::string error;
    ASSERT_TRUE(server.Listen(error)) << error;
    std::thread runner([&] { server.Run(); });

    std::vector<std::string> tokens;
    for (const char* id : {"cap_one", "cap_two", "cap_three"})
        tokens.push_back(state.Register({id, "secret-pass", true}).body.value("sessionToken", ""));
    auto first = std::make_unique<RelayPeer>(server.Port(), tokens[0]);
    RelayPeer second(server.Port(), tokens[1]);
    EXPECT_TRUE(first->Greeted(15));
    EXPECT_TRUE(second.Greeted(15));
    {
        RelayPeer third(server.Port(), tokens[2]);
        EXPECT_FALSE(third.Greeted(15));
        EXPECT_TRUE(third.Closed());
        EXPECT_NE(third.CloseError().find("429"), std::string::npos) << third.CloseError();
    }
    first.reset();
    bool taken = false;
    for (int attempt = 0; attempt < 50 && !taken; ++attempt) {
        RelayPeer third(server.Port(), tokens[2]);
        taken = third.Greeted(15);
        if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(taken);
    EXPECT_FALSE(second.Closed());

    server.Stop();
    runner.join();
    engine::TlsTrust::SetExtraCaFile({});
}

}  // namespace
}  // namespace KagiroRacing
