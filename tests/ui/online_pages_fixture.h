#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "online/online_client.h"
#include "online/online_compression.h"
#include "online/online_records.h"
#include "tests/online/fake_socket.h"
#include "tests/ui/hud_fixture.h"

namespace KagiroRacing::Testing {

// The game's online client on a scripted socket and a manual clock, logged in as "ann": the server's
// messages are handed to the client, and what the pages send is read back from the socket.
class OnlinePagesTest : public ScriptedHUDTest {
protected:
    void SetUp() override {
        ScriptedHUDTest::SetUp();
        scene->Destroy(game->online);
        OnlineClocks clocks;
        clocks.unscaled = [this] { return static_cast<float>(clock); };
        clocks.realtime = [this] { return clock; };
        clocks.frame = [] { return 1.0f / 60.0f; };
        clocks.frameNumber = [] { return static_cast<long long>(engine::Time::FrameCount()); };
        client = game->Object().AddComponent<OnlineClient>([this] { return NewSocket(); }, clocks, false);
        client->game = game;
        game->online = client;
        session().AttachOnline(client);
        Step();
        game->accounts->User.emplace();
        game->accounts->User->id = "ann";
        game->accounts->Page = PortalPage::Online;
    }

    // The connection the client opens; a scripted socket unless a fixture serves it otherwise.
    virtual std::shared_ptr<OnlineSocket> NewSocket() {
        socket = std::make_shared<FakeSocket>();
        return socket;
    }

    // Steps until the transport is open, then the server's greeting arrives.
    void ConnectAndGreet() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!client->transport.Connected() && std::chrono::steady_clock::now() < until) {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(client->transport.Connected());
        OnlinePacket hello;
        hello.type = "hello";
        hello.id = "ann";
        hello.protocol = OnlineProtocolVersion;
        hello.weatherSupported = true;
        hello.server_time = clock + ServerAhead;
        Server(hello);
        ASSERT_TRUE(client->Connected());
        Sent();  // the greeting's ping
    }
    void Server(const OnlinePacket& packet) { client->Receive(OnlineWire::Serialize(packet)); }
    void Social(std::vector<OnlinePerson> friends, std::vector<OnlinePerson> incoming = {},
                std::vector<OnlinePerson> outgoing = {}) {
        OnlinePacket p;
        p.type = "social";
        p.friends = std::move(friends);
        p.incoming = std::move(incoming);
        p.outgoing = std::move(outgoing);
        Server(p);
    }
    void RoomUpdate(const OnlineRoom& room) {
        OnlinePacket p;
        p.type = "room";
        p.room = room;
        Server(p);
    }
    void RoomChatLine(const std::string& id, const std::string& text) {
        OnlinePacket p;
        p.type = "room_chat";
        p.id = id;
        p.room_code = client->Room ? client->Room->code : std::string();
        p.text = text;
        Server(p);
    }
    static OnlinePerson Person(const std::string& id, bool online) {
        OnlinePerson p;
        p.id = id;
        p.online = online;
        return p;
    }
    // A room of the given members in the lobby, "ann" hosting, no choice made yet.
    OnlineRoom Lobby(std::vector<std::string> ids) const {
        OnlineRoom room;
        room.code = "R7K2";
        room.host = "ann";
        room.track = "kagiro";
        room.state = "lobby";
        room.race = "race-1";
        room.laps = 5;
        for (const std::string& id : ids) {
            OnlinePerson member = Person(id, true);
            member.tyre = 1;
            room.members.push_back(member);
        }
        return room;
    }
    double ServerNow() const { return client->ServerNow(); }

    // Everything sent since the last call, pings left out.
    std::vector<OnlinePacket> Sent() {
        while (client->transport.StepSendLoop()) {
        }
        std::vector<OnlinePacket> out;
        if (!socket) return out;
        const auto all = socket->SentMessages();
        for (std::size_t i = read; i < all.size(); ++i) {
            std::vector<std::uint8_t> bytes = all[i].bytes;
            if (all[i].binary) {
                std::vector<std::uint8_t> plain;
                std::string error;
                if (!OnlineCompression::Decode(all[i].bytes, plain, error)) continue;
                bytes = plain;
            }
            OnlinePacket p;
            if (OnlineWire::Parse(std::string(bytes.begin(), bytes.end()), p) && p.type != "ping") out.push_back(p);
        }
        read = all.size();
        return out;
    }
    // The one packet sent since the last read; a failure when there is not exactly one.
    OnlinePacket SentOne() {
        const std::vector<OnlinePacket> sent = Sent();
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? OnlinePacket() : sent.back();
    }
    // A click at the centre of a rectangle of the front-end band.
    void Press(float x, float y, float w, float h) { ClickAt(hud->portalOffset + x + w / 2, y + h / 2); }
    bool Shown(const std::string& text) { return Text(text) != nullptr; }

    static constexpr double ServerAhead = 5000.0;
    double clock = 10.0;
    OnlineClient* client = nullptr;
    std::shared_ptr<FakeSocket> socket;
    std::size_t read = 0;
};

}  // namespace KagiroRacing::Testing
