/*
 * Works through the pages before a race by clicking their captions, and checks both the choices
 * kept in the session's setup and the text drawn for them. The flow runs from the event page to
 * the car and tyre page and on to the countdown. The lap stepper is also drawn on its own with
 * hand-made GUI passes, which allows lap counts that the pages would not offer.
 */
#include "race/tyre_config.h"
#include "tests/ui/hud_fixture.h"

namespace KagiroRacing::Testing {
namespace {

using SetupPages = HUDTest;

TEST_F(SetupPages, StartsARaceThroughBothSteps) {
    ASSERT_EQ(session().state, RaceState::Menu);
    Click("竞技 · 1 人 + 7 AI");
    Click("蒙扎");
    EXPECT_EQ(session().setup.trackId, "monza");
    // The stepper is 270 wide from x = 235, and its plus button is hit 25 inside the right edge,
    // at (480, 757).
    ClickAt(235 + 270 - 25, 737 + 20);  // "+" of the lap stepper
    EXPECT_EQ(session().setup.laps, 6);
    Click("下一步：赛车与轮胎  →");
    ASSERT_EQ(hud->setupPage, 1);
    Click("Ferrari");
    EXPECT_EQ(session().setup.teams[0], 1);
    Click(TyreConfig::Label(TyreKind::Hard));
    EXPECT_EQ(session().setup.tyres[0], TyreKind::Hard);
    const engine::RecordedText* summary = Text("蒙扎  ·  6 圈");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->rect.y, 817.0f);
    Click("开始比赛  →");
    EXPECT_EQ(session().state, RaceState::Countdown);
    RunToRacing();
    // The choices were checked in the setup above; here they must also have reached the car that
    // is driving.
    EXPECT_EQ(player().teamId, 1);
    EXPECT_EQ(player().tyres.Kind, TyreKind::Hard);
    EXPECT_EQ(session().RaceLaps(), 6);
}

TEST_F(SetupPages, BackButtonReturnsToTheEventPage) {
    Click("下一步：赛车与轮胎  →");
    Click("←  返回赛站");
    EXPECT_EQ(hud->setupPage, 0);
    EXPECT_NE(Text("01   选择赛站"), nullptr);
}

TEST_F(SetupPages, TimeTrialFixesTheLapsAndExplainsTheRanking) {
    Click("单人赛 · 五圈总成绩");
    ASSERT_EQ(session().setup.mode, RaceMode::TimeTrial);
    const engine::RecordedText* fixed = Text("5 圈 · 固定");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->color, hud->orange);
    EXPECT_NE(recorder.FindText("单人赛按五圈总用时排名 · 包含起步和进站时间"), nullptr);
    // No minus sign means that no stepper is drawn, so the five laps cannot be changed.
    EXPECT_EQ(recorder.FindText("−"), nullptr);
}

TEST_F(SetupPages, CompetitivePaceSummaryUsesTheDefaultBands) {
    // The HUD supplies the line to look for, so finding it proves that it is drawn; the prefix
    // check below covers its wording.
    const engine::RecordedText* line = Text(hud->PersonalPaceSummary());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text.rfind("本站默认 · AI 五圈目标   快 ", 0), 0u) << line->text;
}

TEST_F(SetupPages, SixCircuitCardsFillTwoRows) {
    Repaint();
    // Columns are 505 apart and rows 207 apart, filled from left to right.
    const std::vector<std::pair<std::string, engine::Vector2>> cards = {
        {"卡吉罗", {365, 346}}, {"银石", {870, 346}},  {"摩纳哥", {1375, 346}},
        {"蒙扎", {365, 553}},   {"斯帕", {870, 553}}, {"因特拉戈斯", {1375, 553}}};
    for (const auto& [name, at] : cards) {
        const engine::RecordedText* text = recorder.FindText(name);
        ASSERT_NE(text, nullptr) << name;
        EXPECT_EQ(text->rect.x, at.x) << name;
        EXPECT_EQ(text->rect.y, at.y) << name;
    }
}

TEST_F(SetupPages, ChampionshipButtonStartsTheCupAndACircuitLeavesIt) {
    Click("摩纳哥");
    // Starts from another circuit and mode, so the cup button has to change both.
    Click("单人赛 · 五圈总成绩");
    Click("三站积分赛 · 1 人 + 7 AI");
    EXPECT_EQ(session().setup.mode, RaceMode::Competitive);
    EXPECT_TRUE(session().setup.championship);
    EXPECT_EQ(session().setup.trackId, "kagiro");
    Click("银石");
    EXPECT_FALSE(session().setup.championship);
    Click("三站积分赛 · 1 人 + 7 AI");
    Click("竞技 · 1 人 + 7 AI");
    EXPECT_FALSE(session().setup.championship);
    // Leaving the cup by choosing a mode keeps the circuit that the cup had set.
    EXPECT_EQ(session().setup.trackId, "kagiro");
}

// The lap stepper: clamping of its input and the limits of its buttons.
TEST_F(SetupPages, LapStepperClampsAndStopsAtItsLimits) {
    struct Case {
        int laps;
        float clickX;  // 0: no click
        int expected;
    };
    hud->Init();
    // Out-of-range input is clamped to 1 to 50 without a click. At x = 480 the plus button is hit
    // and at 260 the minus button; 50 and 1 must not move any further, while 10 becomes 11 or 9.
    const Case cases[] = {{0, 0, 1}, {60, 0, 50}, {50, 480, 50}, {1, 260, 1}, {10, 260, 9}, {10, 480, 11}};
    for (const Case& c : cases) {
        int result = 0;
        // Events are handled as the control is drawn, so every pass has to draw it. Each draw
        // overwrites result, and the value compared is that of the mouse release.
        auto draw = [&] {
            engine::Gui::SetMatrix(engine::Matrix4x4::Identity());
            result = hud->LapStepper(c.laps, 235, 737, 270, 43);
        };
        engine::Event repaint(engine::EventType::Repaint);
        engine::Gui::BeginPass(repaint);
        engine::Gui::BeginComponent(7);
        draw();
        engine::Gui::EndComponent();
        engine::Gui::EndPass();
        if (c.clickX > 0) {
            for (auto type : {engine::EventType::MouseDown, engine::EventType::MouseUp}) {
                engine::Gui::BeginPass(engine::Event::Mouse(type, {c.clickX, 758}));
                engine::Gui::BeginComponent(7);
                draw();
                engine::Gui::EndComponent();
                engine::Gui::EndPass();
                if (type == engine::EventType::MouseUp && result != c.expected) break;
            }
        }
        EXPECT_EQ(result, c.expected) << c.laps << " click " << c.clickX;
    }
}

}  // namespace
}  // namespace KagiroRacing::Testing
