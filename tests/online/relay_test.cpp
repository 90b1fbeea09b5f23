#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/json.h"
#include "online/online_compression.h"
#include "online/online_records.h"
#include "server/relay/online_relay.h"

namespace KagiroRacing {
namespace {

// The relay with every connection's received messages kept as packets and texts.
class RelayTest : public ::testing::Test {
protected:
    double now = 50.0;
    // What the service's tuning file holds; empty: no file.
    std::string tuningText;
    // The service's accounts by lower-case id; empty: every id is one.
    std::map<std::string, std::string> known;
    OnlineRelay relay{Settings([this] { return tuningText; }), [this] { return now; }, {},
                      [this](const std::string& id) -> std::optional<std::string> {
                          if (known.empty()) return id;
                          std::string lower = id;
                          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                          auto it = known.find(lower);
                          if (it == known.end()) return std::nullopt;
                          return it->second;
                      }};
    std::map<std::string, int> ids;
    std::map<std::string, int> closedTimes;
    std::map<std::string, std::vector<std::string>> inbox;

    static OnlineRelay::Settings Settings(std::function<std::string()> tuning) {
        OnlineRelay::Settings s;
        s.tuning = std::move(tuning);
        s.seed = 3;
        s.countdownSeconds = 3.0;
        s.joinSeconds = 10.0;
        return s;
    }
    void SetUp() override { engine::Log::SetQuiet(true); }
    void TearDown() override { engine::Log::SetQuiet(false); }

    void Connect(const std::string& id) {
        ids[id] = relay.Open(
            id, [this, id](const std::string& text) { inbox[id].push_back(text); }, [this, id] { ++closedTimes[id]; });
    }
    void Say(const std::string& id, const std::string& text) { relay.Receive(ids[id], text); }
    void Say(const std::string& id, const OnlinePacket& p) { Say(id, OnlineWire::Serialize(p)); }
    void Cmd(const std::string& id, const std::string& type, const std::string& target = "", const std::string& text = "") {
        OnlinePacket p;
        p.type = type;
        p.id = target;
        p.text = text;
        Say(id, p);
    }
    std::vector<OnlinePacket> Of(const std::string& id, const std::string& type) {
        std::vector<OnlinePacket> out;
        for (const std::string& text : inbox[id]) {
            OnlinePacket p;
            if (OnlineWire::Parse(text, p) && p.type == type) out.push_back(p);
        }
        return out;
    }
    const OnlineRoom& RoomOf(const std::string& id) { return *relay.RoomOf(id); }
    // The host's lobby with the guest in it.
    void Join(const std::string& host, const std::string& guest) {
        Connect(host);
        Connect(guest);
        Cmd(host, "invite", guest);
        OnlinePacket accept;
        accept.type = "accept_invite";
        accept.inviteToken = Of(guest, "invite").back().inviteToken;
        Say(guest, accept);
    }

    // host "a" with the others in a lobby, then racing.
    void Racing(const std::vector<std::string>& guests) {
        Connect("a");
        for (const auto& g : guests) {
            Connect(g);
            Cmd("a", "invite", g);
            OnlinePacket accept;
            accept.type = "accept_invite";
            accept.inviteToken = Of(g, "invite").back().inviteToken;
            Say(g, accept);
        }
        Cmd("a", "start");
        const std::string race = RoomOf("a").race;
        for (const auto& id : RoomOf("a").members) {
            OnlinePacket loaded;
            loaded.type = "loaded";
            loaded.race = race;
            Say(id.id, loaded);
        }
        ASSERT_EQ(RoomOf("a").state, "racing");
    }
    void Retire(const std::string& id) {
        OnlinePacket p;
        p.type = "retire";
        p.race = RoomOf(id).race;
        Say(id, p);
    }
    OnlineCarState Car(const std::string& id, float distance) {
        OnlineCarState s;
        s.id = id;
        s.raceDistance = distance;
        s.finish = -1.0;
        return s;
    }
    void Snapshot(const std::string& from, std::vector<OnlineCarState> cars, double time, int seq = 1) {
        OnlinePacket p;
        p.type = "snapshot";
        p.race = RoomOf(from).race;
        p.seq = seq;
        p.time = time;
        p.cars = std::move(cars);
        p.weather = OnlineWeatherState();
        Say(from, p);
    }
};

TEST_F(RelayTest, EndpointAndFraming) {
    EXPECT_TRUE(OnlineRelay::AcceptsTarget("/games/kagiro-racing/api/online/ws?protocol=8&gzip=1"));
    EXPECT_TRUE(OnlineRelay::AcceptsTarget("/games/kagiro-racing/api/online/ws?gzip=1&protocol=8"));
    EXPECT_FALSE(OnlineRelay::AcceptsTarget("/games/kagiro-racing/api/online/ws?protocol=7&gzip=1"));
    EXPECT_FALSE(OnlineRelay::AcceptsTarget("/games/kagiro-racing/api/online/ws?protocol=8"));
    EXPECT_FALSE(OnlineRelay::AcceptsTarget("/games/other/api/online/ws?protocol=8&gzip=1"));
    bool binary = true;
    EXPECT_EQ(OnlineRelay::Frame(std::string(256, 'x'), binary).size(), 256u);
    EXPECT_FALSE(binary);
    const std::vector<std::uint8_t> packed = OnlineRelay::Frame(std::string(257, 'x'), binary);
    EXPECT_TRUE(binary);
    std::vector<std::uint8_t> out;
    std::string error;
    ASSERT_TRUE(OnlineCompression::Decode(packed, out, error));
    EXPECT_EQ(out.size(), 257u);

    Connect("a");
    const auto hello = Of("a", "hello");
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].id, "a");
    EXPECT_EQ(hello[0].protocol, 8);
    EXPECT_TRUE(hello[0].weatherSupported);
    EXPECT_EQ(hello[0].server_time, 50.0);
    EXPECT_EQ(hello[0].tracks.size(), 6u);
    EXPECT_EQ(Of("a", "social").size(), 1u);
    OnlinePacket ping;
    ping.type = "ping";
    ping.echo = 12.25;
    Say("a", ping);
    ASSERT_EQ(Of("a", "pong").size(), 1u);
    EXPECT_EQ(Of("a", "pong")[0].echo, 12.25);
}

TEST_F(RelayTest, FriendsChatsAndInvitations) {
    Connect("a");
    Connect("b");
    Cmd("a", "request_friend", "  b ");
    ASSERT_FALSE(Of("b", "social").empty());
    EXPECT_EQ(Of("b", "social").back().incoming.size(), 1u);
    Cmd("b", "accept_friend", "a");
    ASSERT_EQ(Of("a", "social").back().friends.size(), 1u);
    EXPECT_TRUE(Of("a", "social").back().friends[0].online);

    Cmd("a", "dm", "b", "hello");
    ASSERT_EQ(Of("b", "dm").size(), 1u);
    ASSERT_EQ(Of("a", "dm").size(), 1u);  // echoed to the sender
    EXPECT_EQ(Of("a", "dm")[0].to, "b");

    Cmd("a", "invite", "b");  // no room yet: one is made
    ASSERT_EQ(Of("a", "room").size(), 1u);
    const auto invite = Of("b", "invite");
    ASSERT_EQ(invite.size(), 1u);
    EXPECT_EQ(invite[0].id, "a");
    EXPECT_EQ(invite[0].code, RoomOf("a").code);
    OnlinePacket forged;
    forged.type = "accept_invite";
    forged.inviteToken = invite[0].inviteToken;
    Connect("c");
    Say("c", forged);  // not for c
    EXPECT_EQ(relay.RoomOf("c"), nullptr);
    Say("b", forged);
    ASSERT_NE(relay.RoomOf("b"), nullptr);
    EXPECT_EQ(RoomOf("b").members.size(), 2u);
    EXPECT_EQ(RoomOf("b").members[1].slot, 1);
    Say("b", forged);  // used up
    Cmd("b", "room_chat", "", "hi all");
    ASSERT_EQ(Of("a", "room_chat").size(), 1u);
    ASSERT_EQ(Of("b", "room_chat").size(), 1u);
    EXPECT_EQ(Of("a", "room_chat")[0].room_code, RoomOf("a").code);
    // Only the host starts.
    Cmd("b", "start");
    EXPECT_EQ(RoomOf("a").state, "lobby");
    Cmd("a", "start");
    EXPECT_EQ(RoomOf("a").state, "loading");
    EXPECT_EQ(Of("b", "load").size(), 1u);
}

TEST_F(RelayTest, RaceMessagesNeedTheSendersRights) {
    Racing({"b"});
    const std::string race = RoomOf("a").race;
    EXPECT_EQ(RoomOf("a").start_at, 53.0);
    inbox.clear();
    // A guest's input goes to the host with the sender; the host's own input goes nowhere.
    Say("b", "{\"type\":\"input\",\"race\":\"" + race + "\",\"seq\":4,\"analogInput\":true,\"analogBrake\":true,"
             "\"throttle\":1,\"brake\":0,\"turn\":0.5}");
    ASSERT_EQ(inbox["a"].size(), 1u);
    EXPECT_EQ(inbox["a"][0].rfind("{\"type\":\"input\",\"id\":\"b\"", 0), 0u);
    Say("a", "{\"type\":\"input\",\"race\":\"" + race + "\",\"seq\":4}");
    Say("b", "{\"type\":\"input\",\"race\":\"other\",\"seq\":5}");
    EXPECT_EQ(inbox["a"].size(), 1u);
    // Actions go to the host, its own included.
    Say("a", "{\"type\":\"action\",\"race\":\"" + race + "\",\"action\":\"pit_open\"}");
    Say("b", "{\"type\":\"action\",\"race\":\"" + race + "\",\"action\":\"explode\"}");
    ASSERT_EQ(Of("a", "action").size(), 1u);
    EXPECT_EQ(Of("a", "action")[0].id, "a");
    // Snapshots and crew only from the host.
    Snapshot("b", {Car("a", 10), Car("b", 20)}, 1.0);
    OnlinePacket crew;
    crew.type = "crew";
    crew.race = race;
    crew.crew.resize(3);
    Say("b", crew);
    EXPECT_TRUE(Of("a", "snapshot").empty());
    EXPECT_TRUE(Of("a", "crew").empty());
    Say("a", crew);
    EXPECT_EQ(Of("b", "crew").size(), 1u);
    EXPECT_TRUE(Of("a", "crew").empty());
    // Garbage and oversized messages are dropped; the room stays.
    const int dropped = relay.Dropped();
    Say("b", "not json at all");
    Say("b", std::string(70000, '{'));
    Say("b", "{\"type\":\"snapshot\",\"cars\":\"x\"}");
    EXPECT_EQ(relay.Dropped(), dropped + 3);
    EXPECT_EQ(RoomOf("a").state, "racing");
    // A snapshot with a value outside the tables is dropped whole.
    OnlineCarState bad = Car("b", 20);
    bad.tyre = 9;
    Snapshot("a", {Car("a", 10), bad}, 1.0);
    EXPECT_TRUE(Of("b", "snapshot").empty());
}

TEST_F(RelayTest, FloodFromOnePeerIsCapped) {
    Racing({"b", "c"});
    const std::string race = RoomOf("a").race;
    inbox.clear();
    for (int i = 0; i < 10000; ++i)
        Say("b", "{\"type\":\"input\",\"race\":\"" + race + "\",\"seq\":" + std::to_string(i) + "}");
    EXPECT_LE(inbox["a"].size(), static_cast<size_t>(OnlineRelay::MessagesPerSecond));
    Say("c", "{\"type\":\"input\",\"race\":\"" + race + "\",\"seq\":1}");
    EXPECT_EQ(inbox["a"].back().rfind("{\"type\":\"input\",\"id\":\"c\"", 0), 0u);
    now += 1.0;
    Say("b", "{\"type\":\"input\",\"race\":\"" + race + "\",\"seq\":99999}");
    EXPECT_NE(inbox["a"].back().find("99999"), std::string::npos);
}

// Over the rate a connection's inputs wait as the newest one for the next second and cost its other
// messages nothing; control messages pass whatever the rate.
TEST_F(RelayTest, OverTheRateInputsAreHeldAndControlMessagesPass) {
    Racing({"b", "c"});
    const std::string race = RoomOf("a").race;
    const auto input = [&](int seq) {
        return "{\"type\":\"input\",\"race\":\"" + race + "\",\"seq\":" + std::to_string(seq) + "}";
    };
    const auto inputsAtHost = [&] {
        std::vector<int> seqs;
        for (const OnlinePacket& p : Of("a", "input")) seqs.push_back(p.seq);
        return seqs;
    };
    const auto ping = [&](const std::string& id, int count) {
        OnlinePacket p;
        p.type = "ping";
        for (int i = 0; i < count; ++i) Say(id, p);
    };
    inbox.clear();
    now += 1.0;  // a second of its own
    for (int i = 1; i <= 1000; ++i) Say("b", input(i));
    ASSERT_EQ(inputsAtHost().size(), static_cast<size_t>(OnlineRelay::MessagesPerSecond));
    EXPECT_EQ(inputsAtHost().back(), OnlineRelay::MessagesPerSecond);
    ping("b", OnlineRelay::MessagesPerSecond);
    EXPECT_EQ(Of("b", "pong").size(), static_cast<size_t>(OnlineRelay::MessagesPerSecond));
    Cmd("b", "room_chat", "", "over the rate");
    EXPECT_TRUE(Of("a", "room_chat").empty());
    Say("b", "{\"type\":\"action\",\"race\":\"" + race + "\",\"action\":\"pit_open\"}");
    ASSERT_EQ(Of("a", "action").size(), 1u);
    // The next second brings the newest held input only.
    now += 1.0;
    relay.Tick();
    ASSERT_EQ(inputsAtHost().size(), static_cast<size_t>(OnlineRelay::MessagesPerSecond) + 1);
    EXPECT_EQ(inputsAtHost().back(), 1000);
    // A held input is dropped for a newer one that opens the next second.
    for (int i = 1001; i <= 1500; ++i) Say("b", input(i));
    now += 1.0;
    Say("b", input(2000));
    EXPECT_EQ(inputsAtHost().back(), 2000);
    relay.Tick();
    EXPECT_EQ(inputsAtHost().back(), 2000);
    // Retiring and leaving over the rate.
    ping("b", OnlineRelay::MessagesPerSecond + 5);
    Retire("b");
    ASSERT_EQ(Of("c", "retired").size(), 1u);
    EXPECT_EQ(Of("c", "retired")[0].id, "b");
    ping("c", OnlineRelay::MessagesPerSecond + 5);
    Cmd("c", "leave");
    EXPECT_EQ(relay.RoomOf("c"), nullptr);
}

// Each connection and kind has its own log budget, so a later drop of another kind is still logged.
TEST_F(RelayTest, DropsAreLoggedPerConnectionAndKind) {
    Racing({"b", "c"});
    const int before = relay.Dropped();
    std::vector<std::string> lines;
    const int listener = engine::Log::AddListener([&](engine::LogLevel, std::string_view line) {
        if (line.find("RELAY_DROPPED") != std::string_view::npos) lines.emplace_back(line);
    });
    const auto count = [&](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    for (int i = 0; i < 40; ++i) Say("b", "{\"type\":\"input\",\"race\":\"another\",\"seq\":1}");
    const std::string b = "connection=" + std::to_string(ids["b"]) + " ";
    const std::string c = "connection=" + std::to_string(ids["c"]) + " ";
    EXPECT_EQ(count(b + "kind=input input refused"), 21);  // 1 to 20, then 32
    Say("b", "{\"type\":\"loaded\",\"race\":\"another\"}");
    Say("c", "{\"type\":\"input\",\"race\":\"another\",\"seq\":1}");
    EXPECT_EQ(count(b + "kind=loaded stray loaded"), 1);
    EXPECT_EQ(count(c + "kind=input input refused"), 1);
    EXPECT_EQ(relay.Dropped(), before + 42);
    engine::Log::RemoveListener(listener);
}

// A message's kind is read before it is parsed, and each kind has its own size bound.
TEST_F(RelayTest, KindAndSizeAreCheckedBeforeParsing) {
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {R"({"type":"ping","echo":1})", "ping"},
        {R"(  { "seq" : 3 , "cars":[{"type":"x"},"}"], "type" : "input" })", "input"},
        {R"({"text":"a\"type\":\"b","type":"dm"})", "dm"},
        {R"({"type":"p\u0069ng"})", ""},
        {R"({"type":7})", ""},
        {R"({"seq":1})", ""},
        {R"(["type","ping"])", ""},
        {R"({"a":{"type":"ping"}})", ""},
        {R"({"type":"ping)", ""},
        {"", ""},
    };
    for (const auto& [text, kind] : kinds) EXPECT_EQ(OnlineRelay::KindOf(text), kind) << text;
    EXPECT_EQ(OnlineRelay::LimitFor("snapshot"), OnlineRelay::MaxMessageBytes);
    EXPECT_EQ(OnlineRelay::LimitFor("input"), OnlineRelay::MaxShortMessageBytes);
    EXPECT_EQ(OnlineRelay::LimitFor("teleport"), 0u);
    // The longest short message a client sends: a whole packet with a chat line of escapes.
    OnlinePacket longest;
    longest.type = "room_chat";
    longest.id = std::string(64, 'x');
    longest.text = std::string(OnlineRelay::MaxTextBytes, '\x01');
    EXPECT_LE(OnlineWire::Serialize(longest).size(), OnlineRelay::MaxShortMessageBytes);

    Racing({"b"});
    const std::string race = RoomOf("a").race;
    inbox.clear();
    const int dropped = relay.Dropped();
    const std::string padding(10000, ' ');
    Say("b", "{\"type\":\"input\",\"race\":\"" + race + "\",\"seq\":4" + padding + "}");  // too long for an input
    Say("b", "{\"type\":\"snapshot\",\"race\":\"" + race + "\"" + std::string(60000, ' ') + "}");  // not the host
    Say("b", "{\"type\":\"input\",\"type\":\"snapshot\",\"race\":\"" + race + "\"}");  // two kinds
    EXPECT_EQ(relay.Dropped(), dropped + 3);
    EXPECT_TRUE(inbox["a"].empty());
    // The host's large snapshot still goes through.
    Snapshot("a", {Car("a", 10), Car("b", 20)}, 1.0);
    EXPECT_EQ(Of("b", "snapshot").size(), 1u);
}

// Friend requests go to existing accounts (by their stored id), at most MaxPendingRequests wait
// on either side, and each one lists only the two accounts' own entries.
TEST_F(RelayTest, FriendRequestsNeedAnAccountAndAreCapped) {
    known = {{"a", "a"}, {"bob", "Bob"}};
    for (int i = 0; i < 40; ++i) known["p" + std::to_string(i)] = "p" + std::to_string(i);
    Connect("a");
    Connect("Bob");
    const int dropped = relay.Dropped();
    Cmd("a", "request_friend", "nobody");
    EXPECT_EQ(relay.Dropped(), dropped + 1);
    EXPECT_TRUE(Of("a", "social").back().outgoing.empty());
    Cmd("a", "request_friend", " BOB ");
    ASSERT_EQ(Of("a", "social").back().outgoing.size(), 1u);
    EXPECT_EQ(Of("a", "social").back().outgoing[0].id, "Bob");
    EXPECT_TRUE(Of("a", "social").back().outgoing[0].online);
    ASSERT_EQ(Of("Bob", "social").back().incoming.size(), 1u);
    // The same request again changes nothing and sends nothing.
    const size_t socials = Of("Bob", "social").size();
    Cmd("a", "request_friend", "bob");
    EXPECT_EQ(Of("Bob", "social").size(), socials);

    for (int i = 0; i < 40; ++i) Cmd("a", "request_friend", "p" + std::to_string(i));
    EXPECT_EQ(Of("a", "social").back().outgoing.size(), OnlineRelay::MaxPendingRequests);
    Cmd("Bob", "reject_friend", "a");
    EXPECT_EQ(Of("a", "social").back().outgoing.size(), OnlineRelay::MaxPendingRequests - 1);
    Cmd("a", "request_friend", "p39");  // room again
    const auto waiting = Of("a", "social").back().outgoing;
    EXPECT_EQ(waiting.size(), OnlineRelay::MaxPendingRequests);
    EXPECT_TRUE(std::any_of(waiting.begin(), waiting.end(), [](const OnlinePerson& p) { return p.id == "p39"; }));
    // A request back is an acceptance: both are friends, nothing waits between them.
    Connect("p0");
    Cmd("p0", "request_friend", "a");
    EXPECT_EQ(Of("p0", "social").back().friends.size(), 1u);
    EXPECT_TRUE(Of("p0", "social").back().outgoing.empty());
    EXPECT_EQ(Of("a", "social").back().friends.size(), 1u);
    EXPECT_EQ(Of("a", "social").back().outgoing.size(), OnlineRelay::MaxPendingRequests - 1);
}

// Invitations go to connected players, at most MaxPendingInvitations wait per inviter, and they lapse.
TEST_F(RelayTest, InvitationsLapse) {
    Connect("a");
    Connect("b");
    const int dropped = relay.Dropped();
    Cmd("a", "invite", "offline");
    EXPECT_EQ(relay.Dropped(), dropped + 1);
    EXPECT_EQ(relay.PendingInvitations(), 0u);
    for (size_t i = 0; i < OnlineRelay::MaxPendingInvitations + 5; ++i) Cmd("a", "invite", "b");
    EXPECT_EQ(relay.PendingInvitations(), OnlineRelay::MaxPendingInvitations);
    const auto invites = Of("b", "invite");
    ASSERT_EQ(invites.size(), OnlineRelay::MaxPendingInvitations);
    now += OnlineRelay::InvitationSeconds - 1.0;
    Cmd("a", "ping");  // not silent past the limit
    OnlinePacket accept;
    accept.type = "accept_invite";
    accept.inviteToken = invites[0].inviteToken;
    Say("b", accept);
    ASSERT_NE(relay.RoomOf("b"), nullptr);
    Cmd("b", "leave");
    now += 2.0;
    accept.inviteToken = invites[1].inviteToken;
    Say("b", accept);
    EXPECT_EQ(relay.RoomOf("b"), nullptr);
    relay.Tick();
    EXPECT_EQ(relay.PendingInvitations(), 0u);
    Cmd("a", "invite", "b");  // room again
    EXPECT_EQ(relay.PendingInvitations(), 1u);
}

// A second connection of an account replaces the first, which is closed and hears nothing more.
TEST_F(RelayTest, AReplacedConnectionIsClosed) {
    Connect("a");
    Connect("b");
    Cmd("a", "create");
    ASSERT_NE(relay.RoomOf("a"), nullptr);
    const int first = ids["a"];
    Connect("a");
    EXPECT_EQ(closedTimes["a"], 1);
    EXPECT_EQ(closedTimes["b"], 0);
    EXPECT_EQ(relay.RoomOf("a"), nullptr);
    const size_t heard = inbox["a"].size();
    relay.Receive(first, R"({"type":"ping","echo":1})");
    EXPECT_EQ(inbox["a"].size(), heard);
    Say("a", R"({"type":"ping","echo":2})");
    EXPECT_EQ(Of("a", "pong").back().echo, 2.0);
    relay.Closed(first);  // the old socket's end changes nothing
    Cmd("b", "dm", "a", "still here");
    EXPECT_EQ(Of("a", "dm").size(), 1u);
}

TEST_F(RelayTest, LiveClassificationChampionAndCompletion) {
    Racing({"b", "c"});
    // b runs at 20 m/s, c one second behind it, a at 10 m/s.
    int seq = 0;
    for (int i = 0; i <= 40; ++i) {
        const float t = 0.5f * static_cast<float>(i);
        Snapshot("a", {Car("a", 10.0f * t), Car("b", 20.0f * t), Car("c", std::max(0.0f, 20.0f * (t - 1.0f)))}, t, ++seq);
    }
    auto snaps = Of("b", "snapshot");
    ASSERT_EQ(snaps.size(), 41u);
    const auto& cars = snaps.back().cars;
    EXPECT_EQ(cars[0].rank, 3);
    EXPECT_EQ(cars[1].rank, 1);
    EXPECT_EQ(cars[2].rank, 2);
    EXPECT_EQ(cars[1].gap, "领跑");
    EXPECT_EQ(cars[2].gap, "+1.0秒");  // c reached 250 m one second after b
    // Type first, so that the clients coalesce it.
    size_t relayed = 0;
    for (const std::string& text : inbox["b"])
        if (text.find("\"snapshot\"") != std::string::npos && text.find("\"type\":\"snapshot\"") < 10) {
            EXPECT_EQ(text.rfind("{\"type\":\"snapshot\"", 0), 0u);
            ++relayed;
        }
    EXPECT_EQ(relayed, 41u);
    EXPECT_FALSE(RoomOf("a").results.empty());

    // c retires (through the service), b finishes first, a last.
    Retire("c");
    EXPECT_EQ(Of("a", "retired").size(), 1u);
    OnlineCarState bFinished = Car("b", 6000);
    bFinished.finished = true;
    bFinished.finish = 95.0;
    Snapshot("a", {Car("a", 5000), bFinished, Car("c", 260)}, 95.5, ++seq);
    EXPECT_EQ(RoomOf("a").champion, "b");
    const auto latest = Of("b", "snapshot").back();
    EXPECT_TRUE(latest.cars[2].retired);
    EXPECT_EQ(latest.cars[2].retireOrder, 1);
    EXPECT_EQ(latest.cars[1].finishOrder, 1);
    EXPECT_EQ(latest.cars[2].gap, "DNF");
    EXPECT_FALSE(latest.complete);
    OnlineCarState aFinished = Car("a", 6000);
    aFinished.finished = true;
    aFinished.finish = 99.0;
    // With a retired racer the results wait 4 s from the first finish.
    now += 3.5;
    Snapshot("a", {aFinished, bFinished, Car("c", 260)}, 99.0, ++seq);
    EXPECT_FALSE(Of("c", "snapshot").back().complete);
    now += 0.5;
    Snapshot("a", {aFinished, bFinished, Car("c", 260)}, 99.5, ++seq);
    EXPECT_TRUE(Of("c", "snapshot").back().complete);
    EXPECT_EQ(RoomOf("a").state, "results");
    const OnlineRoom& room = RoomOf("a");
    ASSERT_EQ(room.results.size(), 3u);
    for (const OnlineResult& row : room.results) {
        if (row.id == "a") {
            EXPECT_EQ(row.rank, 2);
        }
        if (row.id == "b") {
            EXPECT_EQ(row.rank, 1);
        }
        if (row.id == "c") {
            EXPECT_TRUE(row.retired);
        }
    }

    // Rematch: a and c join late, b does not; the window closes.
    Cmd("c", "rematch");
    EXPECT_EQ(RoomOf("a").state, "joining");
    Cmd("a", "rematch");
    now += 11.0;
    relay.Tick();
    EXPECT_EQ(Of("b", "room_left").size(), 1u);
    EXPECT_EQ(relay.RoomOf("b"), nullptr);
    EXPECT_EQ(RoomOf("a").state, "loading");
    EXPECT_EQ(RoomOf("a").host, "a");
    EXPECT_EQ(Of("c", "load").size(), 2u);
}

// After the first finish the others get 20 s; then the race completes as it stands, by distance, and
// every peer gets the same final snapshot. Without a snapshot at the deadline the service's own tick ends
// it with the last one.
TEST_F(RelayTest, TheFinishWaitEndsTheRace) {
    for (const bool hostSendsOn : {true, false}) {
        SCOPED_TRACE(hostSendsOn ? "host sends on" : "host silent after the finish");
        inbox.clear();
        ids.clear();
        Racing({"b", "c"});
        int seq = 0;
        OnlineCarState aFinished = Car("a", 1000);
        aFinished.finished = true;
        aFinished.finish = 61.0;
        Snapshot("a", {aFinished, Car("b", 850), Car("c", 100)}, 61.0, ++seq);
        EXPECT_EQ(RoomOf("a").champion, "a");
        now += 19.5;
        if (hostSendsOn) Snapshot("a", {aFinished, Car("b", 990), Car("c", 100)}, 80.5, ++seq);
        relay.Tick();
        EXPECT_EQ(RoomOf("a").state, "racing");
        EXPECT_FALSE(Of("b", "snapshot").back().complete);
        now += 0.5;
        if (hostSendsOn) Snapshot("a", {aFinished, Car("b", 995), Car("c", 100)}, 81.0, ++seq);
        relay.Tick();
        ASSERT_EQ(RoomOf("a").state, "results");
        std::string final;
        for (const std::string& id : {"a", "b", "c"}) {
            const auto it = std::find_if(inbox[id].rbegin(), inbox[id].rend(), [](const std::string& t) {
                return t.rfind("{\"type\":\"snapshot\"", 0) == 0;
            });
            ASSERT_NE(it, inbox[id].rend()) << id;
            if (final.empty()) final = *it;
            EXPECT_EQ(*it, final) << id;
        }
        OnlinePacket last;
        ASSERT_TRUE(OnlineWire::Parse(final, last));
        EXPECT_TRUE(last.complete);
        EXPECT_EQ(last.seq, seq);
        std::map<std::string, int> ranks;
        for (const OnlineCarState& car : last.cars) ranks[car.id] = car.rank;
        EXPECT_EQ(ranks, (std::map<std::string, int>{{"a", 1}, {"b", 2}, {"c", 3}}));
        for (const OnlineResult& row : RoomOf("a").results) {
            EXPECT_EQ(row.rank, ranks[row.id]) << row.id;
            EXPECT_EQ(row.finished, row.id == "a") << row.id;
        }
        // A later snapshot of the host changes nothing; the host gets the final one again.
        inbox.clear();
        OnlineCarState bFinished = Car("b", 1000);
        bFinished.finished = true;
        bFinished.finish = 81.1;
        Snapshot("a", {aFinished, bFinished, Car("c", 100)}, 81.1, ++seq);
        ASSERT_EQ(inbox["a"].size(), 1u);
        EXPECT_EQ(inbox["a"][0], final);
        EXPECT_TRUE(inbox["b"].empty());
        for (const OnlineResult& row : RoomOf("a").results) EXPECT_EQ(row.finished, row.id == "a") << row.id;
        for (const std::string& id : {"a", "b", "c"}) Cmd(id, "leave");
    }
}

// A connection that sends nothing for the silence limit is closed, and its racer retires.
TEST_F(RelayTest, ASilentRacerIsClosedAndRetired) {
    Racing({"b", "c"});
    OnlinePacket ping;
    ping.type = "ping";
    for (int i = 1; i <= 30; ++i) {
        now += 2.0;
        Say("a", ping);
        Say("b", ping);
        relay.Tick();
        if (i == 29) {
            EXPECT_EQ(closedTimes["c"], 0);
            EXPECT_NE(relay.RoomOf("c"), nullptr);
        }
    }
    EXPECT_EQ(closedTimes["c"], 1);
    EXPECT_EQ(relay.RoomOf("c"), nullptr);
    ASSERT_EQ(Of("b", "retired").size(), 1u);
    EXPECT_EQ(Of("b", "retired")[0].id, "c");
    EXPECT_EQ(closedTimes["a"] + closedTimes["b"], 0);
    EXPECT_EQ(RoomOf("a").state, "racing");
}

TEST_F(RelayTest, RematchWithoutTheHostGoesToTheFirstJoiner) {
    Racing({"b", "c"});
    Retire("a");
    Retire("b");
    Retire("c");
    EXPECT_EQ(RoomOf("a").state, "racing");
    now += 4.0;
    relay.Tick();
    EXPECT_EQ(RoomOf("a").state, "results");
    Cmd("c", "rematch");
    Cmd("b", "rematch");
    now += 11.0;
    relay.Tick();
    EXPECT_EQ(relay.RoomOf("a"), nullptr);
    EXPECT_EQ(RoomOf("b").host, "c");
    EXPECT_EQ(RoomOf("b").state, "loading");
}

TEST_F(RelayTest, HostLeavingHandsTheRaceOnWithTheLastSnapshot) {
    Racing({"b", "c"});
    Snapshot("a", {Car("a", 100), Car("b", 300), Car("c", 200)}, 10.0, 7);
    inbox.clear();
    Cmd("a", "leave");
    EXPECT_EQ(RoomOf("b").host, "b");
    ASSERT_GE(inbox["b"].size(), 3u);
    OnlinePacket last;
    ASSERT_TRUE(OnlineWire::Parse(inbox["b"].back(), last));
    EXPECT_EQ(last.type, "snapshot");
    EXPECT_EQ(last.seq, 7);
    EXPECT_EQ(Of("c", "retired").size(), 1u);
    EXPECT_EQ(Of("c", "retired")[0].id, "a");
    EXPECT_TRUE(Of("c", "snapshot").empty());  // the stored snapshot goes to the new host only
    // A dropped connection is a leave as well; the last member closes the room.
    relay.Closed(ids["b"]);
    EXPECT_EQ(RoomOf("c").host, "c");
    relay.Closed(ids["c"]);
    EXPECT_EQ(relay.RoomOf("c"), nullptr);
}

TEST_F(RelayTest, LobbyChoicesAreFirstComeAndTimed) {
    Connect("a");
    Connect("b");
    Cmd("a", "invite", "b");
    OnlinePacket accept;
    accept.type = "accept_invite";
    accept.inviteToken = Of("b", "invite").back().inviteToken;
    Say("b", accept);
    OnlinePacket track;
    track.type = "settings";
    track.choice = "track";
    track.track = "monza";
    Say("b", track);
    EXPECT_EQ(RoomOf("a").track, "monza");
    EXPECT_EQ(RoomOf("a").track_owner, "b");
    track.track = "spa";
    Say("a", track);  // b holds the choice
    EXPECT_EQ(RoomOf("a").track, "monza");
    track.track = "nowhere";
    Say("b", track);
    EXPECT_EQ(RoomOf("a").track, "monza");
    OnlinePacket tyre;
    tyre.type = "tyre";
    tyre.tyre = 0;
    Say("b", tyre);
    EXPECT_TRUE(RoomOf("a").members[1].tyre_chosen);
    now += 6.0;
    tyre.tyre = 2;
    Say("b", tyre);  // the tyre window closed
    EXPECT_EQ(RoomOf("a").members[1].tyre, 0);
    Cmd("a", "start");
    EXPECT_EQ(RoomOf("a").roster[1].tyre, 0);
    EXPECT_EQ(RoomOf("a").roster[0].tyre, 1);
    EXPECT_EQ(RoomOf("a").roster[1].grid, 1);
    // Loading that never ends is called off.
    now += 31.0;
    relay.Tick();
    EXPECT_EQ(RoomOf("a").state, "lobby");
    EXPECT_EQ(Of("b", "cancel_load").size(), 1u);
}

// The room carries the service's tuning document as it stands when the room is made and when each
// race starts; a document that does not read, is refused or is too large is not carried.
TEST_F(RelayTest, RoomsCarryTheServicesTuningDocument) {
    const std::string tuned =
        "{\"lobbyChoiceSeconds\":12,\"lobbyTyreSeconds\":8,\"lobbyDefaultTyre\":2,\"mechanicalGrip\":21}";
    struct Case {
        std::string text;
        bool carried;
    };
    const std::vector<Case> cases = {
        {"", false},
        {tuned, true},
        {"{\"wetGrip\":2.5}", false},              // out of range
        {"{\"teamNames\":[\"a\"]}", false},         // seven names short
        {"{\"mechanicalGrip\":\"fast\"}", false},     // not a number
        {"[1,2]", false},
        {"not json", false},
        {"{\"gameName\":\"" + std::string(OnlineRelay::MaxTuningBytes, 'x') + "\"}", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        tuningText = cases[i].text;
        const std::string host = "h" + std::to_string(i);
        const std::string guest = "g" + std::to_string(i);
        Join(host, guest);
        const OnlineRoom& room = RoomOf(host);
        ASSERT_EQ(room.tuning.has_value(), cases[i].carried) << i;
        // The lobby's default tyre and tyre window are the document's, else the service's.
        EXPECT_EQ(room.members[1].tyre, cases[i].carried ? 2 : 1) << i;
        EXPECT_DOUBLE_EQ(room.members[1].tyre_deadline, now + (cases[i].carried ? 8.0 : 5.0)) << i;
        OnlinePacket choice;
        choice.type = "settings";
        choice.choice = "track";
        choice.track = "spa";
        Say(guest, choice);
        EXPECT_DOUBLE_EQ(room.track_deadline, now + (cases[i].carried ? 12.0 : 5.0)) << i;
        // What the members receive reads back as the document.
        const OnlinePacket last = Of(guest, "room").back();
        ASSERT_EQ(last.room->tuning.has_value(), cases[i].carried) << i;
        if (cases[i].carried) EXPECT_EQ(last.room->tuning->document["mechanicalGrip"].get<double>(), 21.0);
    }

    // A race loads with the document the service holds at the start.
    tuningText = tuned;
    Join("a", "b");
    tuningText = "{\"mechanicalGrip\":30}";
    Cmd("a", "start");
    const auto loads = Of("b", "load");
    ASSERT_EQ(loads.size(), 1u);
    ASSERT_TRUE(loads[0].room->tuning.has_value());
    EXPECT_EQ(loads[0].room->tuning->document["mechanicalGrip"].get<double>(), 30.0);
    EXPECT_EQ(loads[0].room->roster[1].tyre, 1);  // the default of the new document
}

}  // namespace
}  // namespace KagiroRacing
