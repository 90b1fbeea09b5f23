// The rules of a room on the relay of the real local service on 127.0.0.1: how many may join, who may
// start a race and who takes over from a host who leaves. A refused command gets no answer, so each check
// waits for the pong of a ping sent after it: the relay handles one connection's messages in order.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/net/tls_trust.h"
#include "online/online_records.h"
#include "tests/common/local_service.h"
#include "tests/common/relay_peer.h"

namespace KagiroRacing {
namespace {

using Testing::RelayPeer;

class RelayRoomRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start()) << service.Output();
        engine::TlsTrust::SetExtraCaFile(service.CertFile().string());
    }
    void TearDown() override { engine::TlsTrust::SetExtraCaFile({}); }

    RelayPeer& Connect(const std::string& id) {
        const std::string token = Testing::RegisterRelayAccount(service, id);
        EXPECT_FALSE(token.empty()) << id;
        auto& peer = peers[id];
        peer = std::make_unique<RelayPeer>(service, token);
        EXPECT_TRUE(peer->Greeted(15)) << id;
        return *peer;
    }
    RelayPeer& Peer(const std::string& id) { return *peers.at(id); }
    static OnlinePacket Command(const std::string& type, const std::string& id = {}) {
        OnlinePacket p;
        p.type = type;
        p.id = id;
        return p;
    }
    // Sends a ping and waits for its pong: everything the relay sent this peer before it has arrived.
    // Every ping is waited for, so the first pong after it is its own.
    bool Settle(const std::string& id) {
        RelayPeer& peer = Peer(id);
        OnlinePacket ping;
        ping.type = "ping";
        ping.echo = ++echo;
        const std::size_t from = peer.Received().size();
        if (!peer.Send(ping)) return false;
        std::optional<OnlinePacket> pong = peer.WaitFor("pong", 15, from);
        return pong && pong->echo == echo;
    }
    // The invitation token `host` sent `guest` (the newest).
    std::string Invite(const std::string& host, const std::string& guest) {
        const std::size_t from = Peer(guest).Received().size();
        EXPECT_TRUE(Peer(host).Send(Command("invite", guest)));
        std::optional<OnlinePacket> invite = Peer(guest).WaitFor("invite", 15, from);
        return invite ? invite->inviteToken : std::string();
    }
    void Accept(const std::string& guest, const std::string& token) {
        OnlinePacket accept;
        accept.type = "accept_invite";
        accept.inviteToken = token;
        ASSERT_TRUE(Peer(guest).Send(accept));
        ASSERT_TRUE(Settle(guest));
    }
    void Join(const std::string& host, const std::string& guest) { Accept(guest, Invite(host, guest)); }
    // The newest room this peer was sent ("load" carries the room too), after it settled.
    std::optional<OnlineRoom> RoomOf(const std::string& id) {
        EXPECT_TRUE(Settle(id));
        const auto& received = Peer(id).Received();
        for (auto it = received.rbegin(); it != received.rend(); ++it) {
            if ((it->type == "room" || it->type == "load") && it->room) return it->room;
            if (it->type == "room_left" || it->type == "room_closed") return std::nullopt;
        }
        return std::nullopt;
    }
    static std::vector<std::string> Ids(const std::vector<OnlinePerson>& people) {
        std::vector<std::string> ids;
        for (const OnlinePerson& person : people) ids.push_back(person.id);
        return ids;
    }
    std::size_t Count(const std::string& id, const std::string& type, std::size_t from = 0) {
        std::size_t n = 0;
        const auto& received = Peer(id).Received();
        for (std::size_t i = from; i < received.size(); ++i) n += received[i].type == type;
        return n;
    }
    // The room's race loaded by every racer: the room is racing.
    void Load(const std::vector<std::string>& racers) {
        const std::string race = RoomOf(racers.front())->race;
        for (const std::string& id : racers) {
            OnlinePacket loaded;
            loaded.type = "loaded";
            loaded.race = race;
            ASSERT_TRUE(Peer(id).Send(loaded));
            ASSERT_TRUE(Settle(id));
        }
    }

    Testing::LocalService service;
    std::map<std::string, std::unique_ptr<RelayPeer>> peers;
    double echo = 0;
};

// Four players fill a room. A fifth, invited while there was room, is refused with "房间已满" and keeps
// the lobby it had; the host cannot invite anyone more.
TEST_F(RelayRoomRulesTest, ARoomTakesFourAndRefusesTheFifth) {
    for (const char* id : {"full_host", "full_b", "full_c", "full_d", "full_e", "full_f"}) Connect(id);
    std::map<std::string, std::string> tokens;
    for (const char* guest : {"full_b", "full_c", "full_d", "full_e"}) tokens[guest] = Invite("full_host", guest);
    ASSERT_TRUE(Peer("full_e").Send(Command("create")));
    const std::optional<OnlineRoom> own = RoomOf("full_e");
    ASSERT_TRUE(own);
    for (const char* guest : {"full_b", "full_c", "full_d"}) Accept(guest, tokens[guest]);
    ASSERT_EQ(RoomOf("full_host")->members.size(), 4u);

    const std::size_t from = Peer("full_e").Received().size();
    Accept("full_e", tokens["full_e"]);
    std::optional<OnlinePacket> refused = Peer("full_e").WaitFor("error", 0, from);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "房间已满");
    EXPECT_EQ(Ids(RoomOf("full_host")->members),
              (std::vector<std::string>{"full_host", "full_b", "full_c", "full_d"}));
    const std::optional<OnlineRoom> kept = RoomOf("full_e");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->code, own->code);
    EXPECT_EQ(Ids(kept->members), std::vector<std::string>{"full_e"});

    const std::size_t before = Peer("full_f").Received().size();
    ASSERT_TRUE(Peer("full_host").Send(Command("invite", "full_f")));
    ASSERT_TRUE(Settle("full_host"));
    ASSERT_TRUE(Settle("full_f"));
    EXPECT_EQ(Count("full_f", "invite", before), 0u);
}

// Only the host starts, only from the lobby and only with at least two players in it.
TEST_F(RelayRoomRulesTest, OnlyTheHostStartsWithTwoOrMorePlayers) {
    for (const char* id : {"start_host", "start_guest"}) Connect(id);
    ASSERT_TRUE(Peer("start_host").Send(Command("create")));
    ASSERT_TRUE(Settle("start_host"));
    struct Step {
        const char* name;
        const char* sender;
        const char* state;  // the room's state after the start
        std::size_t loads;  // "load" messages the host has had
    } steps[] = {
        {"the host alone", "start_host", "lobby", 0},
        {"the guest", "start_guest", "lobby", 0},
        {"the host with the guest", "start_host", "loading", 1},
        {"the host again while loading", "start_host", "loading", 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (std::string(step.sender) == "start_guest") Join("start_host", "start_guest");
        ASSERT_TRUE(Peer(step.sender).Send(Command("start")));
        ASSERT_TRUE(Settle(step.sender));
        EXPECT_EQ(RoomOf("start_host")->state, step.state);
        EXPECT_EQ(Count("start_host", "load"), step.loads);
    }
}

// A host who leaves hands the room to the member with the lowest slot, not to the earliest member: in the
// lobby, and in a race among the racers still there.
TEST_F(RelayRoomRulesTest, TheHostHandsOverToTheLowestSlot) {
    for (const char* id : {"slot_a", "slot_b", "slot_c", "slot_d", "slot_e"}) Connect(id);
    for (const char* guest : {"slot_b", "slot_c", "slot_d"}) Join("slot_a", guest);
    // b leaves and e takes its slot 1: the members in order are a, c, d, e with slots 0, 2, 3, 1.
    ASSERT_TRUE(Peer("slot_b").Send(Command("leave")));
    ASSERT_TRUE(Settle("slot_b"));
    Join("slot_a", "slot_e");
    std::optional<OnlineRoom> room = RoomOf("slot_a");
    ASSERT_TRUE(room);
    ASSERT_EQ(Ids(room->members), (std::vector<std::string>{"slot_a", "slot_c", "slot_d", "slot_e"}));
    ASSERT_EQ(room->members[3].slot, 1);
    ASSERT_TRUE(Peer("slot_a").Send(Command("leave")));
    ASSERT_TRUE(Settle("slot_a"));
    EXPECT_EQ(RoomOf("slot_c")->host, "slot_e");

    // a comes back into slot 0, last in order; e starts the race and leaves it.
    Join("slot_e", "slot_a");
    room = RoomOf("slot_e");
    ASSERT_EQ(Ids(room->members), (std::vector<std::string>{"slot_c", "slot_d", "slot_e", "slot_a"}));
    ASSERT_EQ(room->members[3].slot, 0);
    ASSERT_TRUE(Peer("slot_e").Send(Command("start")));
    ASSERT_TRUE(Settle("slot_e"));
    Load({"slot_c", "slot_d", "slot_e", "slot_a"});
    ASSERT_EQ(RoomOf("slot_c")->state, "racing");
    ASSERT_TRUE(Peer("slot_e").Send(Command("leave")));
    ASSERT_TRUE(Settle("slot_e"));
    room = RoomOf("slot_c");
    ASSERT_TRUE(room);
    EXPECT_EQ(room->host, "slot_a");
    EXPECT_EQ(room->state, "racing");
}

// Snapshots and crew states reach the others only from the host; a guest's are dropped whole.
TEST_F(RelayRoomRulesTest, OnlyTheHostPublishesSnapshotsAndCrew) {
    for (const char* id : {"rights_host", "rights_guest"}) Connect(id);
    Join("rights_host", "rights_guest");
    ASSERT_TRUE(Peer("rights_host").Send(Command("start")));
    ASSERT_TRUE(Settle("rights_host"));
    Load({"rights_host", "rights_guest"});
    const std::string race = RoomOf("rights_host")->race;
    ASSERT_EQ(RoomOf("rights_host")->state, "racing");
    const auto message = [&](const std::string& kind) {
        OnlinePacket p;
        p.type = kind;
        p.race = race;
        p.seq = 1;
        p.time = 1.0;
        if (kind == "snapshot") {
            for (const char* id : {"rights_host", "rights_guest"}) {
                OnlineCarState car;
                car.id = id;
                car.finish = -1.0;
                p.cars.push_back(car);
            }
            p.weather = OnlineWeatherState();
        } else {
            p.crew.resize(2);
        }
        return p;
    };
    struct Case {
        const char* kind;
        const char* sender;
        const char* other;
        bool relayed;
    } cases[] = {
        {"snapshot", "rights_guest", "rights_host", false},
        {"crew", "rights_guest", "rights_host", false},
        {"snapshot", "rights_host", "rights_guest", true},
        {"crew", "rights_host", "rights_guest", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " from " + c.sender);
        const std::size_t from = Peer(c.other).Received().size();
        const std::size_t own = Peer(c.sender).Received().size();
        ASSERT_TRUE(Peer(c.sender).Send(message(c.kind)));
        ASSERT_TRUE(Settle(c.sender));
        ASSERT_TRUE(Settle(c.other));
        EXPECT_EQ(Count(c.other, c.kind, from), c.relayed ? 1u : 0u);
        if (!c.relayed) EXPECT_EQ(Count(c.sender, c.kind, own), 0u);
    }
}

}  // namespace
}  // namespace KagiroRacing
