/*
 * Plays online races in a test World that is stepped by hand, and reads the players' clients and
 * race objects directly. Each test adds its players, has StartRace take them from login to racing,
 * then steps the world and compares what the peers hold. The host's simulation is the reference:
 * guests predict their own car and follow the host's snapshots, so the checks cover repeatability,
 * prediction error, shared tuning, a change of host, lost connections and final results. Durations
 * are mostly written as seconds times 60 steps. In these tests a player's own car sits at index 0
 * of its own car list.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/json.h"
#include "online/online_client.h"
#include "online/online_records.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "tests/online/online_rig.h"

namespace KagiroRacing {
namespace {

using Testing::Player;
using Testing::World;

// Logs everyone in, the first player invites the others, they accept and the host starts the race.
void StartRace(World& world, const std::vector<Player*>& players, int laps) {
    // The ASSERT macros return from the enclosing function on failure, so this helper has to stay
    // void. The steps below depend on each other and wait for their effect before the next packet
    // goes out.
    ASSERT_TRUE(world.Until(
        [&] { return std::all_of(players.begin(), players.end(), [](Player* p) { return p->client.Connected(); }); },
        120));
    Player& host = *players.front();
    for (size_t i = 1; i < players.size(); ++i) host.client.Command("invite", players[i]->account.id, "");
    // The search starts at the second player because the host gets no invite. An invite must have
    // arrived before its token can be read below.
    ASSERT_TRUE(world.Until(
        [&] {
            return std::all_of(players.begin() + 1, players.end(), [](Player* p) { return !p->client.Invites.empty(); });
        },
        60));
    for (size_t i = 1; i < players.size(); ++i) {
        OnlinePacket accept;
        accept.type = "accept_invite";
        // The token ties the acceptance to the invitation received; back() takes the latest one in
        // the list.
        accept.inviteToken = players[i]->client.Invites.back().inviteToken;
        players[i]->client.Send(accept);
    }
    // Room is empty until the host has one, so it is tested before its members are counted.
    // Waiting for the full count keeps the start from leaving a late player behind.
    ASSERT_TRUE(world.Until([&] { return host.client.Room && host.client.Room->members.size() == players.size(); }, 60));
    OnlinePacket settings;
    settings.type = "settings";
    settings.choice = "laps";
    settings.laps = laps;
    host.client.Send(settings);
    // The start command waits until the room shows the requested lap count, so the race cannot
    // begin on an earlier setting.
    ASSERT_TRUE(world.Until([&] { return host.client.Room->laps == laps; }, 30));
    host.client.Command("start", "", "");
    // Active on the client and Racing in the race are both required of all players, so the steps a
    // test counts afterwards are steps of a running race.
    ASSERT_TRUE(world.Until(
        [&] {
            return std::all_of(players.begin(), players.end(), [](Player* p) {
                return p->client.Active() && p->race.state == RaceState::Racing;
            });
        },
        600));
}

std::string HostStates(Player& host) {
    std::string text;
    // One JSON line per car, in list order, so comparing two of these strings compares all
    // captured fields of all cars at once.
    for (RaceCar* car : host.race.CarList()) text += engine::Json::ToJson(car->CaptureOnline()) + "\n";
    return text;
}

// Two players race for a few seconds; the host's car states after it.
std::string RaceFewSeconds(float seconds) {
    OnlineRelay::Settings settings;
    // The seed is fixed so that repeated calls start from the same relay settings.
    settings.seed = 5;
    World world(settings);
    Player& a = world.Add("alice");
    Player& b = world.Add("bob");
    StartRace(world, {&a, &b}, 3);
    // At 60 steps a second, 6.0f gives 360 steps and 4.0f gives 240.
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) world.Step();
    // Moving cars make the comparison worthwhile: two races that never left the grid would match
    // as well.
    EXPECT_GT(a.race.cars[0]->speed, 10.0f);
    EXPECT_GT(a.race.cars[1]->speed, 10.0f);  // bob's inputs reached the host
    return HostStates(a);
}

TEST(OnlineRaceTest, HostSimulationRepeatsBitForBit) {
    const std::string first = RaceFewSeconds(6.0f);
    const std::string second = RaceFewSeconds(6.0f);
    // Two empty strings would compare equal, so the text is checked for content too.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}

// The same race in a second process gives the same host states, bit for bit.
TEST(OnlineRaceTest, HostSimulationRepeatsInASecondProcess) {
    // With the variable set, this is the child process started further down: it writes its states
    // to the named file and returns before it could launch a child of its own. The temporary
    // stream closes at the end of the statement, so the file is complete when the process exits.
    if (const char* out = std::getenv("KAGIRO_ONLINE_DETERMINISM_OUT")) {
        std::ofstream(out) << RaceFewSeconds(4.0f);
        return;
    }
    const std::string here = RaceFewSeconds(4.0f);
    // The process id in the name keeps test runs that overlap from sharing a file.
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("kagiro-online-determinism-" + std::to_string(::getpid()) + ".txt"))
                                 .string();
    // The path names this process by number because /proc/self, opened from the shell, would point
    // at the shell. The filter limits the child to this one test, and the variable is set for that
    // command alone.
    const std::string command = "KAGIRO_ONLINE_DETERMINISM_OUT=" + file + " /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=OnlineRaceTest.HostSimulationRepeatsInASecondProcess > /dev/null";
    // A failed expectation in the child makes its exit code non-zero, so the child's own speed
    // checks count here as well.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(file);
    std::stringstream there;
    there << in.rdbuf();
    std::filesystem::remove(file);
    EXPECT_FALSE(here.empty());
    EXPECT_EQ(there.str(), here);
}

TEST(OnlineRaceTest, GuestSeesTheHostsRaceAndPredictsItsCar) {
    World world;
    Player& a = world.Add("alice");
    Player& b = world.Add("bob");
    StartRace(world, {&a, &b}, 3);
    EXPECT_EQ(a.race.cars[0]->networkId, "alice");
    EXPECT_EQ(b.race.cars[0]->networkId, "bob");
    float worst = 0.0f;
    for (int i = 0; i < 20 * 60; ++i) {
        world.Step();
        // The largest correction over all steps is kept, since a short jump in the middle would
        // not show in the final value.
        worst = std::max(worst, b.client.PredictionCorrection());
    }
    ASSERT_TRUE(b.client.prediction);
    EXPECT_LT(worst, OnlinePrediction::SnapDistance);
    // The loop runs 1200 steps, so 300 snapshots amount to one for every four steps.
    EXPECT_GT(b.client.ReceivedSnapshots, 300);
    // The guest's view of the host's car follows the host's simulation.
    RaceCar* hostOnGuest = b.race.cars[1].get();
    // The same car has index 0 on its owner's side and index 1 on the guest's side.
    RaceCar* hostOnHost = a.race.cars[0].get();
    EXPECT_NEAR(hostOnGuest->distance, hostOnHost->distance, 8.0f);
    EXPECT_GT(hostOnHost->distance, 300.0f);
    // Both see the same classification, with the relay's live gaps.
    EXPECT_EQ(a.race.cars[0]->networkRank + a.race.cars[1]->networkRank, 3);
    // The ranks 1 and 2 add up to 3 whoever leads; this line compares the rank of one car,
    // alice's, on both peers.
    EXPECT_EQ(b.race.cars[1]->networkRank, a.race.cars[0]->networkRank);
    EXPECT_FALSE(b.race.cars[0]->networkGap.empty());
}

TEST(OnlineRaceTest, PredictionHoldsUnderDelayAndJitter) {
    World world;
    // Delay and jitter are set before the players are added, so login and room setup run under
    // them too.
    world.net.delay = 0.05;  // each way: 100 ms round trip
    world.net.jitter = 0.02;
    Player& a = world.Add("alice");
    Player& b = world.Add("bob");
    StartRace(world, {&a, &b}, 3);
    float worst = 0.0f;
    for (int i = 0; i < 20 * 60; ++i) {
        world.Step();
        worst = std::max(worst, b.client.PredictionCorrection());
    }
    EXPECT_LT(worst, OnlinePrediction::SnapDistance);
    // At 60 steps a second, 100 ms is about 6 steps of input not yet acknowledged; a bound of 3
    // leaves room for variation.
    EXPECT_GT(b.client.prediction->Pending(), 3);  // a round trip of inputs in flight
    EXPECT_GT(a.race.cars[1]->distance, 300.0f);
}

// The service's document reaches both peers with the room; they race on the same tuned tables,
// however each had tuned the circuit offline, and the guest's prediction agrees with the host.
TEST(OnlineRaceTest, BothPeersRaceOnTheRoomsTuning) {
    OnlineRelay::Settings settings;
    // A rain probability of 1 takes chance out of the HasRain check below.
    settings.tuning = [] { return std::string(R"({"mechanicalGrip":14,"ersMultiplier":1.5,"rainProbability":1})"); };
    World world(settings);
    Player& a = world.Add("alice");
    Player& b = world.Add("bob");
    // Bob gets a different grip beforehand, so reading 14 later shows that the room's value
    // replaced his own.
    b.race.context->rules.vehicle.MechanicalGrip = 30.0f;
    StartRace(world, {&a, &b}, 3);
    for (Player* p : {&a, &b}) {
        const RaceRules& rules = p->race.context->rules;
        EXPECT_EQ(rules.vehicle.MechanicalGrip, 14.0f) << p->account.id;
        EXPECT_EQ(rules.ers.Multiplier, 1.5f) << p->account.id;
        EXPECT_TRUE(p->race.context->weather.HasRain) << p->account.id;
    }
    float worst = 0.0f;
    for (int i = 0; i < 10 * 60; ++i) {
        world.Step();
        worst = std::max(worst, b.client.PredictionCorrection());
    }
    EXPECT_LT(worst, OnlinePrediction::SnapDistance);
    EXPECT_GT(a.race.cars[1]->distance, 150.0f);
}

TEST(OnlineRaceTest, HostLeavesMidRaceAndTheGuestTakesOver) {
    World world;
    Player& a = world.Add("alice");
    Player& b = world.Add("bob");
    Player& c = world.Add("carol");
    StartRace(world, {&a, &b, &c}, 3);
    for (int i = 0; i < 8 * 60; ++i) world.Step();
    const float bobBefore = b.race.cars[0]->progress.RaceDistance(b.race.cars[0]->distance);
    a.client.Leave();
    // Becoming host is not enough: the new host must also have stopped waiting for a snapshot
    // before its simulation time is read.
    ASSERT_TRUE(world.Until([&] { return b.client.IsHost() && !b.client.awaitingHostSnapshot; }, 120));
    EXPECT_EQ(c.client.Room->host, "bob");
    const double takenAt = b.client.simulationTime;
    // About 8 seconds were raced before the change, so a time above 5 shows that the race was
    // continued and not restarted from zero.
    EXPECT_GT(takenAt, 5.0);
    for (int i = 0; i < 4 * 60; ++i) world.Step();
    // The 240 steps are worth 4 seconds; asking for more than 3 allows some slack.
    EXPECT_GT(b.client.simulationTime, takenAt + 3.0);
    RaceCar* bob = b.race.cars[0].get();
    EXPECT_GT(bob->progress.RaceDistance(bob->distance), bobBefore + 50.0f);
    // Carol keeps racing against the new host, and alice's car is out.
    RaceCar* aliceOnCarol = nullptr;
    // Alice's car is looked up by id, as its place in carol's list is not something the test
    // relies on.
    for (RaceCar* car : c.race.CarList())
        if (car->networkId == "alice") aliceOnCarol = car;
    ASSERT_NE(aliceOnCarol, nullptr);
    EXPECT_TRUE(aliceOnCarol->retired);
    EXPECT_GT(c.client.ReceivedSnapshots, 0);
    // Everyone left retires: the race completes with the same classification on both.
    b.client.Retire();
    c.client.Retire();
    ASSERT_TRUE(world.Until([&] { return b.client.Completed() && c.client.Completed(); }, 300));
    EXPECT_TRUE(b.client.Spectating());
    EXPECT_EQ(b.race.state, RaceState::Finished);
    // Car lists start with the local car and so differ between peers. Sorting the pairs of rank
    // and id makes them comparable.
    auto order = [](Player& p) {
        std::vector<std::pair<int, std::string>> ranks;
        for (RaceCar* car : p.race.CarList()) ranks.emplace_back(car->networkRank, car->networkId);
        std::sort(ranks.begin(), ranks.end());
        return ranks;
    };
    EXPECT_EQ(order(b), order(c));
    EXPECT_EQ(b.client.Room->state, "results");
}

TEST(OnlineRaceTest, DroppedPeerRetiresAndALostServiceEndsTheRaceView) {
    World world;
    Player& a = world.Add("alice");
    Player& b = world.Add("bob");
    Player& c = world.Add("carol");
    StartRace(world, {&a, &b, &c}, 3);
    for (int i = 0; i < 3 * 60; ++i) world.Step();
    // Carol's connection drops: her car retires for the others.
    c.client.transport.Close();
    // Carol's car may be at index 1 or 2 in alice's list, so either one counts.
    ASSERT_TRUE(world.Until([&] { return a.race.cars[2]->retired || a.race.cars[1]->retired; }, 60));
    for (RaceCar* car : b.race.CarList())
        if (car->networkId == "carol") {
            EXPECT_TRUE(car->retired);
        }
    // The service goes away mid-race: both leave the race view, retry with the back-off, and come back.
    world.net.down = true;
    // The network is marked down before the sockets close, so reconnecting cannot succeed until
    // the flag is cleared.
    for (Player* p : {&a, &b}) p->sockets.back()->RemoteClose(1001);
    ASSERT_TRUE(world.Until([&] { return a.client.failures >= 1 && b.client.failures >= 1; }, 30));
    for (Player* p : {&a, &b}) {
        EXPECT_FALSE(p->client.Loaded());
        EXPECT_FALSE(p->client.Room.has_value());
        EXPECT_EQ(p->race.state, RaceState::Menu);
        EXPECT_EQ(p->client.Message, "连接中断，正在重连；原房间会话已结束。");
    }
    world.net.down = false;
    ASSERT_TRUE(world.Until([&] { return a.client.Connected() && b.client.Connected(); }, 600));
    // The failure count, at least 1 during the outage, is back at zero after a successful
    // connection.
    EXPECT_EQ(a.client.failures, 0);
}

// Each peer logs its grid: humans, cars, laps and whether it holds the race's authority.
TEST(OnlineRaceTest, TheGridLineNamesHumansCarsLapsAndAuthority) {
    std::vector<std::string> lines;
    // The listener writes into lines by reference, so it must be removed before lines goes out of
    // scope. Calling rfind with position 0 tests for a prefix.
    const int listener = engine::Log::AddListener([&](engine::LogLevel, std::string_view line) {
        if (line.rfind("ONLINE_GRID ", 0) == 0) lines.emplace_back(line);
    });
    {
        // The inner scope destroys the world while the listener is still registered, and the
        // listener is removed afterwards.
        World world;
        Player& a = world.Add("alice");
        Player& b = world.Add("bob");
        StartRace(world, {&a, &b}, 2);
    }
    engine::Log::RemoveListener(listener);
    ASSERT_EQ(lines.size(), 2u);
    // The two peers may log in either order. Sorting puts authority=False ahead of authority=True,
    // because the text before it is the same and F sorts before T.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines[0].rfind("ONLINE_GRID humans=2 cars=2 laps=2 authority=False race=", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("ONLINE_GRID humans=2 cars=2 laps=2 authority=True race=", 0), 0u) << lines[1];
}

TEST(OnlineRaceTest, OneLapRaceFinishesWithTheSameResultsEverywhere) {
    for (int count : {2, 4}) {
        World world;
        std::vector<Player*> players;
        const char* names[] = {"p1", "p2", "p3", "p4"};
        for (int i = 0; i < count; ++i) players.push_back(&world.Add(names[i]));
        StartRace(world, players, 1);
        float worst = 0.0f;
        ASSERT_TRUE(world.Until(
            [&] {
                // The predicate also gathers the largest correction each time it runs, which
                // covers the race up to completion.
                for (Player* p : players) worst = std::max(worst, p->client.PredictionCorrection());
                return std::all_of(players.begin(), players.end(), [](Player* p) { return p->client.Completed(); });
            },
            200 * 60))
            << count;
        EXPECT_LT(worst, OnlinePrediction::SnapDistance) << count;  // over the whole race
        const OnlineRoom& room = *players.front()->client.Room;
        EXPECT_EQ(room.state, "results");
        EXPECT_FALSE(room.champion.empty());
        for (Player* p : players) {
            // The ranks in the peer's own race objects are compared with the result rows in its
            // room, both sorted so that list order plays no part.
            std::vector<std::pair<int, std::string>> mine;
            for (RaceCar* car : p->race.CarList()) {
                mine.emplace_back(car->networkRank, car->networkId);
                EXPECT_EQ(car->progress.laps, 1) << p->account.id << " sees " << car->networkId;
                EXPECT_TRUE(car->progress.finished);
            }
            std::sort(mine.begin(), mine.end());
            std::vector<std::pair<int, std::string>> rows;
            for (const OnlineResult& row : p->client.Room->results) rows.emplace_back(row.rank, row.id);
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(mine, rows) << p->account.id;
            // MyResult is a pointer, so it is checked before the next line dereferences it.
            ASSERT_NE(p->client.MyResult(), nullptr);
            EXPECT_TRUE(p->client.MyResult()->finished);
        }
    }
}

}  // namespace
}  // namespace KagiroRacing
