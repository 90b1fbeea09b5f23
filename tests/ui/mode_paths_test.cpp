/*
 * Plays a time trial, a one-lap race and the first championship round from the set-up page to the
 * results, checking the session state as it goes. DriveToTheFlag alternates DriveFrame, which sets
 * the keys to hold, with Step, which runs the frame that uses them. The loops that wait are
 * bounded by a frame count, so a car that never finishes fails an assertion instead of hanging the
 * run.
 */
#include <algorithm>
#include <cmath>

#include "race/championship.h"
#include "tests/ui/hud_fixture.h"
#include "track/circuit.h"

namespace KagiroRacing::Testing {
namespace {

using engine::KeyCode;

// From the menu to the results and back with the mouse and the keys only: the player's car is driven
// on the arrow keys by a small line follower.
class ModePaths : public ScriptedHUDTest {
protected:
    // One frame of keys towards a point ahead on the centre line, at a speed the bends ahead allow.
    void DriveFrame() {
        RaceCar& car = player();
        const Circuit& track = *car.track;
        const float length = track.Definition().Length;
        // The aim point moves out with speed: at 40 it lies 18 units ahead. The 10-unit floor
        // holds below a speed of about 22 and the 36-unit cap from 80 up.
        const float ahead = std::clamp(car.speed * 0.45f, 10.0f, 36.0f);
        const engine::Vector3 target = track.Point(std::fmod(car.distance + ahead, length), 0.0f);
        const float wanted = std::atan2(target.x - car.position.x, target.z - car.position.z) * 57.29578f;
        // Wraps the difference into -180 to 180 so the car turns the short way. With wanted at
        // -170 and yaw at 170, -340 + 540 leaves 200, and taking off 180 gives 20 degrees rather
        // than -340.
        float error = std::fmod(wanted - car.yaw + 540.0f, 360.0f) - 180.0f;
        const float steer = std::clamp(error / 10.0f, -1.0f, 1.0f);
        Hold(KeyCode::RightArrow, steer > car.steer + 0.05f);
        Hold(KeyCode::LeftArrow, steer < car.steer - 0.05f);

        const std::vector<float>& curvature = track.Curvatures();
        const int n = static_cast<int>(curvature.size());
        const float spacing = length / static_cast<float>(n);
        // The look-ahead is a braking distance plus 30 units of margin: at speed 60 it is 3600 /
        // 24 + 30 = 180. A slow car still scans 60 units.
        const float look = std::max(60.0f, car.speed * car.speed / 24.0f + 30.0f);
        float bend = 0.0f;
        for (float d = 0.0f; d < look; d += spacing) {
            const int i = static_cast<int>(std::fmod(car.distance + d, length) / spacing) % n;
            bend = std::max(bend, std::fabs(curvature[i]));
        }
        // Corner speed is the root of 24 over the sharpest curvature in view: 0.01 allows about
        // 49. The 1e-4 floor prevents a division by zero on a straight, where the clamp then gives
        // 95.
        const float limit = std::clamp(std::sqrt(24.0f / std::max(bend, 1e-4f)), 16.0f, 95.0f);
        Hold(KeyCode::UpArrow, car.speed < limit - 1.0f);
        Hold(KeyCode::DownArrow, car.speed > limit + 2.0f);

        stuckFrames = car.speed < 2.0f && session().state == RaceState::Racing ? stuckFrames + 1 : 0;
        if (stuckFrames > 180) {
            ReleaseAll();
            Tap(KeyCode::R);
            stuckFrames = 0;
        }
    }
    // Drives until the player's race is over; false when it took too long.
    bool DriveToTheFlag(int maxFrames) {
        // The end is tested before driving, and both exits release the keys so that none stays
        // held on the pages clicked afterwards. Countdown frames use up the budget too.
        for (int i = 0; i < maxFrames; ++i) {
            if (player().Done() || session().state == RaceState::Finished) {
                ReleaseAll();
                return true;
            }
            if (session().state == RaceState::Racing) DriveFrame();
            Step();
        }
        ReleaseAll();
        return false;
    }
    void SetLapsTo(int laps) {
        for (int i = 0; i < 60 && session().setup.laps > laps; ++i) ClickButton("\u2212");
        for (int i = 0; i < 60 && session().setup.laps < laps; ++i) ClickButton("+");
        // A failed assertion here leaves this helper but not the test that called it.
        ASSERT_EQ(session().setup.laps, laps);
    }
    void StartFromTheVehiclePage() {
        ClickButton("下一步：赛车与轮胎  →");
        ClickButton("开始比赛  →");
        ASSERT_EQ(session().state, RaceState::Countdown);
    }
    bool Shown(const std::string& text) {
        Step();
        return recorder.FindText(text) != nullptr;
    }

    int stuckFrames = 0;
};

TEST_F(ModePaths, TimeTrial) {
    ClickButton("单人赛 · 五圈总成绩");
    ASSERT_EQ(session().setup.mode, RaceMode::TimeTrial);
    StartFromTheVehiclePage();
    ASSERT_TRUE(DriveToTheFlag(60 * 60 * 16));
    EXPECT_TRUE(player().progress.finished) << "laps " << player().progress.laps;
    for (int i = 0; i < 600 && session().state != RaceState::Finished; ++i) Step();
    ASSERT_TRUE(Shown("单人赛完成 · 本场成绩"));
    ClickButton("返回设置 / 个人主页");
    EXPECT_EQ(session().state, RaceState::Menu);
    // Back where the player left the set-up.
    EXPECT_TRUE(Shown("02   赛车与轮胎"));
}

TEST_F(ModePaths, RaceAndRestartOnReturn) {
    ClickButton("竞技 · 1 人 + 7 AI");
    SetLapsTo(1);
    StartFromTheVehiclePage();
    ASSERT_TRUE(DriveToTheFlag(60 * 60 * 4));
    EXPECT_TRUE(player().progress.finished);
    ASSERT_TRUE(Shown("比赛结果 · 颁奖"));
    // The podium page is already up once the player is done, while the session may still be
    // running for the other cars, so the test waits up to 7200 more frames for its end.
    for (int i = 0; i < 60 * 120 && session().state != RaceState::Finished; ++i) Step();
    ASSERT_EQ(session().state, RaceState::Finished);
    // Return on the results starts the race again; the pause menu leaves it.
    Tap(KeyCode::Return);
    EXPECT_EQ(session().state, RaceState::Countdown);
    Tap(KeyCode::Escape);
    ASSERT_EQ(session().state, RaceState::Paused);
    ClickButton("退出本场 / 返回设置");
    EXPECT_EQ(session().state, RaceState::Menu);
    EXPECT_TRUE(Shown("开始比赛  →"));
}

TEST_F(ModePaths, ChampionshipRoundThenTheNextAndBackToTheMenu) {
    SetLapsTo(1);
    ClickButton("三站积分赛 · 1 人 + 7 AI");
    ASSERT_TRUE(session().setup.championship);
    EXPECT_EQ(session().setup.trackId, "kagiro");
    StartFromTheVehiclePage();
    EXPECT_TRUE(session().championship.Active);
    ASSERT_TRUE(DriveToTheFlag(60 * 60 * 4));
    for (int i = 0; i < 60 * 120 && !session().championship.Recorded; ++i) Step();
    ASSERT_TRUE(session().championship.Recorded);
    ClickButton("下一站 · 银石");
    EXPECT_EQ(session().championship.Round, 1);
    EXPECT_EQ(session().setup.trackId, "silverstone");
    EXPECT_EQ(session().state, RaceState::Countdown);
    Tap(KeyCode::Escape);
    ClickButton("退出本场 / 返回设置");
    EXPECT_EQ(session().state, RaceState::Menu);
    EXPECT_FALSE(session().championship.Active);
}

}  // namespace
}  // namespace KagiroRacing::Testing
