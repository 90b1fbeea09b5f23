// The relay of the real local service on 127.0.0.1 under floods and abuse: each test judges what the
// relay does; how fast it answers is measured in bench/relay_bench.cpp.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <random>
#include <span>
#include <vector>

#include "engine/net/tls_trust.h"
#include "online/online_compression.h"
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

// A relay connection that reads only when told to, through a small receive buffer: once it stops
// reading, what the relay sends it waits in the service.
class QuietPeer {
public:
    QuietPeer(const Testing::LocalService& service, const std::string& token)
        : tls(boost::asio::ssl::context::tls_client), socket(io, tls) {
        namespace asio = boost::asio;
        namespace beast = boost::beast;
        tls.load_verify_file(service.CertFile().string());
        socket.next_layer().set_verify_mode(asio::ssl::verify_peer);
        auto& tcp = beast::get_lowest_layer(socket).socket();
        tcp.open(asio::ip::tcp::v4());
        tcp.set_option(asio::socket_base::receive_buffer_size(4096));
        beast::get_lowest_layer(socket).connect(asio::ip::tcp::endpoint(
            asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(service.Port())));
        beast::get_lowest_layer(socket).expires_after(std::chrono::seconds(20));
        socket.next_layer().handshake(asio::ssl::stream_base::client);
        socket.set_option(beast::websocket::stream_base::decorator([token](beast::websocket::request_type& request) {
            request.set(beast::http::field::authorization, "Bearer " + token);
        }));
        socket.handshake("127.0.0.1", "/games/kagiro-racing/api/online/ws?protocol=8&gzip=1");
    }

    bool Send(const std::string& text) {
        boost::beast::get_lowest_layer(socket).expires_after(std::chrono::seconds(20));
        boost::beast::error_code ec;
        socket.text(true);
        socket.write(boost::asio::buffer(text), ec);
        return !ec;
    }
    bool Send(const OnlinePacket& packet) { return Send(OnlineWire::Serialize(packet)); }

    // The next message, waiting up to `seconds`; none once the connection has ended (`ended`) or the
    // wait ran out.
    std::optional<OnlinePacket> Next(double seconds, bool& ended) {
        namespace beast = boost::beast;
        ended = false;
        beast::get_lowest_layer(socket).expires_after(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)));
        beast::flat_buffer buffer;
        beast::error_code ec;
        socket.read(buffer, ec);
        if (ec) {
            ended = ec != beast::error::timeout;
            return std::nullopt;
        }
        std::string text = beast::buffers_to_string(buffer.data());
        if (!socket.got_text()) {
            std::vector<std::uint8_t> content;
            std::string error;
            const auto data = buffer.data();
            if (!OnlineCompression::Decode(
                    std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data.data()), data.size()),
                    content, error))
                return OnlinePacket{};
            text.assign(content.begin(), content.end());
        }
        OnlinePacket packet;
        if (!OnlineWire::Parse(text, packet)) return OnlinePacket{};
        return packet;
    }
    std::optional<OnlinePacket> WaitFor(const std::string& type, double seconds) {
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        bool ended = false;
        while (!ended && Clock::now() < end) {
            std::optional<OnlinePacket> packet =
                Next(std::chrono::duration<double>(end - Clock::now()).count(), ended);
            if (packet && packet->type == type) return packet;
        }
        return std::nullopt;
    }

private:
    boost::asio::io_context io;
    boost::asio::ssl::context tls;
    boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>> socket;
};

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

// A member that stops reading while the host sends large crew messages is closed once 4 MiB wait
// for it, long before 2,048 messages would: another member who reads gets them all, the quiet one
// fewer, and the connection ends without waiting for its silence.
TEST_F(RelayServiceTest, AMemberThatStopsReadingIsClosedOnceItsMessagesPassFourMiB) {
    auto host = Connect("outbox_host");
    auto witness = Connect("outbox_witness");
    Join(*host, "outbox_witness", *witness);
    const std::string quietToken = Testing::RegisterRelayAccount(service, "outbox_quiet");
    ASSERT_FALSE(quietToken.empty());
    QuietPeer quiet(service, quietToken);
    ASSERT_TRUE(quiet.WaitFor("hello", 15).has_value());
    ASSERT_TRUE(host->Send(Command("invite", "outbox_quiet")));
    std::optional<OnlinePacket> invite = quiet.WaitFor("invite", 15);
    ASSERT_TRUE(invite.has_value());
    OnlinePacket accept;
    accept.type = "accept_invite";
    accept.inviteToken = invite->inviteToken;
    ASSERT_TRUE(quiet.Send(accept));
    ASSERT_TRUE(quiet.WaitFor("room", 15).has_value());

    // All three load the race; the room is racing once the host hears it.
    const std::size_t hostFrom = host->Received().size();
    const std::size_t witnessFrom = witness->Received().size();
    ASSERT_TRUE(host->Send(Command("start")));
    std::optional<OnlinePacket> load = host->WaitFor("load", 15, hostFrom);
    ASSERT_TRUE(load.has_value() && load->room.has_value());
    const std::string race = load->room->race;
    ASSERT_TRUE(witness->WaitFor("load", 15, witnessFrom).has_value());
    ASSERT_TRUE(quiet.WaitFor("load", 15).has_value());
    OnlinePacket loaded;
    loaded.type = "loaded";
    loaded.race = race;
    ASSERT_TRUE(host->Send(loaded));
    ASSERT_TRUE(witness->Send(loaded));
    ASSERT_TRUE(quiet.Send(loaded));
    bool racing = false;
    const auto until = Clock::now() + std::chrono::seconds(15);
    for (std::size_t seen = hostFrom; !racing && Clock::now() < until;) {
        host->Poll();
        for (; seen < host->Received().size(); ++seen)
            racing = racing || (host->Received()[seen].type == "room" && host->Received()[seen].room &&
                                host->Received()[seen].room->state == "racing");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(racing);

    // A crew message of 64 people in random places: large, and little smaller in gzip.
    std::mt19937 random(43);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    OnlinePacket crew;
    crew.type = "crew";
    crew.race = race;
    for (int i = 0; i < 64; ++i) {
        OnlineCrewState person;
        for (float* field : {&person.x, &person.y, &person.z, &person.yaw, &person.vx, &person.vy, &person.vz,
                             &person.age, &person.ground, &person.clock, &person.blend, &person.crouch,
                             &person.along, &person.ax, &person.ay, &person.az, &person.anchorYaw, &person.walk,
                             &person.progress})
            *field = value(random);
        person.medics = std::vector<float>(9);
        for (float& m : *person.medics) m = value(random);
        crew.crew.push_back(person);
    }
    const std::string crewText = OnlineWire::Serialize(crew);
    ASSERT_LT(crewText.size(), OnlineRelay::MaxMessageBytes);
    bool binary = false;
    const std::size_t framed = OnlineRelay::Frame(crewText, binary).size();

    // Fewer than 2,048 messages in all, at most one each 4 ms (under the message rate) and no faster
    // than the host's socket takes them, the reader kept reading; the quiet member goes on sending so
    // that it is never silent.
    constexpr int Sends = 1400;
    const auto countCrew = [](const RelayPeer& peer, std::size_t from) {
        int n = 0;
        for (std::size_t i = from; i < peer.Received().size(); ++i) n += peer.Received()[i].type == "crew" ? 1 : 0;
        return n;
    };
    const auto sendEnd = Clock::now() + std::chrono::seconds(120);
    auto next = Clock::now();
    bool quietOpen = true;
    for (int n = 0; n < Sends && Clock::now() < sendEnd; ++n) {
        std::this_thread::sleep_until(next);
        while (!host->Send(crewText) && !host->Closed() && Clock::now() < sendEnd) {
            witness->Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        next = Clock::now() + std::chrono::milliseconds(4);
        witness->Poll();
        // Its write fails once the service has ended it.
        if (n % 50 == 0 && quietOpen) {
            OnlinePacket ping;
            ping.type = "ping";
            quietOpen = quiet.Send(ping);
        }
    }
    ASSERT_FALSE(host->Closed());
    // The witness's chat line comes after every crew message the relay passed on.
    const std::size_t chatFrom = witness->Received().size();
    bool chatted = false;
    for (int attempt = 0; attempt < 30 && !chatted; ++attempt) {
        ASSERT_TRUE(host->Send(Command("room_chat", "", "over")));
        chatted = witness->WaitFor("room_chat", 1, chatFrom).has_value();
    }
    ASSERT_TRUE(chatted);
    const int relayed = countCrew(*witness, 0);
    EXPECT_FALSE(witness->Closed());
    // What the quiet member was sent is twice what its 4 MiB queue and the sockets between (at most
    // 4 MiB of framed bytes) could hold.
    constexpr double MiB = 1024.0 * 1024.0;
    const double held = 4 * MiB / static_cast<double>(crewText.size()) + 4.1 * MiB / static_cast<double>(framed);
    ASSERT_GT(relayed, 2 * held) << relayed << " relayed; " << crewText.size() << " bytes, " << framed << " framed";

    int quietCrew = 0;
    bool ended = false;
    const auto drainEnd = Clock::now() + std::chrono::seconds(90);
    while (!ended && Clock::now() < drainEnd) {
        std::optional<OnlinePacket> packet = quiet.Next(std::chrono::duration<double>(drainEnd - Clock::now()).count(), ended);
        if (packet && packet->type == "crew") ++quietCrew;
    }
    EXPECT_TRUE(ended);
    EXPECT_LT(quietCrew, relayed);
}

// The service and its relay in this process, on two threads, trusted through a self-signed certificate.
struct InProcessRelay {
    explicit InProcessRelay(const char* name, int connectionsPerAddress = Service::RelayWebSockets::ConnectionsPerAddress)
        : folder(name), server(router, state, Settings(folder)),
          relay(server.Context(), {}, [this](const std::string& id) { return state.AccountId(id); },
                connectionsPerAddress) {
        server.SetWebSocketHandler(relay.Handler());
    }
    ~InProcessRelay() {
        if (runner.joinable()) {
            server.Stop();
            runner.join();
        }
        engine::TlsTrust::SetExtraCaFile({});
    }
    bool Listen() {
        std::string error;
        if (!server.Listen(error)) {
            ADD_FAILURE() << error;
            return false;
        }
        runner = std::thread([this] { server.Run(); });
        return true;
    }
    static Service::HttpsServer::Settings Settings(const engine::testing::TempDir& folder) {
        const Service::ServiceCertificate certificate = Service::ServiceCertificate::MakeSelfSigned();
        std::ofstream(folder.Path() / "cert.pem") << certificate.certificatePem;
        engine::TlsTrust::SetExtraCaFile((folder.Path() / "cert.pem").string());
        Service::HttpsServer::Settings settings;
        settings.certificatePem = certificate.certificatePem;
        settings.keyPem = certificate.keyPem;
        settings.threads = 2;
        return settings;
    }

    engine::testing::TempDir folder;
    Service::ServiceState state{Service::ServiceState::Settings{}};
    Service::ServiceRouter router{state, {"", "1.0.0"}};
    Service::HttpsServer server;
    Service::RelayWebSockets relay;
    std::thread runner;
};

// An account's profile is held while it has a connection open: a replaced connection's end leaves the
// newer one's, and the last connection's end lets it go.
TEST(RelayProfileTest, AProfileIsHeldWhileItsAccountHasAConnectionOpen) {
    InProcessRelay service("relay-profiles");
    ASSERT_TRUE(service.Listen());
    Service::ServiceState& state = service.state;
    Service::RelayWebSockets& relay = service.relay;
    Service::HttpsServer& server = service.server;

    const std::string livery = state.Register({"livery_one", "secret-pass", true}).body.value("sessionToken", "");
    const std::string other = state.Register({"livery_two", "secret-pass", true}).body.value("sessionToken", "");
    ASSERT_EQ(state.Profile(livery, {"Kestrel Works", 5}).status, 200);
    const auto heldBecomes = [&](const std::map<std::string, int>& expected) {
        const auto end = Clock::now() + std::chrono::seconds(15);
        while (relay.HeldProfiles() != expected && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return relay.HeldProfiles() == expected;
    };

    auto older = std::make_unique<RelayPeer>(server.Port(), livery);
    ASSERT_TRUE(older->Greeted(15));
    EXPECT_EQ(relay.HeldProfiles(), (std::map<std::string, int>{{"livery_one", 1}}));
    auto newer = std::make_unique<RelayPeer>(server.Port(), livery);
    ASSERT_TRUE(newer->Greeted(15));
    auto second = std::make_unique<RelayPeer>(server.Port(), other);
    ASSERT_TRUE(second->Greeted(15));
    EXPECT_TRUE(older->WaitClosed(15));
    older.reset();
    EXPECT_TRUE(heldBecomes({{"livery_one", 1}, {"livery_two", 1}}));

    // The newer connection's room still shows the account's team and livery.
    OnlinePacket create;
    create.type = "create";
    create.track = "kagiro";
    create.laps = 3;
    ASSERT_TRUE(newer->Send(create));
    std::optional<OnlinePacket> room = newer->WaitFor("room", 15);
    ASSERT_TRUE(room.has_value() && room->room.has_value());
    ASSERT_EQ(room->room->members.size(), 1u);
    EXPECT_EQ(room->room->members[0].team, "Kestrel Works");
    EXPECT_EQ(room->room->members[0].skin, 5);

    newer.reset();
    EXPECT_TRUE(heldBecomes({{"livery_two", 1}}));
    second.reset();
    EXPECT_TRUE(heldBecomes({}));
}

// The service with a relay of at most two connections per address: a third is refused, and one more
// is taken once an open one has ended.
TEST(RelayAddressCapTest, ConnectionsFromOneAddressAreCapped) {
    InProcessRelay service("relay-address-cap", 2);
    ASSERT_TRUE(service.Listen());
    Service::ServiceState& state = service.state;
    Service::HttpsServer& server = service.server;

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
}

}  // namespace
}  // namespace KagiroRacing
