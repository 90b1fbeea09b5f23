/*
 * Pins down the behaviour of OnlineRuntimeProbe without a network or an online client. The first
 * tests call its static functions with plain values: configuration text in, report lines and JSON
 * out, then the table of contact scenes and the clock that picks among them. The tests on
 * OnlineProbeCars build a session with a grid, put cars into those scenes with PlaceScene, and
 * read back either the car's state or the CarInput the probe computes for it. They do not step the
 * session, so a car keeps the pose and speed the test gave it until the next call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ai/ai_pilot.h"
#include "engine/io/json.h"
#include "engine/math/quaternion.h"
#include "race/race_car.h"
#include "race/race_session.h"
#include "review/online_runtime_probe.h"
#include "track/circuit.h"

namespace KagiroRacing {
namespace {

using Probe = OnlineRuntimeProbe;

// Host() is false when the record has no hostId and true once hostId equals id. Only id and output
// are given in the first record, so the values checked after it are the defaults.
TEST(OnlineProbeConfig, DefaultsAndEveryKey) {
    Probe::Config config;
    std::string error;
    ASSERT_TRUE(Probe::ReadConfig(R"({"id":"ann","output":"/tmp/o/ann.json"})", config, error)) << error;
    EXPECT_EQ(config.players, 2);
    EXPECT_EQ(config.role, 0);
    EXPECT_FALSE(config.demo);
    EXPECT_EQ(config.track, "kagiro");
    EXPECT_TRUE(config.scenario.empty());
    EXPECT_TRUE(config.friends.empty());
    EXPECT_FALSE(config.Host());

    // The same config object is read into again, so the values of this record have to replace the
    // defaults left by the first read.
    ASSERT_TRUE(Probe::ReadConfig(R"({"id":"ann","password":"pw","hostId":"ann","output":"o","friends":["bob","cy"],
                                      "players":3,"role":2,"demo":true,"scenario":"contact","track":"monza"})",
                                  config, error))
        << error;
    EXPECT_EQ(config.password, "pw");
    EXPECT_EQ(config.friends, (std::vector<std::string>{"bob", "cy"}));
    EXPECT_EQ(config.players, 3);
    EXPECT_EQ(config.role, 2);
    EXPECT_TRUE(config.demo);
    EXPECT_EQ(config.scenario, "contact");
    EXPECT_EQ(config.track, "monza");
    EXPECT_TRUE(config.Host());
}

// A refusal must both return false and fill in the error text. The player count is bounded on both
// sides: 1 and 9 are refused here, while the test above accepts 3 and defaults to 2.
TEST(OnlineProbeConfig, BadConfigurationsAreRefusedWithAReason) {
    const char* const cases[] = {
        "",                                           // empty file
        "not json",                                   // unreadable
        "[1,2]",                                      // not a record
        R"({"output":"o"})",                          // no id
        R"({"id":"ann"})",                            // no output
        R"({"id":"ann","output":"o","players":"2"})",  // wrong type
        R"({"id":"ann","output":"o","friends":"bob"})",
        R"({"id":"ann","output":"o","demo":1})",
        R"({"id":"ann","output":"o","players":1})",  // a room races two at the least
        R"({"id":"ann","output":"o","players":9})",
    };
    for (const char* text : cases) {
        // Config and error are fresh for each text, so a reason left by an earlier case cannot
        // satisfy the check for a non-empty error.
        Probe::Config config;
        std::string error;
        EXPECT_FALSE(Probe::ReadConfig(text, config, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(OnlineProbeTexts, StatusFailureAndPerformanceLines) {
    // A default status shows how empty values print: the room becomes none, but an empty transport
    // or message leaves nothing after its equals sign.
    EXPECT_EQ(Probe::StatusLine({}),
              "state=Menu connected=False room=none members=0 snapshots=0 time=0 ping=0 transport= status=");
    Probe::Status s;
    s.state = RaceState::Racing;
    s.connected = true;
    s.room = "racing";
    s.members = 2;
    s.snapshots = 640;
    // 12.5 and 3.25 are exact in binary, so the expected text does not depend on how a rounding
    // tail would be printed.
    s.time = 12.5f;
    s.ping = 3.25f;
    s.transport = "closed";
    s.message = "已连接";
    EXPECT_EQ(Probe::StatusLine(s), "state=Racing connected=True room=racing members=2 snapshots=640 time=12.5 "
                                    "ping=3.25 transport=closed status=已连接");
    EXPECT_EQ(Probe::FailureLine("authentication", RaceState::Menu), "FAIL authentication state=Menu");
    EXPECT_EQ(Probe::FailureLine("next roster/laps/host", RaceState::Finished),
              "FAIL next roster/laps/host state=Finished");

    // The frame rate is derived, not stored: 600 frames over 10 s print as fps=60. The other
    // numbers are printed as they are given.
    Probe::Performance p;
    p.frames = 600;
    p.seconds = 10.0;
    p.maxFrameMs = 40.5f;
    p.pingMs = 2.0f;
    p.maxCorrection = 0.25f;
    p.overlapFrames = 1;
    p.renderedFrames = 540;
    p.contactCorrections = 7;
    EXPECT_EQ(Probe::PerformanceLine(p), "fps=60 maxFrameMs=40.5 pingMs=2 maxCorrectionM=0.25 overlapFrames=1 "
                                         "renderedFrames=540 contactCorrections=7");
    // A measurement shorter than 0.1 s counts as 0.1 s.
    p.frames = 3;
    p.seconds = 0.0;
    // Seven characters include the space after the number, so fps=300 would not match. Here 3
    // frames divided by 0.1 s give 30.
    EXPECT_EQ(Probe::PerformanceLine(p).substr(0, 7), "fps=30 ");
}

// The order matters as well as the content, so the record is parsed again and its keys are
// collected in the order they come. A JSON type that sorted its keys would fail here, with cars
// ahead of id.
TEST(OnlineProbeTexts, ResultRecordKeepsItsKeyOrder) {
    Probe::Result r;
    r.id = "ann";
    r.race = "ROOM-1-abc";
    r.passed = true;
    r.cars = 2;
    r.snapshots = 99;
    r.startAt = 1234.5;
    r.results.resize(2);
    r.results[0].id = "ann";
    r.results[1].id = "bob";
    const std::string text = Probe::ResultJson(r);
    EXPECT_NE(text.find("\n  \"id\": \"ann\""), std::string::npos) << text;  // pretty-printed
    std::vector<std::string> keys;
    const auto tree = engine::Json::Parse(text);
    // This has to be an ASSERT, because the lines below dereference the parsed tree.
    ASSERT_TRUE(tree.has_value());
    for (auto it = tree->begin(); it != tree->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "race", "passed", "cars", "snapshots", "startAt", "results"}));
    EXPECT_EQ((*tree)["results"].size(), 2u);
    EXPECT_EQ((*tree)["results"][1]["id"], "bob");
    EXPECT_EQ((*tree)["startAt"].get<double>(), 1234.5);
}

TEST(OnlineProbeScenes, ContactTableAndDemoClock) {
    struct Case {
        int phase, k;
        float distance, lateral, turn, speed;
    };
    // In phase 0 the cars stand 7 m apart, counting back from 20 m: car 3 is at 20 - 3 * 7 = -1,
    // which is behind the line and is returned without wrapping. In phase 1 they share 40 m and
    // differ in lateral offset. In phase 2 they stand 12 m apart from 70 m on, and car 1 is turned
    // round while car 2 is not. Car 0 has 15 m/s in these rows, the others 20.
    const Case cases[] = {
        {0, 0, 20.0f, 0.0f, 0.0f, 15.0f},   {0, 1, 13.0f, 0.0f, 0.0f, 20.0f}, {0, 3, -1.0f, 0.0f, 0.0f, 20.0f},
        {1, 0, 40.0f, -1.24f, 0.0f, 15.0f}, {1, 2, 40.0f, 1.24f, 0.0f, 20.0f}, {2, 0, 70.0f, 0.0f, 0.0f, 15.0f},
        {2, 1, 82.0f, 0.0f, 180.0f, 20.0f}, {2, 2, 94.0f, 0.0f, 0.0f, 20.0f},
    };
    for (const Case& c : cases) {
        const Probe::ScenePose pose = Probe::ContactScene(c.phase, c.k);
        SCOPED_TRACE("phase " + std::to_string(c.phase) + " car " + std::to_string(c.k));
        EXPECT_FLOAT_EQ(pose.distance, c.distance);
        EXPECT_FLOAT_EQ(pose.lateral, c.lateral);
        EXPECT_FLOAT_EQ(pose.turn, c.turn);
        EXPECT_FLOAT_EQ(pose.speed, c.speed);
    }
    // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(Probe::SceneName(0), "追尾");
    EXPECT_STREQ(Probe::SceneName(1), "持续侧擦");
    EXPECT_STREQ(Probe::SceneName(2), "迎面接触");
    // The demo shows three scenes of 12 s and then starts again: 35.9 s is still in the third, 36
    // s is back in the first.
    EXPECT_EQ(Probe::DemoScene(0.0f), 0);
    EXPECT_EQ(Probe::DemoScene(12.0f), 1);
    EXPECT_EQ(Probe::DemoScene(35.9f), 2);
    EXPECT_EQ(Probe::DemoScene(36.0f), 0);
    // The steering window: 8 <= t < 16 s, or the second scene of every 36 s in the demo.
    const struct {
        bool demo;
        float t;
        bool open;
    } windows[] = {{false, 7.99f, false}, {false, 8.0f, true}, {false, 15.99f, true}, {false, 16.0f, false},
                   {true, 11.9f, false},  {true, 12.0f, true}, {true, 23.9f, true},   {true, 48.5f, true},
                   {true, 25.0f, false}};
    // Both windows include their start and exclude their end in the non-demo case. In the demo the
    // time wraps first: 48.5 s is 12.5 s into the second round, so the window is open.
    for (const auto& w : windows) EXPECT_EQ(Probe::ContactWindow(w.demo, w.t), w.open) << w.demo << " " << w.t;
}

// Gives the cars a real pilot but leaves their pace alone, so the AI inputs tested below do not
// depend on a pace assigned by the session.
class NoPace : public SessionDrivers {
public:
    void AttachPilot(RaceCar& car) override { AIPilot::Attach(car); }
    void AssignPace(const std::vector<RaceCar*>&, int, engine::Random&, float) override {}
    void UpdatePace(const std::vector<RaceCar*>&, float) override {}
};

// A session on the home circuit with its grid.
class OnlineProbeCars : public ::testing::Test {
protected:
    void SetUp() override {
        session.setup.trackId = "kagiro";
        ASSERT_TRUE(session.LoadTrack("kagiro"));
        session.BuildGrid();
        // The scene test uses cars 0 to 2, so a smaller grid would index past the end of the list.
        ASSERT_GE(session.cars.size(), 3u);
    }
    RaceCar& Car(int k) { return *session.cars[k]; }
    // The track's heading in the range 0 to 360. fmod keeps the sign of its argument, so a yaw of
    // -10 stays -10 and needs the added turn to become 350.
    float TrackHeading(float distance) {
        float yaw = std::fmod(session.track->Rotation(distance).EulerAngles().y, 360.0f);
        return yaw < 0.0f ? yaw + 360.0f : yaw;
    }
    // Must stay declared above the session: members are built in this order and destroyed in
    // reverse, so the drivers exist for as long as the session that was given them.
    NoPace drivers;
    RaceSession session{drivers};
};

TEST_F(OnlineProbeCars, PlacedScenesPutTheCarsOnTheTable) {
    for (int phase = 0; phase < 3; ++phase) {
        for (int k = 0; k < 3; ++k) {
            RaceCar& car = Car(k);
            Probe::PlaceScene(car, phase, k, false);
            const Probe::ScenePose pose = Probe::ContactScene(phase, k);
            SCOPED_TRACE("phase " + std::to_string(phase) + " car " + std::to_string(k));
            const float length = session.track->Length();
            EXPECT_NEAR(std::fmod(car.distance - pose.distance + length, length), 0.0f, 0.3f);
            EXPECT_NEAR(car.lateral, pose.lateral, 0.05f);
            EXPECT_FLOAT_EQ(car.speed, pose.speed);
            // The scene's turn is relative to the track at that point, so it is added to the
            // track's heading and wrapped like the car's own yaw.
            const float expected = std::fmod(TrackHeading(pose.distance) + pose.turn, 360.0f);
            // remainder gives the shortest signed difference. Yaws of 359.9995 and 0.0002 differ
            // by 0.0007 this way, where plain subtraction would give almost 360.
            EXPECT_NEAR(std::remainder(car.yaw - expected, 360.0f), 0.0f, 1e-3f);
            EXPECT_GE(car.yaw, 0.0f);
            EXPECT_LT(car.yaw, 360.0f);
        }
    }
    // Head-on: car 1 faces car 0.
    Probe::PlaceScene(Car(0), 2, 0, false);
    Probe::PlaceScene(Car(1), 2, 1, false);
    // Each car is lined up with the track at its own place, 70 m and 82 m, so a bend between them
    // shifts the difference away from 180. The 8 degrees leave room for that.
    EXPECT_NEAR(std::fabs(std::remainder(Car(1).yaw - Car(0).yaw, 360.0f)), 180.0f, 8.0f);
}

// The demo's 99 laps end at the lap table's cap of 50; the car starts over from its scene.
TEST_F(OnlineProbeCars, DemoScenesStartAFreshLongRace) {
    // The car is first given a finished lap and marked as retired, so the zero and the false below
    // can only come from PlaceScene.
    Car(1).progress.Reset(0.0f, 1);
    Car(1).progress.laps = 1;
    Car(1).retired = true;
    Probe::PlaceScene(Car(1), 0, 1, true);
    EXPECT_EQ(Car(1).progress.targetLaps, 50);
    EXPECT_EQ(Car(1).progress.laps, 0);
    EXPECT_FALSE(Car(1).retired);
    EXPECT_FLOAT_EQ(Car(1).speed, 20.0f);
}

TEST_F(OnlineProbeCars, ContactInputSteersTowardsTheRoleLaneAndCruises) {
    RaceCar& car = Car(0);
    Probe::PlaceScene(car, 0, 0, false);
    struct Case {
        int role;
        float t, speed;
        float throttle, brake;
        bool reverse, steers;
    };
    const Case cases[] = {
        {0, 5.0f, 14.0f, 1.0f, 0.0f, false, false},   // outside the window: straight, 15 m/s
        {0, 5.0f, 15.5f, 0.0f, 0.0f, false, false},
        {0, 5.0f, 16.5f, 0.0f, 0.3f, true, false},
        {1, 5.0f, 19.0f, 1.0f, 0.0f, false, false},   // the others cruise at 20 m/s
        {1, 5.0f, 20.5f, 0.0f, 0.0f, false, false},
        {1, 5.0f, 21.5f, 0.0f, 0.3f, true, false},
        {0, 10.0f, 14.0f, 1.0f, 0.0f, false, true},   // in the window: 15 and 15.5 m/s
        {1, 10.0f, 15.2f, 1.0f, 0.0f, false, true},
        {1, 10.0f, 16.6f, 0.0f, 0.3f, true, true},
    };
    for (const Case& c : cases) {
        // The speed is written straight into the car, and the input is computed before anything
        // else could change it.
        car.speed = c.speed;
        const CarInput input = Probe::ContactInput(car, c.role, false, c.t);
        SCOPED_TRACE("role " + std::to_string(c.role) + " t " + std::to_string(c.t) + " v " + std::to_string(c.speed));
        EXPECT_FLOAT_EQ(input.throttle, c.throttle);
        EXPECT_FLOAT_EQ(input.brake, c.brake);
        EXPECT_EQ(input.reverseHeld, c.reverse);
        // Exact zero is only expected outside the window; the direction inside it is checked after
        // the loop.
        if (!c.steers) EXPECT_FLOAT_EQ(input.steering, 0.0f);
    }
    // Role 0 aims left of the centre line, the others right: opposite steering from the centre.
    car.speed = 15.0f;
    const float left = Probe::ContactInput(car, 0, false, 10.0f).steering;
    const float right = Probe::ContactInput(car, 1, false, 10.0f).steering;
    // A negative product proves two things at once: the signs differ and neither value is zero.
    EXPECT_LT(left * right, 0.0f) << left << " " << right;
    EXPECT_LE(std::fabs(left), 1.0f);
    // The demo opens the window in its second scene only.
    EXPECT_FLOAT_EQ(Probe::ContactInput(car, 0, true, 10.0f).steering, 0.0f);
    // 13 s lies in the demo's second scene. The result equals the one for 10 s without the demo,
    // so the time only opens the window and does not scale the steering.
    EXPECT_FLOAT_EQ(Probe::ContactInput(car, 0, true, 13.0f).steering, left);
}

// The lifecycle run accelerates before 4 s, then brakes fully with reverse held, and lets go of
// the pedals once the car is almost standing, as at 0.2 m/s. The latency run holds a speed
// instead: throttle at 17 m/s, coasting at 19, light braking at 21.
TEST_F(OnlineProbeCars, LifecycleAndLatencyInputs) {
    RaceCar& car = Car(0);
    Probe::PlaceScene(car, 0, 0, false);
    const struct {
        float t, speed, throttle, brake;
        bool reverse;
    } lifecycle[] = {{3.9f, 12.0f, 1.0f, 0.0f, false}, {4.0f, 12.0f, 0.0f, 1.0f, true}, {9.0f, 0.2f, 0.0f, 0.0f, false}};
    for (const auto& c : lifecycle) {
        car.speed = c.speed;
        const CarInput input = Probe::LifecycleInput(car, c.t);
        EXPECT_FLOAT_EQ(input.throttle, c.throttle) << c.t;
        EXPECT_FLOAT_EQ(input.brake, c.brake) << c.t;
        EXPECT_EQ(input.reverseHeld, c.reverse) << c.t;
        EXPECT_FLOAT_EQ(input.steering, 0.0f);
    }
    const std::vector<RaceCar*> cars = session.CarList();
    const struct {
        float speed, throttle, brake;
        bool reverse;
    } latency[] = {{17.0f, 1.0f, 0.0f, false}, {19.0f, 0.0f, 0.0f, false}, {21.0f, 0.0f, 0.3f, true}};
    for (const auto& c : latency) {
        // The velocity is set along the car's own forward direction, so the whole of it counts as
        // forward speed with no sideways slip.
        car.SetVelocity(car.Forward() * c.speed);
        const CarInput input = Probe::LatencyInput(car, cars);
        EXPECT_FLOAT_EQ(input.throttle, c.throttle) << c.speed;
        EXPECT_FLOAT_EQ(input.brake, c.brake) << c.speed;
        EXPECT_EQ(input.reverseHeld, c.reverse) << c.speed;
        // The car's field is read after the call, so it is compared with what the pilot has just
        // left there.
        EXPECT_FLOAT_EQ(input.steering, car.steer);  // the AI's steering
    }
    // Plain AI driving hands on the AI's own controls.
    car.SetVelocity(car.Forward() * 10.0f);
    Probe probe;  // with no online client: the pilot drives the car itself
    const CarInput ai = probe.AIInput(car, cars);
    EXPECT_FLOAT_EQ(ai.throttle, car.throttle);
    EXPECT_FLOAT_EQ(ai.brake, car.brake);
    EXPECT_FLOAT_EQ(ai.steering, car.steer);
    EXPECT_EQ(ai.reverseHeld, car.reverseHeld);
    // Without this line, an input and a car both left at zero would pass the comparisons above.
    EXPECT_FLOAT_EQ(ai.throttle, 1.0f);  // far below the corner speed
}

// Positions and yaws are passed in separately from the cars, so the overlap can be measured for
// drawn poses without moving either car. The result is a depth: above OverlapDepth for cars inside
// each other, exactly zero when they are apart.
TEST_F(OnlineProbeCars, DrawnOverlapOfTwoCars) {
    RaceCar& a = Car(0);
    RaceCar& b = Car(1);
    const engine::Vector3 at = session.track->Point(40.0f, 0.0f);
    const engine::Vector3 forward =
        engine::Quaternion::AngleAxis(a.yaw, engine::Vector3::Up()) * engine::Vector3(0.0f, 0.0f, 1.0f);
    EXPECT_GT(Probe::DrawnOverlap(a, at, a.yaw, b, at, a.yaw), Probe::OverlapDepth);            // one place
    // Two metres along the heading is less than a car's length, so the bodies still overlap; the
    // 12 m used below clears them.
    EXPECT_GT(Probe::DrawnOverlap(a, at, a.yaw, b, at + forward * 2.0f, a.yaw), Probe::OverlapDepth);
    EXPECT_EQ(Probe::DrawnOverlap(a, at, a.yaw, b, at + forward * 12.0f, a.yaw), 0.0f);           // apart
    EXPECT_EQ(Probe::DrawnOverlap(a, at, a.yaw, b, at + forward * 12.0f, a.yaw + 180.0f), 0.0f);  // head-on, apart
}

}  // namespace
}  // namespace KagiroRacing
