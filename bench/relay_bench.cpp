// The relay of the real local service during floods: how long a new connection waits for its
// greeting, and the ping round trip of another room. Goal: a new connection greeted within 1 s
// during any flood. KAGIRO_SERVICE_BINARY in the environment runs another build of the service.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "engine/net/tls_trust.h"
#include "tests/common/local_service.h"
#include "tests/common/relay_peer.h"

namespace {

using KagiroRacing::OnlinePacket;
using KagiroRacing::OnlineWire::Serialize;
using KagiroRacing::Testing::LocalService;
using KagiroRacing::Testing::RegisterRelayAccount;
using KagiroRacing::Testing::RelayPeer;
using Clock = std::chrono::steady_clock;

constexpr double WaitLimit = 30.0;  // a wait longer than this counts as this long

// One fresh service per benchmark, so no flood's backlog reaches the next.
struct Service {
    LocalService local;
    // Shared by all prefixes, so no two accounts of one service get the same name: four "flooder"
    // accounts followed by "probe" give flooder_1 to flooder_4 and then probe_5.
    int accounts = 0;
    Service() {
        engine::Log::SetQuiet(true);
        if (!local.Start()) throw std::runtime_error(local.Output());
        // Set only after a successful start. When the constructor throws, the destructor does not
        // run, so nothing may be left to undo at that point.
        engine::TlsTrust::SetExtraCaFile(local.CertFile().string());
    }
    ~Service() { engine::TlsTrust::SetExtraCaFile({}); }
    std::string Account(const std::string& prefix) {
        return RegisterRelayAccount(local, prefix + "_" + std::to_string(++accounts));
    }
};

OnlinePacket Command(const std::string& type, const std::string& id = {}) {
    OnlinePacket p;
    p.type = type;
    p.id = id;
    return p;
}

// Peers sending messages at a rate on their own thread until stopped.
class Flood {
public:
    // Takes over the peers and starts sending at once. The thread is started in the body, when
    // every member it reads is already initialised. The rate must be above zero because it divides
    // the schedule, and it holds for each peer, not for the group.
    Flood(std::vector<std::unique_ptr<RelayPeer>> peersIn, int perSecond,
          std::function<std::string(std::size_t, long)> messageIn)
        : peers(std::move(peersIn)), message(std::move(messageIn)) {
        thread = std::thread([this, perSecond] {
            const auto start = Clock::now();
            for (long n = 0; !stop; ++n) {
                // Round n is due at a fixed offset from the start: at 400 a second round 1 is due
                // after 2,500 us and round 400 after one second. A slow round therefore does not
                // shift the later ones; overdue rounds follow without sleeping until the schedule
                // is met again.
                std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * n / perSecond));
                for (std::size_t i = 0; i < peers.size(); ++i) {
                    peers[i]->Send(message(i, n));
                    if (n % 64 == 0) peers[i]->Poll();
                }
            }
        });
    }
    // The flag is read only between rounds, so the join waits for the round in progress. Without
    // the join, destroying the running thread would end the program, and the peers would go away
    // while in use.
    ~Flood() {
        stop = true;
        thread.join();
    }

private:
    std::vector<std::unique_ptr<RelayPeer>> peers;
    std::function<std::string(std::size_t, long)> message;
    // Atomic because the owner writes it while the sending thread reads it.
    std::atomic<bool> stop = false;
    std::thread thread;
};

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void Report(benchmark::State& state, std::vector<double> samples, const std::string& name) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    // The index is q times the count, cut to a whole number and capped at the last sample. Of 30
    // samples p50 is index 15 and p99 index 29 (from 29.7), which is also the maximum.
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))]; };
    state.counters[name + "_p50_ms"] = at(0.5) * 1000.0;
    state.counters[name + "_p99_ms"] = at(0.99) * 1000.0;
    state.counters[name + "_max_ms"] = samples.back() * 1000.0;
}

// Connect to greeting for one new connection a round, while `flood` runs.
void MeasureNewConnections(benchmark::State& state, Service& service, std::vector<double>& samples) {
    // Registered once before the loop, so the samples hold connecting and greeting but no
    // registration.
    const std::string token = service.Account("probe");
    for (auto _ : state) {
        // Taken before the peer is constructed so that opening the connection counts too.
        const auto start = Clock::now();
        RelayPeer peer(service.local, token);
        const bool greeted = peer.Greeted(WaitLimit);
        const double took = greeted ? Seconds(start) : WaitLimit;
        state.SetIterationTime(took);
        samples.push_back(took);
    }
}

void BM_NewConnectionQuiet(benchmark::State& state) {
    Service service;
    std::vector<double> samples;
    MeasureNewConnections(state, service, samples);
    Report(state, samples, "greeting");
}
BENCHMARK(BM_NewConnectionQuiet)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// Four accounts send friend requests to made-up ids at the allowed 400 a second each.
void BM_NewConnectionDuringFriendRequestFlood(benchmark::State& state) {
    // Declared before the flood and so destroyed after it: the sending thread has ended before the
    // service goes away.
    Service service;
    std::vector<std::unique_ptr<RelayPeer>> flooders;
    for (int i = 0; i < 4; ++i) {
        flooders.push_back(std::make_unique<RelayPeer>(service.local, service.Account("flooder")));
        flooders.back()->Greeted(WaitLimit);
    }
    Flood flood(std::move(flooders), 400, [](std::size_t peer, long n) {
        // Peer and round number make each id different, such as nobody_2_17, so no request repeats
        // an earlier one.
        return Serialize(Command("request_friend", "nobody_" + std::to_string(peer) + "_" + std::to_string(n)));
    });
    // By then 5 x 400 x 4 = 8,000 requests have fallen due.
    std::this_thread::sleep_for(std::chrono::seconds(5));  // the flood builds up first
    std::vector<double> samples;
    MeasureNewConnections(state, service, samples);
    Report(state, samples, "greeting");
}
BENCHMARK(BM_NewConnectionDuringFriendRequestFlood)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Four members of one room send 60 KB messages (the host snapshots, the others chat lines), state.range(0)
// a second each; another room's guest pings its own connection.
void BM_OtherRoomDuringLargeMessages(benchmark::State& state) {
    Service service;
    const auto join = [&](RelayPeer& host, const std::string& id, RelayPeer& guest) {
        // Marks where the guest's new packets begin, so that both waits below ignore anything
        // received earlier.
        const std::size_t from = guest.Received().size();
        host.Send(Command("invite", id));
        std::optional<OnlinePacket> invite = guest.WaitFor("invite", WaitLimit, from);
        if (!invite) return;
        OnlinePacket accept;
        accept.type = "accept_invite";
        accept.inviteToken = invite->inviteToken;
        guest.Send(accept);
        guest.WaitFor("room", WaitLimit, from);
    };
    // Registers the exact id without a running number, because the invitations address the guests
    // by it.
    const auto connect = [&](const std::string& id) {
        auto peer = std::make_unique<RelayPeer>(service.local, RegisterRelayAccount(service.local, id));
        peer->Greeted(WaitLimit);
        return peer;
    };
    std::vector<std::unique_ptr<RelayPeer>> loud;
    for (int i = 0; i < 4; ++i) loud.push_back(connect("loud_" + std::to_string(i)));
    // Peer 0 invites the others and so is the host, which the flood relies on when it gives
    // snapshots to index 0. This has to happen before the peers are moved into the flood.
    for (int i = 1; i < 4; ++i) join(*loud[0], "loud_" + std::to_string(i), *loud[i]);
    auto host = connect("quiet_host");
    auto guest = connect("quiet_guest");
    join(*host, "quiet_guest", *guest);

    const std::string padding(60000, 'x');
    const std::string chat = "{\"type\":\"room_chat\",\"text\":\"" + padding + "\"}";
    const std::string snapshot = "{\"type\":\"snapshot\",\"race\":\"r\",\"cars\":[],\"pad\":\"" + padding + "\"}";
    // The callback refers to the two strings above, which outlive the flood because they are
    // declared before it. At 100 a second the four members send about 24 MB a second together, at
    // 400 about 96 MB.
    Flood flood(std::move(loud), static_cast<int>(state.range(0)),
                [&](std::size_t peer, long) { return peer == 0 ? snapshot : chat; });
    std::this_thread::sleep_for(std::chrono::seconds(5));

    std::vector<double> pings;
    std::vector<double> greetings;
    const std::string token = service.Account("probe");
    // Goes up with each ping, so a late pong to an earlier ping is not taken for the current one.
    // Whole numbers this small are exact in a double, which makes the comparison by equality
    // sound.
    double echo = 0;
    for (auto _ : state) {
        const std::size_t from = guest->Received().size();
        OnlinePacket ping;
        ping.type = "ping";
        ping.echo = ++echo;
        const auto start = Clock::now();
        guest->Send(ping);
        // Stays the result when no matching pong arrives in time.
        double took = WaitLimit;
        while (Seconds(start) < WaitLimit) {
            guest->Poll();
            bool answered = false;
            for (std::size_t i = from; i < guest->Received().size(); ++i)
                answered = answered || (guest->Received()[i].type == "pong" && guest->Received()[i].echo == echo);
            if (answered) {
                took = Seconds(start);
                break;
            }
            // Keeps the wait from spinning, at the price of adding up to about this pause to a
            // measured round trip.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        state.SetIterationTime(took);
        pings.push_back(took);
        // Every fifth round also times a new connection, which gives 20 greetings in 100 rounds.
        // It runs after the iteration time is set and does not count towards the ping.
        if (static_cast<int>(echo) % 5 == 0) {
            const auto opened = Clock::now();
            RelayPeer peer(service.local, token);
            greetings.push_back(peer.Greeted(WaitLimit) ? Seconds(opened) : WaitLimit);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Report(state, pings, "ping");
    Report(state, greetings, "greeting");
}
BENCHMARK(BM_OtherRoomDuringLargeMessages)->Arg(100)->Arg(400)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
