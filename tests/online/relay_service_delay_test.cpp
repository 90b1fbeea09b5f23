// Two players race through the real local service with a delaying TCP proxy on 127.0.0.1 between them
// and it: the players' own transports (send loop, latest-only slots, coalescing per frame) over a link
// of 50 ms each way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/tls_trust.h"
#include "online/online_records.h"
#include "online/online_transport.h"
#include "tests/common/delay_proxy.h"
#include "tests/common/local_service.h"
#include "tests/common/relay_peer.h"

namespace KagiroRacing {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// One player: the game's transport, its messages parsed as they are delivered, once per frame.
struct Player {
    std::string id;
    OnlineTransport transport;
    std::vector<OnlinePacket> received;
    // Deliveries of relayed inputs by sender, with the time of the frame that delivered them.
    std::map<std::string, std::vector<std::pair<double, int>>> inputs;
    Clock::time_point start = Clock::now();

    explicit Player(std::string name) : id(std::move(name)) {
        transport.Receive = [this](const std::string& text) {
            OnlinePacket p;
            if (!OnlineWire::Parse(text, p)) return;
            if (p.type == "input") inputs[p.id].emplace_back(Seconds(start), p.seq);
            received.push_back(std::move(p));
        };
    }
    void Send(const OnlinePacket& p) { transport.Send(OnlineWire::Serialize(p)); }
    std::optional<OnlinePacket> Last(const std::string& type) const {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (it->type == type) return *it;
        return std::nullopt;
    }
};

class RelayDelayTest : public ::testing::Test {
protected:
    static constexpr auto Delay = std::chrono::milliseconds(50);
    static constexpr double FrameSeconds = 1.0 / 120.0;

    void SetUp() override {
        ASSERT_TRUE(service.Start()) << service.Output();
        engine::TlsTrust::SetExtraCaFile(service.CertFile().string());
        proxy = std::make_unique<Testing::DelayProxy>(service.Port(), Delay);
        ASSERT_NE(proxy->Port(), 0);
    }
    void TearDown() override {
        host.reset();
        guest.reset();
        proxy.reset();
        engine::TlsTrust::SetExtraCaFile({});
    }

    // Runs frames of both players (120 a second) until `done` holds or `seconds` pass; false then.
    bool Frames(double seconds, const std::function<bool()>& done, const std::function<void(double)>& frame = {}) {
        const auto start = Clock::now();
        auto next = start;
        while (Seconds(start) < seconds) {
            host->transport.Deliver();
            guest->transport.Deliver();
            if (frame) frame(Seconds(start));
            if (done()) return true;
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(FrameSeconds));
            std::this_thread::sleep_until(next);
        }
        return false;
    }
    std::unique_ptr<Player> Connect(const std::string& id) {
        const std::string token = Testing::RegisterRelayAccount(service, id);
        EXPECT_FALSE(token.empty()) << id;
        auto player = std::make_unique<Player>(id);
        player->transport.Connect(
            "wss://127.0.0.1:" + std::to_string(proxy->Port()) + "/games/kagiro-racing/api/online/ws?protocol=8",
            token);
        return player;
    }
    // Both players in the host's room, loaded, the race on; returns the race id.
    std::string Racing() {
        host = Connect("delay_host");
        guest = Connect("delay_guest");
        const auto has = [](Player& p, const std::string& type) { return p.Last(type).has_value(); };
        if (!Frames(30, [&] { return has(*host, "hello") && has(*guest, "hello"); })) return {};
        OnlinePacket invite;
        invite.type = "invite";
        invite.id = guest->id;
        host->Send(invite);
        if (!Frames(30, [&] { return has(*guest, "invite"); })) return {};
        OnlinePacket accept;
        accept.type = "accept_invite";
        accept.inviteToken = guest->Last("invite")->inviteToken;
        guest->Send(accept);
        if (!Frames(30, [&] { return has(*guest, "room"); })) return {};
        OnlinePacket start;
        start.type = "start";
        host->Send(start);
        if (!Frames(30, [&] { return has(*host, "load") && has(*guest, "load"); })) return {};
        const std::string race = host->Last("load")->room->race;
        for (Player* p : {host.get(), guest.get()}) {
            OnlinePacket loaded;
            loaded.type = "loaded";
            loaded.race = race;
            p->Send(loaded);
        }
        const auto racing = [&](Player& p) {
            const auto room = p.Last("room");
            return room && room->room && room->room->state == "racing";
        };
        if (!Frames(30, [&] { return racing(*host) && racing(*guest); })) return {};
        return race;
    }
    // The host's snapshot of both cars at race time t; a car finishes at its time (negative: never).
    void Publish(const std::string& race, int seq, double t, double hostFinish, double guestFinish) {
        OnlinePacket snapshot;
        snapshot.type = "snapshot";
        snapshot.race = race;
        snapshot.seq = seq;
        snapshot.time = t;
        snapshot.weather = OnlineWeatherState();
        for (const auto& [id, finish] : {std::pair{host->id, hostFinish}, std::pair{guest->id, guestFinish}}) {
            OnlineCarState car;
            car.id = id;
            car.finished = finish >= 0.0 && t >= finish;
            car.finish = car.finished ? finish : -1.0;
            car.raceDistance = static_cast<float>(50.0 * (car.finished ? finish : finish < 0.0 ? 1.0 : t));
            car.distance = car.raceDistance;
            car.laps = car.finished ? 1 : 0;
            snapshot.cars.push_back(car);
        }
        host->Send(snapshot);
    }
    static void Ping(Player& p, double t) {
        OnlinePacket ping;
        ping.type = "ping";
        ping.echo = t;
        p.Send(ping);
    }
    // Every result row as "id rank finished retired", in order.
    static std::vector<std::string> Results(const Player& p) {
        std::vector<std::string> rows;
        const auto room = p.Last("room");
        if (!room || !room->room) return rows;
        for (const OnlineResult& r : room->room->results)
            rows.push_back(r.id + " " + std::to_string(r.rank) + " " + std::to_string(r.finished) + " " +
                           std::to_string(r.retired));
        return rows;
    }
    static bool Complete(const Player& p) {
        for (const OnlinePacket& packet : p.received)
            if (packet.type == "snapshot" && packet.complete) return true;
        return false;
    }
    // The complete snapshot and the room with the final results have both arrived.
    static bool Over(const Player& p) {
        const auto room = p.Last("room");
        return Complete(p) && room && room->room && room->room->state == "results";
    }

    Testing::LocalService service;
    std::unique_ptr<Testing::DelayProxy> proxy;
    std::unique_ptr<Player> host;
    std::unique_ptr<Player> guest;
};

// The guest sends an input each 1/60 s step: the host's frames bring them at that rate (not one batch
// per round trip), the race completes when both are through, and both see the same results.
TEST_F(RelayDelayTest, GuestInputsReachTheHostAtTheirRateAndTheRaceCompletes) {
    const std::string race = Racing();
    ASSERT_FALSE(race.empty()) << host->transport.LastFault() << " / " << guest->transport.LastFault();
    int seq = 0;
    int snapshots = 0;
    double nextInput = 0.0;
    double nextSnapshot = 0.0;
    double nextPing = 0.0;
    const double hostFinish = 5.0;
    const double guestFinish = 5.5;
    const bool completed = Frames(
        30, [&] { return Over(*host) && Over(*guest); },
        [&](double t) {
            if (t >= nextInput && t < guestFinish) {
                nextInput += 1.0 / 60.0;
                OnlinePacket input;
                input.type = "input";
                input.race = race;
                input.seq = ++seq;
                input.throttle = 1.0f;
                input.turn = static_cast<float>(std::sin(t));
                input.analogInput = input.analogBrake = true;
                guest->Send(input);
            }
            if (t >= nextSnapshot) {
                nextSnapshot += 0.05;
                Publish(race, ++snapshots, t, hostFinish, guestFinish);
            }
            if (t >= nextPing) {
                nextPing += 2.0;
                Ping(*host, t);
                Ping(*guest, t);
            }
        });
    ASSERT_TRUE(completed) << host->transport.LastFault() << " / " << guest->transport.LastFault();

    // Inputs the host's frames brought between 1 s and 5 s of the race. The rate is judged by the median
    // gap between them: a stall of this loaded machine bunches a few, a link that sends one batch a round
    // trip bunches them all.
    const auto& got = host->inputs[guest->id];
    ASSERT_FALSE(got.empty());
    const double from = got.front().first + 1.0;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < got.size(); ++i)
        if (got[i].first >= from && got[i].first <= from + 4.0) gaps.push_back(got[i].first - got[i - 1].first);
    ASSERT_GT(gaps.size(), 10u);
    std::sort(gaps.begin(), gaps.end());
    const double median = gaps[gaps.size() / 2];
    const double perSecond = static_cast<double>(gaps.size()) / 4.0;
    std::printf("RELAY_DELAY_METRICS delay_ms=%d inputs_per_second guest=%.1f at_median_gap=%.1f largest_gap_ms=%.0f "
                "sent=%d\n",
                static_cast<int>(Delay.count()), perSecond, 1.0 / median, gaps.back() * 1000.0, seq);
    RecordProperty("inputs_per_second", std::to_string(perSecond));
    EXPECT_GE(1.0 / median, 50.0) << "median gap " << median * 1000.0 << " ms";

    // One classification on both sides: the host first, the guest half a second later.
    const std::vector<std::string> expected = {"delay_host 1 1 0", "delay_guest 2 1 0"};
    std::vector<std::string> hostRows = Results(*host);
    std::vector<std::string> guestRows = Results(*guest);
    std::sort(hostRows.begin(), hostRows.end());
    std::sort(guestRows.begin(), guestRows.end());
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(hostRows, sorted);
    EXPECT_EQ(guestRows, sorted);
}

// A guest that sends no input (its connection alive) does not hold the room: the finish wait after the
// host's finish ends the race, with the guest classified behind by distance, the same for both.
TEST_F(RelayDelayTest, AStuckGuestDoesNotHoldTheRoomPastTheFinishWait) {
    const std::string race = Racing();
    ASSERT_FALSE(race.empty()) << host->transport.LastFault() << " / " << guest->transport.LastFault();
    int snapshots = 0;
    double nextSnapshot = 0.0;
    double nextPing = 0.0;
    const double hostFinish = 2.0;
    double completedAt = -1.0;
    const bool completed = Frames(
        60, [&] { return Over(*host) && Over(*guest); },
        [&](double t) {
            if (t >= nextSnapshot) {
                nextSnapshot += 0.05;
                Publish(race, ++snapshots, t, hostFinish, -1.0);
            }
            if (t >= nextPing) {
                nextPing += 2.0;
                Ping(*host, t);
                Ping(*guest, t);
            }
            if (completedAt < 0.0 && Complete(*guest)) completedAt = t;
        });
    ASSERT_TRUE(completed) << host->transport.LastFault() << " / " << guest->transport.LastFault();
    // Not before the 20 s wait from the host's finish (less the link's delay in the host's times).
    EXPECT_GE(completedAt, hostFinish + 20.0 - 0.2);
    std::vector<std::string> hostRows = Results(*host);
    std::vector<std::string> guestRows = Results(*guest);
    std::sort(hostRows.begin(), hostRows.end());
    std::sort(guestRows.begin(), guestRows.end());
    EXPECT_EQ(hostRows, (std::vector<std::string>{"delay_guest 2 0 0", "delay_host 1 1 0"}));
    EXPECT_EQ(guestRows, hostRows);
}

}  // namespace
}  // namespace KagiroRacing
