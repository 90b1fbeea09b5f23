/*
 * Puts a race into a chosen state, draws a frame, and checks the texts on the race screen and what
 * its buttons do. Much of the state is written straight into the player's car, so the pit, finish
 * and damage cases need no driving. Text looks at a freshly drawn frame, while `recorder` holds
 * the last one drawn, so after a change call Text or Repaint before reading `recorder` directly.
 * The tests at the end call the static text and layout helpers without a race.
 */
#include "engine/io/format.h"
#include "race/race_context.h"
#include "race/tyre_config.h"
#include "track/circuit.h"
#include "tests/ui/hud_fixture.h"

namespace KagiroRacing::Testing {
namespace {

class RaceHUDTest : public HUDTest {
protected:
    void StartRace() {
        session().BeginRace();
        RunToRacing();
    }
    // Stands the player's car still in its team's box with the service selection open.
    void StopInBox() {
        RaceCar& car = player();
        const PitLane& pit = car.track->Pit();
        // A box before the start line has a negative distance, so a lap is added: -40 on a 5000
        // lap becomes 4960. The position is asserted before the phase is set by hand, so the panel
        // is never opened for a car outside its box.
        float d = pit.BoxDistance(car.teamId);
        if (d < 0) d += car.track->Definition().Length;
        car.distance = d;
        car.lateral = pit.BoxLateral();
        car.speed = 0.0f;
        car.inPitLane = true;
        ASSERT_TRUE(pit.InBox(car.teamId, car.distance, car.lateral));
        car.pit.Phase = PitPhase::Selecting;
    }
};

TEST_F(RaceHUDTest, ShowsLapPositionTyresAndOrder) {
    StartRace();
    Repaint();
    EXPECT_NE(recorder.FindText("圈数 1 / 5"), nullptr);
    EXPECT_NE(recorder.FindTextContaining("位置 "), nullptr);
    EXPECT_NE(recorder.FindText("当前轮胎  " + TyreConfig::Label(player().tyres.Kind)), nullptr);
    EXPECT_NE(recorder.FindText("排名 / 车队"), nullptr);
    EXPECT_NE(recorder.FindText("方向键驾驶 · C视角 · R复位 · H隐藏操作说明"), nullptr);
    // One row per car; the player's own row is in its colour.
    int rows = 0;
    // Rows are recognised by place alone: left edge 29 and a top from 364 up to, but not
    // including, 336 + 269 = 605.
    for (const auto& text : recorder.Texts())
        if (text.rect.x == 29 && text.rect.y >= 364 && text.rect.y < 336 + 269) ++rows;
    EXPECT_EQ(rows, 8);
    const engine::RecordedText* own = recorder.FindText(player().team);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->color, hud->orange);
}

TEST_F(RaceHUDTest, LapCounterReadsFinishedAfterTheLastLap) {
    StartRace();
    // The counter shows the lap being driven, one more than the laps done: 4 done reads 5 / 5.
    // Once finished it shows the laps done, so it never reads 6 / 5.
    player().progress.laps = 4;
    EXPECT_NE(Text("圈数 5 / 5"), nullptr);
    player().progress.laps = 5;
    player().progress.finished = true;
    player().finishSeconds = 300.0;
    EXPECT_NE(Text("完成 5 / 5"), nullptr);
    EXPECT_NE(recorder.FindText("05:00.000"), nullptr);
    // The finished flag is still set here, so this also checks that a retirement takes precedence
    // over a finish.
    player().retired = true;
    EXPECT_NE(Text("DNF · 退赛"), nullptr);
    EXPECT_NE(recorder.FindText("退赛 · 本圈未完成"), nullptr);
}

TEST_F(RaceHUDTest, TimeTrialHasNoRaceOrder) {
    session().SetMode(RaceMode::TimeTrial);
    StartRace();
    EXPECT_NE(Text("单人赛模式"), nullptr);
    EXPECT_EQ(recorder.FindText("排名 / 车队"), nullptr);
}

TEST_F(RaceHUDTest, CountdownLineAndStartLights) {
    session().BeginRace();
    Step();
    ASSERT_EQ(session().state, RaceState::Countdown);
    Repaint();
    const engine::RecordedText* line = recorder.FindTextContaining("发车倒计时 ");
    ASSERT_NE(line, nullptr);
    // With the lights shown the notices start 43 units lower.
    const float top = game->startSignal->ShowLights() ? 123.0f + 43.0f : 123.0f;
    EXPECT_EQ(line->rect.y, top);
}

TEST_F(RaceHUDTest, ERSBoxShowsWhenTheBoostIsOffered) {
    ShortenTheERSWait();
    StartRace();
    EXPECT_EQ(Text("空格键  ·  释放"), nullptr) << "not offered at the start";
    // A fatal failure inside a helper only leaves the helper; the wrapper makes it end this test
    // too.
    ASSERT_NO_FATAL_FAILURE(RunToTheERSOffer());
    EXPECT_NE(Text("空格键  ·  释放"), nullptr);
    // Released, the boost is not offered again until its next delay has run.
    ASSERT_TRUE(session().ActivateERS(0));
    EXPECT_FALSE(game->ERSReady(0));
    EXPECT_EQ(Text("空格键  ·  释放"), nullptr);
}

TEST_F(RaceHUDTest, NoticeLinesShrinkToFitTheirArea) {
    struct Case {
        int lines;
        float height;
        int font;
    };
    // Heights from min(28, 174 / n), fonts from min(20, h - 3).
    StartRace();
    game->help = false;
    // The start lights push the notices down, so the spacing is measured only after they have
    // gone. The limit of 900 steps keeps a stuck signal from looping forever.
    for (int i = 0; i < 900 && game->startSignal->ShowLights(); ++i) Step();
    ASSERT_FALSE(game->startSignal->ShowLights());
    // Six lines would get 174 / 6 = 29 each, capped at 28, with the font capped at 20. Ten lines
    // get 17.4 each, and 17.4 - 3 = 14.4 becomes font 14.
    for (const Case& c : {Case{6, 28.0f, 20}, Case{10, 17.4f, 14}}) {
        // Notices posted for 60 s outlast the first case, so they are cleared to keep the line
        // count exact.
        session().notices[0].Clear();
        for (int i = 0; i < c.lines; ++i)
            session().notices[0].Post("k" + std::to_string(i), "通知 " + std::to_string(i), 60.0f);
        Repaint();
        const engine::RecordedText* first = recorder.FindText("通知 0");
        const engine::RecordedText* second = recorder.FindText("通知 1");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(static_cast<int>(recorder.TextsContaining("通知 ").size()), c.lines);
        EXPECT_NEAR(second->rect.y - first->rect.y, c.height, 1e-3f);
        EXPECT_EQ(first->fontSize, c.font);
    }
}

TEST_F(RaceHUDTest, PitPanelEstimateAndFullStop) {
    StartRace();
    StopInBox();
    Repaint();
    ASSERT_NE(recorder.FindText("进站项目 · 选好后统一确认"), nullptr);
    EXPECT_NE(recorder.FindText("并行作业 · 预计 0.0 秒"), nullptr);
    // Nothing chosen: confirming does nothing.
    Click("确认并开始作业");
    EXPECT_EQ(player().pit.Phase, PitPhase::Selecting);
    const std::string soft = TyreConfig::Label(TyreKind::Soft) + " 1.10";
    Click(soft);
    EXPECT_EQ(hud->pitChoice[0], 0);
    EXPECT_NE(Text("并行作业 · 预计 1.0 秒"), nullptr);
    Click(soft);  // a second click takes the choice back
    // -1 stands for no tyre chosen; 0 is the soft set.
    EXPECT_EQ(hud->pitChoice[0], -1);
    Click(soft);
    // Undamaged: repair is not offered.
    EXPECT_NE(Text("车身完好 · 无需维修"), nullptr);
    const int installed = player().tyres.Installation;
    Click("确认并开始作业");
    ASSERT_EQ(player().pit.Phase, PitPhase::Servicing);
    EXPECT_NE(Text("车队作业 · 换胎"), nullptr);
    EXPECT_NE(recorder.FindText("本次安装：" + TyreConfig::Label(TyreKind::Soft)), nullptr);
    EXPECT_FALSE(hud->pitEditing[0]);
    RaceCar& car = player();
    // Ticks the pit stop directly at 60 steps a second, without running the race. 600 ticks allow
    // 10 s, well above the estimated 1.0 s.
    for (int i = 0; i < 600 && car.pit.Phase != PitPhase::Driving; ++i)
        car.pit.Tick(true, 0.0f, 1.0f / 60.0f, car.tyres, &car.damage);
    EXPECT_EQ(car.pit.Phase, PitPhase::Driving);
    EXPECT_EQ(car.tyres.Kind, TyreKind::Soft);
    EXPECT_GT(car.tyres.Installation, installed);
}

TEST_F(RaceHUDTest, RepairEstimateTakesTheLongerJob) {
    StartRace();
    StopInBox();
    player().damage.Grade = DamageGrade::Medium;
    // No tyres are chosen, so the estimate must equal the repair time alone. It is read from the
    // rules so that a change of tuning does not break the test.
    const float repair = player().race->rules.crash.RepairSeconds(DamageGrade::Medium);
    Click("选择维修车身");
    EXPECT_TRUE(hud->pitRepair[0]);
    EXPECT_NE(Text("✓ 维修车身"), nullptr);
    EXPECT_NE(recorder.FindText("并行作业 · 预计 " + engine::Format::Fixed(repair, 1) + " 秒"), nullptr);
    Click("确认并开始作业");
    EXPECT_EQ(player().pit.Phase, PitPhase::Servicing);
    EXPECT_NE(Text("车队作业 · 维修"), nullptr);
}

TEST_F(RaceHUDTest, TyresAndRepairTogetherTakeTheLongerOfTheTwo) {
    StartRace();
    StopInBox();
    player().damage.Grade = DamageGrade::Medium;
    // Taken by reference so that the repair times written in the loop reach the rules the panel
    // reads.
    CrashRules& crash = player().race->rules.crash;
    Click(TyreConfig::Label(TyreKind::Hard) + " " + engine::Format::Fixed(player().race->rules.tyres.NewIndex[2], 2));
    Click("选择维修车身");
    ASSERT_TRUE(hud->pitRepair[0]);
    ASSERT_EQ(hud->pitChoice[0], 2);
    // The tyres take 1 s side by side with the repair.
    struct Case {
        float repair;
        const char* estimate;
    };
    // The estimate is the larger of the two times, not their sum: 2.5 against 1 gives 2.5 rather
    // than 3.5, and 0.4 still gives 1.0. The equal case must also stay at 1.0.
    for (const Case& c : {Case{2.5f, "2.5"}, Case{0.4f, "1.0"}, Case{1.0f, "1.0"}, Case{3.3f, "3.3"}}) {
        crash.RepairTime[1] = c.repair;
        EXPECT_NE(Text(std::string("并行作业 · 预计 ") + c.estimate + " 秒"), nullptr) << "repair " << c.repair;
    }
}

TEST_F(RaceHUDTest, CancelLeavesTheBox) {
    StartRace();
    StopInBox();
    // Nothing has been confirmed, so the car goes straight back to Driving with no service in
    // between.
    Click("取消并驶离");
    EXPECT_EQ(player().pit.Phase, PitPhase::Driving);
}

TEST_F(RaceHUDTest, PausePanelButtons) {
    StartRace();
    session().Pause();
    ASSERT_EQ(session().state, RaceState::Paused);
    Click("继续比赛 ESC");
    EXPECT_EQ(session().state, RaceState::Racing);
    session().Pause();
    Click("退出本场 / 返回设置");
    EXPECT_EQ(session().state, RaceState::Menu);
}

TEST_F(RaceHUDTest, ViewButtonsSwitchTheView) {
    StartRace();
    // Button numbers start at 1 and view modes at 0, so "1" selects mode 0 and "2" mode 1.
    Click("车外 1");
    EXPECT_EQ(game->ViewMode(0), 0);
    Click("车内 2");
    EXPECT_EQ(game->ViewMode(0), 1);
}

TEST(RaceHUDText, TimeTextRoundsToMilliseconds) {
    // Negative times read as dashes. 59.9995 rounds up to 60 s and must carry into the minutes,
    // not show 00:60.000. Minutes do not roll over into hours: 6000 / 60 gives 100.
    const std::pair<double, const char*> cases[] = {
        {-0.001, "--:--.---"}, {0.0, "00:00.000"}, {59.9995, "01:00.000"}, {75.25, "01:15.250"}, {6000.0, "100:00.000"}};
    for (const auto& [seconds, expected] : cases) EXPECT_EQ(RaceHUD::TimeText(seconds), expected) << seconds;
    EXPECT_EQ(RaceHUD::DateText("2024-05-01T12:30:00Z"), "2024-05-01 12:30:00");
    EXPECT_EQ(RaceHUD::DateText(""), "");
}

TEST(RaceHUDText, NoticeAreaFollowsPlayersAndControls) {
    // With the first flag set, the area keeps 18 units free on both sides: 800 - 2 * 18 = 764.
    // Without it the left edge is fixed at 356 and the height grows from 123 to 174.
    EXPECT_EQ(RaceHUD::NoticeArea(true, 800, false), engine::Rect(18, 123, 764, 123));
    EXPECT_EQ(RaceHUD::NoticeArea(false, 1600, false), engine::Rect(356, 123, 968, 174));
    EXPECT_EQ(RaceHUD::NoticeArea(false, 900, true), engine::Rect(356, 123, 120, 174));
}

}  // namespace
}  // namespace KagiroRacing::Testing
