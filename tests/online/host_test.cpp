#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/io/json.h"
#include "online/online_client.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "tests/online/online_rig.h"
#include "track/circuit.h"
#include "track/pit_lane.h"

namespace KagiroRacing {
namespace {

using Testing::Player;
using Testing::World;

// One player fed by hand-written service messages: the host of a two-car race, or its guest.
class OnlineHostTest : public ::testing::Test {
protected:
    World world;
    Player& me = world.Add("me", false);
    OnlineClient& client = me.client;
    std::string host = "me";
    std::string state = "racing";
    std::string results;
    std::string raceId = "r1";
    // The room's tuning document as JSON; empty: none.
    std::string tuning;
    double startAt = 1000.0;

    void SetUp() override {
        me.clock = 10.0;
        client.Receive("{\"type\":\"hello\",\"id\":\"me\",\"protocol\":8,\"weatherSupported\":true,"
                       "\"ersSupported\":true,\"server_time\":1000.0}");
    }
    std::string RoomJson() const {
        return "{\"code\":\"AB\",\"state\":\"" + state + "\",\"host\":\"" + host +
               "\",\"race\":\"" + raceId + "\",\"track\":\"kagiro\",\"race_laps\":3,\"start_at\":" +
               std::to_string(startAt) + (tuning.empty() ? "" : ",\"tuning\":" + tuning) +
               ",\"members\":[{\"id\":\"me\"},{\"id\":\"b\",\"slot\":1}],\"roster\":[{\"id\":\"me\",\"skin\":1,"
               "\"grid\":0,\"slot\":0},{\"id\":\"b\",\"skin\":2,\"grid\":1,\"slot\":1}],\"results\":[" +
               results + "]}";
    }
    void Load(const char* type = "load") { client.Receive(std::string("{\"type\":\"") + type + "\",\"room\":" + RoomJson() + "}"); }
    void SendRoom() { client.Receive("{\"type\":\"room\",\"room\":" + RoomJson() + "}"); }
    // One race frame of the given length.
    void Frame(float dt) {
        me.frame = dt;
        me.clock += dt;
        client.TickFrame();
    }
    RaceCar& Car(int i) { return *me.race.cars[i]; }
    std::string Snapshot(int seq, double time, const std::string& cars, bool complete = false) {
        return "{\"type\":\"snapshot\",\"race\":\"r1\",\"seq\":" + std::to_string(seq) + ",\"time\":" +
               std::to_string(time) + ",\"cars\":[" + cars + "],\"complete\":" + (complete ? "true" : "false") + "}";
    }
    std::string State(RaceCar& car, int rank) {
        OnlineCarState s = car.CaptureOnline();
        s.rank = rank;
        s.gap = "+9.9秒";
        return engine::Json::ToJson(s);
    }
};

TEST_F(OnlineHostTest, FrameClockAndCountdown) {
    state = "loading";
    Load();
    ASSERT_TRUE(client.Active());
    Frame(1.0f / 60.0f);
    EXPECT_EQ(me.race.countdown, 5.0f);
    EXPECT_EQ(client.simulationTime, 0.0);

    // Racing, 0.35 s after the start: the accumulator starts at 0.1 s, then the frame's own time is added.
    state = "racing";
    startAt = client.ServerNow() - 0.35;
    SendRoom();
    Frame(1.0f / 60.0f);
    EXPECT_EQ(me.race.state, RaceState::Racing);
    EXPECT_EQ(static_cast<int>(std::lround(client.simulationTime * 60.0)), 7);

    // A long frame adds at most 0.2 s.
    const double before = client.simulationTime;
    Frame(0.5f);
    EXPECT_NEAR(client.simulationTime - before, 0.2, 1.0 / 60.0);
}

TEST_F(OnlineHostTest, CountdownBeforeTheStart) {
    startAt = client.ServerNow() + 2.0;
    Load();
    Frame(1.0f / 60.0f);
    EXPECT_EQ(me.race.state, RaceState::Countdown);
    EXPECT_NEAR(me.race.countdown, 2.0f - 1.0f / 60.0f, 1e-3f);
    EXPECT_EQ(client.simulationTime, 0.0);
}

TEST_F(OnlineHostTest, RelayedInputsAndActions) {
    startAt = client.ServerNow() - 0.01;
    Load();
    Frame(1.0f / 60.0f);
    RaceCar& guest = Car(1);
    ASSERT_EQ(guest.networkId, "b");

    struct Case {
        const char* name;
        std::string input;
        float age;
        float throttle;
        float brake;
        bool reverse;
        int ack;
    };
    const Case cases[] = {
        {"stale", "\"seq\":5,\"analogInput\":true,\"analogBrake\":true,\"throttle\":1,\"brake\":0,\"turn\":1", 0.7f, 0, 0, false, 5},
        {"brake", "\"seq\":6,\"analogInput\":true,\"analogBrake\":true,\"throttle\":0,\"brake\":0.3,\"turn\":0", 0.0f, 0, 0.3f, true, 6},
        {"keys", "\"seq\":7,\"up\":true,\"down\":false,\"turn\":0", 0.0f, 1, 0, false, 7},
        {"huge turn", "\"seq\":8,\"analogInput\":true,\"analogBrake\":true,\"throttle\":0.5,\"turn\":300", 0.0f, 0.5f, 0, false, 8},
    };
    for (const Case& c : cases) {
        client.Receive("{\"type\":\"input\",\"id\":\"b\",\"race\":\"r1\"," + c.input + "}");
        me.clock += c.age;
        Frame(1.0f / 60.0f);
        EXPECT_EQ(guest.networkInputAck, c.ack) << c.name;
        EXPECT_FLOAT_EQ(guest.throttle, c.throttle) << c.name;
        EXPECT_FLOAT_EQ(guest.brake, c.brake) << c.name;
        EXPECT_EQ(guest.reverseHeld, c.reverse) << c.name;
        EXPECT_TRUE(std::fabs(guest.steer) <= 1.0f) << c.name;
    }
    // Another race's input, and a non-finite one, are not taken.
    client.Receive("{\"type\":\"input\",\"id\":\"b\",\"race\":\"other\",\"seq\":50}");
    client.Receive("{\"type\":\"input\",\"id\":\"b\",\"race\":\"r1\",\"seq\":51,\"turn\":1e39}");
    Frame(1.0f / 60.0f);
    EXPECT_EQ(guest.networkInputAck, 8);

    // Pit actions only in the box, except cancelling.
    const PitLane& pit = guest.track->Pit();
    const float box = pit.BoxDistance(guest.teamId) + 7.0f;
    guest.distance = box;
    guest.lateral = pit.BoxLateral();
    guest.inPitLane = true;
    guest.speed = 0.0f;
    guest.pit.Phase = PitPhase::Selecting;
    client.Receive("{\"type\":\"action\",\"id\":\"b\",\"race\":\"r1\",\"action\":\"pit_tyre\",\"tyre\":0}");
    EXPECT_EQ(guest.pit.Phase, PitPhase::Selecting);
    client.Receive("{\"type\":\"action\",\"id\":\"b\",\"race\":\"r1\",\"action\":\"pit_cancel\"}");
    EXPECT_EQ(guest.pit.Phase, PitPhase::Driving);

    // No boost while a crew penalty runs; nothing at all for a finished car.
    guest.onlineERS.Available = true;
    guest.crewPenaltyRemaining = 2.0f;
    client.Receive("{\"type\":\"action\",\"id\":\"b\",\"race\":\"r1\",\"action\":\"ers\"}");
    EXPECT_FALSE(guest.onlineERS.Active());
    guest.crewPenaltyRemaining = 0.0f;
    guest.progress.finished = true;
    client.Receive("{\"type\":\"action\",\"id\":\"b\",\"race\":\"r1\",\"action\":\"ers\"}");
    EXPECT_FALSE(guest.onlineERS.Active());
    // A finished car is not retired by a relayed retirement.
    client.Receive("{\"type\":\"retired\",\"id\":\"b\",\"race\":\"r1\"}");
    EXPECT_FALSE(guest.retired);
}

TEST_F(OnlineHostTest, HostTakesOnlyTheClassificationOfItsOwnSnapshots) {
    startAt = client.ServerNow() - 0.01;
    Load();
    for (int i = 0; i < 30; ++i) Frame(1.0f / 60.0f);
    RaceCar& own = Car(0);
    const engine::Vector3 position = own.position;
    const float speed = own.speed;
    OnlineCarState moved = own.CaptureOnline();
    moved.rank = 2;
    moved.gap = "+1.0秒";
    moved.x += 50.0f;
    moved.speed = 99.0f;
    moved.laps = 2;
    client.Receive(Snapshot(3, 0.5, engine::Json::ToJson(moved)));
    EXPECT_EQ(own.networkRank, 2);
    EXPECT_EQ(own.networkGap, "+1.0秒");
    EXPECT_EQ(own.position.x, position.x);
    EXPECT_EQ(own.speed, speed);
    EXPECT_EQ(own.progress.laps, 0);
}

TEST_F(OnlineHostTest, GuestSnapshotsLifecycleAndTakeOver) {
    host = "b";
    startAt = client.ServerNow() - 0.01;
    Load();
    ASSERT_FALSE(client.IsHost());
    Frame(1.0f / 60.0f);
    RaceCar& other = Car(1);
    OnlineCarState s = other.CaptureOnline();
    s.x += 3.0f;
    client.Receive(Snapshot(5, 1.0, engine::Json::ToJson(s)));
    EXPECT_EQ(client.lastSequence, 5);
    EXPECT_EQ(client.ReceivedSnapshots, 1);
    client.Receive(Snapshot(5, 1.05, engine::Json::ToJson(s)));  // the same number is taken again
    EXPECT_EQ(client.ReceivedSnapshots, 2);
    client.Receive(Snapshot(4, 1.1, engine::Json::ToJson(s)));  // an older one is not
    EXPECT_EQ(client.ReceivedSnapshots, 2);
    EXPECT_DOUBLE_EQ(client.lastSnapshotTime, 1.05);
    // A state with a gate outside the lap is skipped, the others of the snapshot are taken.
    OnlineCarState bad = s;
    bad.nextGate = 99;
    client.Receive(Snapshot(6, 1.2, engine::Json::ToJson(bad)));
    EXPECT_EQ(client.ReceivedSnapshots, 3);
    EXPECT_NE(other.progress.nextGate, 99);

    // A second load of the same race does nothing.
    const RaceCar* before = &Car(0);
    Load();
    EXPECT_EQ(&Car(0), before);

    // Take-over without results: stepping starts in the next frame.
    host = "me";
    SendRoom();
    EXPECT_TRUE(client.IsHost());
    EXPECT_FALSE(client.awaitingHostSnapshot);
    EXPECT_DOUBLE_EQ(client.simulationTime, 1.2);
    EXPECT_EQ(client.snapshotSequence, 6);
    Frame(1.0f / 60.0f);
    EXPECT_GT(client.simulationTime, 1.2);
}

TEST_F(OnlineHostTest, TakeOverWithResultsWaitsForOneSnapshot) {
    host = "b";
    startAt = client.ServerNow() - 0.01;
    results = "{\"id\":\"me\"},{\"id\":\"b\"}";
    Load();
    Frame(1.0f / 60.0f);
    client.Receive(Snapshot(2, 4.0, State(Car(1), 1)));
    host = "me";
    SendRoom();
    EXPECT_TRUE(client.awaitingHostSnapshot);
    Frame(1.0f / 60.0f);
    EXPECT_DOUBLE_EQ(client.simulationTime, 4.0);
    client.Receive(Snapshot(3, 4.5, State(Car(1), 1)));
    EXPECT_FALSE(client.awaitingHostSnapshot);
    EXPECT_DOUBLE_EQ(client.simulationTime, 4.5);
    Frame(1.0f / 60.0f);
    EXPECT_GT(client.simulationTime, 4.5);

    client.Receive(Snapshot(4, 5.0, State(Car(1), 1), true));
    EXPECT_TRUE(client.Completed());
    EXPECT_EQ(me.race.state, RaceState::Finished);
    EXPECT_TRUE(client.Spectating());
}

TEST_F(OnlineHostTest, ResumeOnlyWatchesWhileLoadAnswers) {
    ASSERT_TRUE(world.Until([&] { return client.Connected(); }, 60));
    host = "b";
    // The service knows no such room: a "loaded" would be dropped there, so its drop count shows it.
    const int before = world.net.relay.Dropped();
    Load("resume");
    EXPECT_TRUE(client.Loaded());
    EXPECT_TRUE(client.watchOnly);
    EXPECT_TRUE(client.Spectating());
    world.Step();
    EXPECT_EQ(world.net.relay.Dropped(), before);
    client.Receive("{\"type\":\"load\",\"room\":" + RoomJson().replace(RoomJson().find("\"r1\""), 4, "\"r2\"") + "}");
    EXPECT_FALSE(client.watchOnly);
    world.Step();
    EXPECT_EQ(world.net.relay.Dropped(), before + 1);
}

// The race runs on the room's document over the built-in tables, applied before the grid, weather
// and ERS are set up; a document that is refused, or none, leaves the built-in tables, whatever this
// player's own tuning had left in the circuit's context.
TEST_F(OnlineHostTest, TheRoomsTuningDocumentMakesTheRacesRules) {
    struct Case {
        std::string tuning;
        float mechanicalGrip;
        float stopKph;
        int rain;  // -1: the built-in chance decides
    };
    const RaceRules defaults;
    const std::vector<Case> cases = {
        {"", defaults.vehicle.MechanicalGrip, defaults.tyres.StopKph, -1},
        {R"({"mechanicalGrip":21,"pitStopKph":5,"rainProbability":1})", 21.0f, 5.0f, 1},
        {R"({"mechanicalGrip":21,"rainProbability":0})", 21.0f, defaults.tyres.StopKph, 0},
        // The top level holds; a circuit's override is not picked.
        {R"({"mechanicalGrip":21,"rainProbability":0,"trackSettings":[{"id":"kagiro","values":{"mechanicalGrip":40}}]})",
         21.0f, defaults.tyres.StopKph, 0},
        {R"({"mechanicalGrip":21,"wetGrip":2.5})", defaults.vehicle.MechanicalGrip, defaults.tyres.StopKph, -1},
        {R"({"mechanicalGrip":"fast"})", defaults.vehicle.MechanicalGrip, defaults.tyres.StopKph, -1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        tuning = cases[i].tuning;
        raceId = "race" + std::to_string(i);
        // This player's own offline tuning of the same circuit.
        me.race.context->rules.vehicle.MechanicalGrip = 33.0f;
        me.race.context->rules.weather.Probability = cases[i].rain == 1 ? 0.0f : 1.0f;
        Load();
        ASSERT_TRUE(client.Loaded()) << i;
        ASSERT_EQ(me.race.OnlineRaceId(), raceId) << i;
        const RaceRules& rules = me.race.context->rules;
        EXPECT_EQ(rules.vehicle.MechanicalGrip, cases[i].mechanicalGrip) << i;
        EXPECT_EQ(rules.tyres.StopKph, cases[i].stopKph) << i;
        EXPECT_EQ(rules.weather.Probability, cases[i].rain < 0 ? defaults.weather.Probability : cases[i].rain) << i;
        if (cases[i].rain >= 0) EXPECT_EQ(me.race.context->weather.HasRain, cases[i].rain == 1) << i;
        EXPECT_EQ(Car(0).pit.rules, &rules) << i;
    }
    // A tuning that is not a document makes the message unreadable: the load is ignored.
    tuning = "[1,2]";
    raceId = "other";
    Load();
    EXPECT_EQ(me.race.OnlineRaceId(), "race" + std::to_string(cases.size() - 1));
}

}  // namespace
}  // namespace KagiroRacing
