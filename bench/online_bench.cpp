// Costs of online play: a snapshot through the wire, the bytes a peer receives, one online frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "online/online_compression.h"
#include "online/online_records.h"
#include "tests/online/online_rig.h"

namespace {

using namespace KagiroRacing;

// Fills a snapshot with eight cars whose positions, gaps and ranks differ by index, while the
// remaining values are shared. Car 3, for example, has x = 812.1875 + 39.3 = 851.4875 and distance
// 1187.76115 - 60 = 1127.76115. The long fractions matter to the benchmark below, since the length
// of the numbers as text affects both sizes it reports.
OnlinePacket EightCarSnapshot() {
    OnlinePacket p;
    p.type = "snapshot";
    p.race = "ROOM1-1-ABCDEF";
    p.seq = 1234;
    p.time = 61.25;
    for (int i = 0; i < 8; ++i) {
        OnlineCarState s;
        s.id = "player-" + std::to_string(i);
        s.gap = "+" + std::to_string(i) + ".4秒";
        s.x = 812.1875f + 13.1f * i;
        s.y = 0.1f;
        s.z = -180.0625f - 7.3f * i;
        s.yaw = 140.48201f;
        s.speed = 48.08851f - i;
        s.distance = 1187.76115f - 20.0f * i;
        s.raceDistance = s.distance;
        s.lateral = 0.009237283f * i;
        s.steer = 0.12f;
        s.throttle = 1.0f;
        s.index = 1.0688751f;
        s.surface = 1.0f;
        s.damageFactor = 1.0f;
        s.finish = -1.0;
        s.lapStarted = 1.8907196146873382;
        s.tyreDistance = 1217.76177718956023;
        s.tyreWear = 0.00112499624068644;
        s.laps = 1;
        // One duration and one validity flag, in step with the single completed lap above.
        s.durations = {88.123456789};
        s.valid = {true};
        // Ranks count from one, whereas the ids count from zero.
        s.rank = i + 1;
        s.ersEnabled = true;
        s.ersNext = 47.77635f;
        s.ersClock = 61.25f;
        p.cars.push_back(s);
    }
    p.weather = OnlineWeatherState();
    return p;
}

// One 8-car snapshot written, gzipped, gunzipped and read.
void BM_SnapshotEightCarsWriteRead(benchmark::State& state) {
    const OnlinePacket snapshot = EightCarSnapshot();
    size_t text = 0;
    size_t packed = 0;
    for (auto _ : state) {
        const std::string json = OnlineWire::Serialize(snapshot);
        // The copy from text to bytes is inside the timed loop and so belongs to the measured
        // cost.
        const std::vector<std::uint8_t> bytes(json.begin(), json.end());
        const std::vector<std::uint8_t> gz = OnlineCompression::Encode(bytes);
        std::vector<std::uint8_t> out;
        std::string error;
        OnlineCompression::Decode(gz, out, error);
        OnlinePacket read;
        // The view reads straight from the unpacked bytes, so out must stay alive and unchanged
        // until Parse returns.
        OnlineWire::Parse(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()), read);
        benchmark::DoNotOptimize(read.cars.data());
        // The snapshot never changes, so the sizes kept from the last iteration stand for all of
        // them.
        text = json.size();
        packed = gz.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["json_bytes"] = static_cast<double>(text);
    state.counters["gzip_bytes"] = static_cast<double>(packed);
}
BENCHMARK(BM_SnapshotEightCarsWriteRead)->Unit(benchmark::kMicrosecond);

// Four players racing through the in-process service; the world after the start.
struct FourPeerRace {
    // The world owns the players and the vector holds only pointers to them, so they are valid no
    // longer than this object.
    Testing::World world;
    std::vector<Testing::Player*> players;
    std::map<std::string, size_t> bytes;

    // Brings the players to a running race in stages: connect, invite, accept, gather in one room,
    // start. Each stage waits for the state that the next one reads, so the order cannot be
    // changed.
    FourPeerRace() {
        for (const char* id : {"p1", "p2", "p3", "p4"}) players.push_back(&world.Add(id));
        world.Until([&] { return std::all_of(players.begin(), players.end(), [](auto* p) { return p->client.Connected(); }); }, 200);
        for (size_t i = 1; i < players.size(); ++i) players[0]->client.Command("invite", players[i]->account.id, "");
        // The loop below calls back() on each guest's invites, which is undefined on an empty
        // list.
        world.Until([&] { return std::all_of(players.begin() + 1, players.end(), [](auto* p) { return !p->client.Invites.empty(); }); }, 100);
        for (size_t i = 1; i < players.size(); ++i) {
            OnlinePacket accept;
            accept.type = "accept_invite";
            // The token ties the acceptance to the invitation this guest has just received.
            accept.inviteToken = players[i]->client.Invites.back().inviteToken;
            players[i]->client.Send(accept);
        }
        // Room is tested before its members are read, as it may still be unset while the
        // acceptances are on their way.
        world.Until([&] { return players[0]->client.Room && players[0]->client.Room->members.size() == 4; }, 100);
        players[0]->client.Command("start", "", "");
        // Waits for every player and not just the first, because the benchmarks measure guests as
        // well.
        world.Until([&] { return std::all_of(players.begin(), players.end(), [](auto* p) { return p->client.Active() && p->race.state == RaceState::Racing; }); }, 600);
    }
};

// The bytes one guest receives per second of racing as the wire carries them (gzip above 256 bytes):
// 20 snapshots with the crew the service adds, and the other messages.
void BM_BytesPerPeerAtTwentySnapshots(benchmark::State& state) {
    FourPeerRace race;
    // Runs the race on for 120 steps before counting, so the messages around the start stay out of
    // the result.
    for (int i = 0; i < 120; ++i) race.world.Step();
    Testing::MemorySocket& guest = *race.players[1]->sockets.back();
    double perSecond = 0.0;
    int snapshots = 0;
    for (auto _ : state) {
        // The socket and the client keep running totals, so both are noted before the steps and
        // subtracted afterwards.
        const size_t before = guest.bytesIn.load();
        const int received = race.players[1]->client.ReceivedSnapshots;
        // Sixty steps make one second of racing, so the differences are already rates per second
        // and need no division. The counters report the last iteration.
        for (int i = 0; i < 60; ++i) race.world.Step();
        perSecond = static_cast<double>(guest.bytesIn.load() - before);
        snapshots = race.players[1]->client.ReceivedSnapshots - received;
    }
    state.counters["bytes_per_s_per_peer"] = perSecond;
    state.counters["snapshots_per_s"] = snapshots;
}
BENCHMARK(BM_BytesPerPeerAtTwentySnapshots)->Unit(benchmark::kMillisecond)->Iterations(3);

// The main thread's cost of one online frame (delivery, frame work, race frame, drawing) with four peers.
void BM_OnlineFrameFourPeers(benchmark::State& state) {
    FourPeerRace race;
    for (int i = 0; i < 60; ++i) race.world.Step();
    // Argument 0 measures the player who sent the invitations and started the race, argument 1 one
    // of the guests.
    Testing::Player& player = *race.players[static_cast<size_t>(state.range(0))];
    for (auto _ : state) {
        state.PauseTiming();
        // The clock is moved on by hand instead of through World::Step, so that the measured
        // player's frame can be timed apart from the others.
        race.world.net.now.store(race.world.net.now.load() + 1.0 / 60.0);
        // The other three run first, and their output is flushed and settled while the timer is
        // stopped, so the measured frame meets the messages of this same tick.
        for (auto* p : race.players)
            if (p != &player) p->Frame(1.0f / 60.0f);
        for (auto* p : race.players) p->Flush();
        race.world.Settle();
        state.ResumeTiming();
        player.Frame(1.0f / 60.0f);
        state.PauseTiming();
        // The measured player's own output is sent on outside the timing too, ready for the others
        // in the next iteration.
        player.Flush();
        race.world.Settle();
        // The timer must be running again here, since the next iteration, or the end of the loop,
        // pauses it.
        state.ResumeTiming();
    }
}
// At 1/60 s a frame, 600 iterations cover ten seconds of racing.
BENCHMARK(BM_OnlineFrameFourPeers)->Arg(0)->Arg(1)->ArgNames({"player"})->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace
