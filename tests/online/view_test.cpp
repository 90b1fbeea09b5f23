/*
 * Tests what an online client draws between and on top of the states it receives from the host.
 * The motion buffer interpolates received car states at a time that the render clock advances
 * smoothly, the prediction replays local inputs not yet acknowledged by the host, and the contact
 * world moves drawn cars out of each other and inside the barriers without touching the simulated
 * ones. The metrics test covers the timing report. Most expected values are worked out from small
 * numbers, so changing a limit or rate in the code means redoing the sum beside it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/json.h"
#include "engine/math/quaternion.h"
#include "online/online_contact_world.h"
#include "online/online_metrics.h"
#include "online/online_prediction.h"
#include "online/online_render_clock.h"
#include "presentation/car_presenter.h"
#include "presentation/online_motion_buffer.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/vehicle_physics.h"
#include "tests/online/contact_world_fixture.h"
#include "tests/race/car_fixture.h"
#include "track/circuit.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;

// Builds a state on the z axis with yaw in degrees; the other fields keep their defaults.
OnlineCarState At(float z, float speed, float yaw = 0.0f) {
    OnlineCarState s;
    s.z = z;
    s.speed = speed;
    s.yaw = yaw;
    return s;
}

TEST(OnlineMotionBufferTest, AddKeepsTimeOrderAndCutsJumps) {
    OnlineMotionBuffer buffer;
    buffer.Add(At(0, 100), 1.0);
    buffer.Add(At(30, 100), 1.05);  // 0.05 x 100 + 25 = 30 m: no jump
    EXPECT_FALSE(buffer.Discontinuity());
    EXPECT_EQ(buffer.Count(), 2);
    buffer.Add(At(60.1f, 100), 1.1);  // 30.1 m
    // 30.1 m is just over the allowed 30 m, so the older points are dropped and only the new one
    // stays. Interpolating across such a jump would slide the car over the track.
    EXPECT_TRUE(buffer.Discontinuity());
    EXPECT_EQ(buffer.Count(), 1);
    buffer.Add(At(61, 10), 1.1);  // same time replaces
    EXPECT_EQ(buffer.Count(), 1);
    EXPECT_EQ(buffer.Points().back().position.z, 61.0f);
    buffer.Add(At(0, 10), 0.5);  // older: nothing
    EXPECT_EQ(buffer.Count(), 1);
    // With the point at 1.1 s these 40 make 41, and the buffer keeps 32. The nine oldest go, so
    // the front is the point for i = 9, at 1.55 s.
    for (int i = 1; i <= 40; ++i) buffer.Add(At(61.0f + i, 10), 1.1 + 0.05 * i);
    EXPECT_EQ(buffer.Count(), 32);
    EXPECT_NEAR(buffer.Points().front().time, 1.1 + 0.05 * 9, 1e-9);
}

TEST(OnlineMotionBufferTest, SampleInterpolatesAndExtrapolates) {
    OnlineMotionBuffer buffer;
    Vector3 p;
    float yaw = 0.0f;
    // An empty buffer has no pose to give and says so by returning false.
    EXPECT_FALSE(buffer.Sample(1.0, p, yaw));
    // Yaw goes from 350 to 10 degrees, a turn of 20 through zero. Half way is 360, not 180, and
    // the result isn't wrapped back to 0.
    OnlineCarState a = At(0, 20, 350);
    a.steer = 0.5f;
    OnlineCarState b = At(1, 20, 10);
    b.steer = -0.5f;
    buffer.Add(a, 1.0);
    buffer.Add(b, 1.1);
    ASSERT_TRUE(buffer.Sample(1.05, p, yaw));
    EXPECT_NEAR(p.z, 0.5f, 1e-5f);
    EXPECT_NEAR(yaw, 360.0f, 1e-3f);  // the short way through 0
    // Before the first point the first pose is held; nothing is extrapolated backwards.
    buffer.Sample(0.95, p, yaw);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_EQ(yaw, 350.0f);
    buffer.Sample(1.3, p, yaw);  // 0.2 s past the end: only 0.15 s of extrapolation
    // Yaw 0 looks along +z, and the factor turns degrees into radians. At 20 m/s for 0.15 s the
    // car goes 3 m, giving about z = 3.95 and x = 0.52.
    const Vector3 forward(std::sin(10.0f * 0.017453292f), 0.0f, std::cos(10.0f * 0.017453292f));
    EXPECT_NEAR(p.z, 1.0f + forward.z * 20.0f * 0.15f, 1e-3f);
    EXPECT_NEAR(p.x, forward.x * 20.0f * 0.15f, 1e-3f);
    float steer = 0.0f;
    float angle = 0.0f;
    buffer.Steering(1.05, steer, angle);
    EXPECT_NEAR(steer, 0.0f, 1e-6f);
    // Steering past the end stays at the last value, unlike the position. The wheel angle is that
    // value times the largest steer at the car's speed.
    buffer.Steering(2.0, steer, angle);
    EXPECT_EQ(steer, -0.5f);
    EXPECT_FLOAT_EQ(angle, -0.5f * VehiclePhysics::MaxSteer(20.0f));
    // A half turn is equally short both ways; the positive one is chosen.
    EXPECT_EQ(OnlineMotionBuffer::ShortestTurn(0.0f, 180.0f), 180.0f);
}

TEST(OnlineRenderClockTest, Advance) {
    struct Case {
        double current, target;
        float dt;
        double expected;
    };
    // The rows fit a rate of 1 + 2 x the error in seconds, held between 0.9 and 1.1: 0.03 gives
    // 1.06 and 0.5 gives 1.1. In the last row 0.9 x 0.2 s would reach 10.18, so the cap at 10.01
    // decides.
    const Case cases[] = {
        {10.0, 10.6, 0.016f, 10.6},                     // 0.6 s behind: jump
        {10.0, 10.03, 0.01f, 10.0 + 0.01 * 1.06},       // 0.03 s behind: 1.06 times real time
        {10.0, 10.5, 0.01f, 10.0 + 0.01 * 1.1},         // exactly 0.5 s off: no jump
        {10.0, 9.9, 0.016f, 10.0 + 0.016 * 0.9},        // ahead: slower
        {10.0, 9.86, 0.2f, 9.86 + 0.15},                // never past target + 0.15
    };
    for (const Case& c : cases)
        EXPECT_NEAR(OnlineRenderClock::Advance(c.current, c.target, c.dt), c.expected, 1e-9) << c.current << " " << c.target;
}

class PredictionTest : public ::testing::Test {
protected:
    // The order of these members matters: the context refers to the circuit and the car is built
    // from the context.
    std::unique_ptr<Circuit> track = Testing::StadiumCircuit();
    RaceContext context{*track};
    RaceCar source{context, 0, 2};
    void SetUp() override { source.Reset(3, TyreKind::Medium, 0); }
    // Plays the host's answer: the car's own state, moved along world z and marked with the last
    // input the host has used.
    OnlineCarState StateAt(const RaceCar& car, float forward, int ack) {
        OnlineCarState s = car.CaptureOnline();
        s.z += forward;
        s.inputAck = ack;
        return s;
    }
};

TEST_F(PredictionTest, ReconcileKeepsSmallErrorsAndSnapsLargeOnes) {
    OnlinePrediction prediction(source);
    CarInput gas;
    gas.throttle = 1.0f;
    prediction.Step(1, gas, 1.0f / 60.0f, 0.0f);
    EXPECT_EQ(prediction.Pending(), 0);  // nothing before the first reconciliation
    // The first reconciliation only takes over the host's pose. There is no earlier drawn position
    // to compare with, so the correction is 0.
    prediction.Reconcile(StateAt(source, 0.0f, 0));
    EXPECT_TRUE(prediction.initialized);
    EXPECT_EQ(prediction.LastCorrection(), 0.0f);

    // 3 m off: the drawn car stays where it was and drifts onto the prediction.
    const Vector3 drawn = prediction.Shadow().position;
    prediction.Reconcile(StateAt(source, 3.0f, 0));
    EXPECT_NEAR(prediction.LastCorrection(), 3.0f, 1e-4f);
    // The correction is the offset from the predicted to the drawn car, so their sum must not move
    // when the prediction does.
    EXPECT_NEAR((prediction.Shadow().position + prediction.correction - drawn).Magnitude(), 0.0f, 1e-4f);
    const float before = prediction.correction.Magnitude();
    prediction.Present(0.05f, 1.0f);
    // The offset fades by exp(-10 x dt): 0.05 s gives exp(-0.5), which leaves about 1.82 m of the
    // 3 m.
    EXPECT_NEAR(prediction.correction.Magnitude(), before * std::exp(-0.5f), 1e-4f);

    // 9 m off: snapped.
    const Vector3 drawnNow = prediction.Shadow().position + prediction.correction;
    OnlineCarState far = StateAt(source, 0.0f, 0);
    // Measured from the drawn position, offset included, since that is what the error is taken
    // against. The 9 m are still reported, but no offset is kept to smooth them.
    far.x = drawnNow.x;
    far.z = drawnNow.z + 9.0f;
    prediction.Reconcile(far);
    EXPECT_NEAR(prediction.LastCorrection(), 9.0f, 1e-3f);
    EXPECT_EQ(prediction.correction.Magnitude(), 0.0f);
}

TEST_F(PredictionTest, AcknowledgedFramesDropAndTheRestReplay) {
    OnlinePrediction prediction(source);
    prediction.Reconcile(StateAt(source, 0.0f, 0));
    CarInput gas;
    gas.throttle = 1.0f;
    for (int seq = 50; seq < 62; ++seq) prediction.Step(seq, gas, 1.0f / 60.0f, 0.0f);
    const float ahead = prediction.Shadow().position.z;
    // Acknowledging 57 drops frames 50 to 57 and leaves 58 to 61. Four frames replayed instead of
    // twelve explain why the car ends up behind its earlier prediction.
    prediction.Reconcile(StateAt(source, 0.0f, 57));
    ASSERT_EQ(prediction.Pending(), 4);
    EXPECT_EQ(prediction.Frames().front().seq, 58);
    EXPECT_GT(prediction.Shadow().position.z, source.position.z);  // replayed from the host's pose
    EXPECT_LT(prediction.Shadow().position.z, ahead);
    // Retired, finished or serviced: nothing pending, no correction.
    for (int which = 0; which < 3; ++which) {
        for (int seq = 70; seq < 75; ++seq) prediction.Step(seq, gas, 1.0f / 60.0f, 0.0f);
        // Acknowledgement 0 covers none of the frames 70 to 74, so an empty queue here comes from
        // the flag alone.
        OnlineCarState s = StateAt(source, 2.0f, 0);
        s.retired = which == 0;
        s.finished = which == 1;
        s.pitPhase = which == 2 ? 2 : 0;
        prediction.Reconcile(s);
        EXPECT_EQ(prediction.Pending(), 0) << which;
        EXPECT_EQ(prediction.correction.Magnitude(), 0.0f) << which;
    }
    // At most 120 frames are kept.
    prediction.Reconcile(StateAt(source, 0.0f, 0));
    for (int seq = 1; seq <= 121; ++seq) prediction.Step(seq, gas, 1.0f / 60.0f, 0.0f);
    EXPECT_EQ(prediction.Pending(), 120);
    // Frame 121 pushed out the oldest one, so the queue starts at 2.
    EXPECT_EQ(prediction.Frames().front().seq, 2);
}

class ContactWorldTest : public ContactWorldFixture {};

TEST_F(ContactWorldTest, SubSteps) {
    EXPECT_EQ(OnlineContactWorld::SubSteps(Vector3(0, 0, 20), 0), 14);
    EXPECT_EQ(OnlineContactWorld::SubSteps(Vector3(0, 0, 1), 12), 3);
    // Accepts 0 or 1 for a car that neither moves nor turns.
    EXPECT_EQ(std::max(1, OnlineContactWorld::SubSteps(Vector3(), 0)), 1);
    auto list = Make(1);
    Draw(0, Vector3(0, 0, 400));
    // The first call only gives the world a previous pose; the second then covers a move of 20 m.
    // SubSteps alone asks for 14 for that distance, but Constrain runs no more than 12.
    world.Constrain(list, Presenters(), false);
    Draw(0, Vector3(0, 0, 420));
    world.Constrain(list, Presenters(), false);
    EXPECT_EQ(world.LastSubSteps(), 12);
}

TEST_F(ContactWorldTest, OverlappingCarsArePushedApartOnlyInTheDrawing) {
    auto list = Make(9);
    // 20 m apart no car touches another, so only the ones redrawn below can overlap.
    for (int i = 0; i < 9; ++i) Draw(i, Vector3(0, 0, 100.0f + 20.0f * i));
    // Cars 0 and 1 side by side, their boxes overlapping by 0.1 m.
    const float width = OnlineContactWorld::Shape(*list[0], Vector3(), 0).halfX * 2.0f;
    Draw(0, Vector3(0, 0, 100));
    Draw(1, Vector3(width - 0.1f, 0, 100));
    Draw(8, Vector3(0.5f, 0, 100.5f));  // a ninth car is left alone
    const Vector3 simPosition = list[0]->position;
    const float simYaw = list[0]->yaw;
    world.Constrain(list, Presenters(), false);
    world.Constrain(list, Presenters(), false);  // already overlapping at the start of the sub-step
    const float gap = presenters[1].renderPosition.x - presenters[0].renderPosition.x;
    // The cars end 0.006 m apart. With the 0.1 m overlap that is 0.106 m to make up, shared
    // equally, so car 0 moves 0.053 m to the left.
    EXPECT_NEAR(gap - width, 0.006f, 2e-3f);
    EXPECT_NEAR(presenters[0].renderPosition.x, -0.053f, 2e-3f);
    EXPECT_GE(world.Corrections(), 1);
    EXPECT_EQ(presenters[8].renderPosition.x, 0.5f);
    // The simulated pose must stay as it was, since only the presenters may be shifted.
    EXPECT_EQ(list[0]->position.x, simPosition.x);
    EXPECT_EQ(list[0]->yaw, simYaw);
}

TEST_F(ContactWorldTest, DrawnPosesStayInsideTheBarriers) {
    auto list = Make(1);
    RaceCar& car = *list[0];
    const float barrier = track->BarrierAt(car.index);
    // One metre beyond the barrier, at the same distance along the track.
    const Vector3 outside = track->Point(car.distance, barrier + 1.0f);
    Draw(0, track->Point(car.distance, 0.0f));
    world.Constrain(list, Presenters(), true);
    Draw(0, outside);
    world.Clear();
    world.Constrain(list, Presenters(), true);
    const TrackProjection p = track->Project(presenters[0].renderPosition, car.index, 34);
    const float half = OnlineContactWorld::Shape(car, presenters[0].renderPosition, car.yaw)
                           .Radius(track->Rights()[track->Wrap(p.index)]);
    // The car's edge is what has to stay inside, not its centre: half its extent across the track
    // is taken off the barrier, and another 0.21 m as a gap.
    EXPECT_NEAR(p.lateral, barrier - half - 0.21f, 0.05f);
}

TEST(OnlineMetricsTest, ReportStatistics) {
    // The samples are shared static state, so they are cleared here and again at the end to keep
    // other tests apart.
    OnlineMetrics::Reset();
    OnlineMetrics::Report empty = OnlineMetrics::Build("gpu", 1, 2);
    ASSERT_EQ(empty.stats.size(), 7u);
    for (const auto& stat : empty.stats) {
        EXPECT_EQ(stat.count, 0);
        EXPECT_EQ(stat.mean + stat.p50 + stat.p95 + stat.p99 + stat.max, 0.0);
    }
    // The values 1 to 10 have a mean of 5.5. Percentiles pick a sample without interpolating, at
    // the rounded-down index p x 9: 4.5 gives index 4, the value 5, while 8.55 and 8.91 both give
    // index 8, the value 9.
    for (int i = 1; i <= 10; ++i) OnlineMetrics::Add(OnlineMetrics::Area::Tick, i);
    OnlineMetrics::Add(OnlineMetrics::Area::Crew, 4.5);
    const OnlineMetrics::Report report = OnlineMetrics::Build("gpu", 1920, 1080);
    const auto& tick = report.stats[2];
    EXPECT_EQ(tick.area, "Tick");
    EXPECT_EQ(tick.count, 10);
    EXPECT_DOUBLE_EQ(tick.mean, 5.5);
    EXPECT_EQ(tick.p50, 5.0);
    EXPECT_EQ(tick.p95, 9.0);
    EXPECT_EQ(tick.p99, 9.0);
    EXPECT_EQ(tick.max, 10.0);
    const auto& crew = report.stats[6];
    // With a single sample all five figures equal it.
    EXPECT_EQ(crew.p50 + crew.p95 + crew.p99 + crew.max + crew.mean, 5 * 4.5);
    const std::string json = OnlineMetrics::ReportJson("Mesa", 1920, 1080);
    const auto tree = engine::Json::Parse(json);
    // Fatal on failure, because the tree is dereferenced below.
    ASSERT_TRUE(tree);
    std::vector<std::string> keys;
    for (auto it = tree->begin(); it != tree->end(); ++it) keys.push_back(it.key());
    // The keys must come in the order written, which isn't alphabetical, so the parser has to
    // preserve it too.
    EXPECT_EQ(keys, (std::vector<std::string>{"stats", "gpu", "width", "height"}));
    EXPECT_EQ((*tree)["stats"][0]["area"], "Frame");
    EXPECT_EQ((*tree)["stats"][6]["area"], "Crew");
    EXPECT_NE(json.find('\n'), std::string::npos);  // pretty-printed
    OnlineMetrics::Reset();
}

}  // namespace
}  // namespace KagiroRacing
