#include <cmath>

#include "engine/io/format.h"
#include "race/race_context.h"
#include "race/tyre_config.h"
#include "tests/ui/hud_fixture.h"
#include "track/circuit.h"

namespace KagiroRacing::Testing {
namespace {

using engine::KeyCode;

class PitStopFlow : public ScriptedHUDTest {
protected:
    float BoxGap() {
        const PitLane& pit = player().track->Pit();
        return pit.BoxDistance(player().teamId) - pit.Signed(player().distance);
    }
};

TEST_F(PitStopFlow, AHumanStopIsChosenServicedAndLeftThroughThePanel) {
    session().BeginRace();
    RunToRacing();
    RaceCar& car = player();
    const PitLane& pit = car.track->Pit();
    const float length = car.track->Definition().Length;
    float start = pit.BoxDistance(car.teamId) - 30.0f;
    if (start < 0.0f) start += length;
    car.position = car.track->Point(start, pit.BoxLateral());
    const engine::Vector3 along = car.track->Direction(start);
    car.yaw = std::atan2(along.x, along.z) * 57.2957795f;
    car.RefreshProjection();
    car.inPitLane = true;
    car.speed = 0.0f;

    // Creep up the lane on the keys and brake to a stop inside the box.
    int frames = 0;
    for (; frames < 1200 && car.pit.Phase == PitPhase::Driving; ++frames) {
        const float gap = BoxGap();
        Hold(KeyCode::UpArrow, gap > 3.0f && car.speed < 6.0f);
        Hold(KeyCode::DownArrow, gap <= 3.0f && car.speed > 0.05f);
        Step();
    }
    ReleaseAll();
    ASSERT_EQ(car.pit.Phase, PitPhase::Selecting) << "gap " << BoxGap() << " speed " << car.speed;
    EXPECT_GT(frames, 120);  // driven there, not placed
    EXPECT_TRUE(pit.InBox(car.teamId, car.distance, car.lateral));
    EXPECT_FALSE(car.CrewControlsLocked());

    // Held: neither the throttle nor a recovery moves the car, and the panel stays.
    const float heldAt = car.distance;
    Hold(KeyCode::UpArrow, true);
    for (int i = 0; i < 90; ++i) Step();
    Hold(KeyCode::UpArrow, false);
    script->PressKey(KeyCode::R);
    Step();
    script->ReleaseKey(KeyCode::R);
    Step();
    EXPECT_EQ(car.pit.Phase, PitPhase::Selecting);
    EXPECT_EQ(car.distance, heldAt);
    EXPECT_EQ(car.speed, 0.0f);
    EXPECT_NE(recorder.FindText("进站项目 · 选好后统一确认"), nullptr);

    // Choose the soft tyres and confirm.
    const TyreConfig& tyres = car.race->rules.tyres;
    ClickButton(TyreConfig::Label(TyreKind::Soft) + " " + engine::Format::Fixed(tyres.NewIndex[0], 2));
    EXPECT_EQ(hud->pitChoice[0], 0);
    ASSERT_NE(recorder.FindText("并行作业 · 预计 1.0 秒"), nullptr);
    const int installed = car.tyres.Installation;
    ClickButton("确认并开始作业");
    ASSERT_EQ(car.pit.Phase, PitPhase::Servicing);
    EXPECT_NE(recorder.FindText("车队作业 · 换胎"), nullptr);

    // The service runs in the race steps with the car held, then hands the car back.
    for (int i = 0; i < 600 && car.pit.Phase == PitPhase::Servicing; ++i) {
        EXPECT_EQ(car.distance, heldAt);
        Step();
    }
    ASSERT_EQ(car.pit.Phase, PitPhase::Driving);
    EXPECT_EQ(car.tyres.Kind, TyreKind::Soft);
    EXPECT_GT(car.tyres.Installation, installed);
    EXPECT_EQ(car.pit.Completed, 1);

    // Drive out: the stop is not offered again on the way out of the box.
    Hold(KeyCode::UpArrow, true);
    for (int i = 0; i < 240 && pit.InBox(car.teamId, car.distance, car.lateral); ++i) {
        Step();
        EXPECT_EQ(car.pit.Phase, PitPhase::Driving);
    }
    ReleaseAll();
    EXPECT_FALSE(pit.InBox(car.teamId, car.distance, car.lateral));
    EXPECT_GT(car.speed, 1.0f);
    EXPECT_EQ(recorder.FindText("进站项目 · 选好后统一确认"), nullptr);
    EXPECT_NE(recorder.FindText("当前轮胎  " + TyreConfig::Label(TyreKind::Soft)), nullptr);
}

}  // namespace
}  // namespace KagiroRacing::Testing
