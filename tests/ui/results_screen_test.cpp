/*
 * Stages the end of a race and checks the text that the results and standings screens then draw. A
 * test begins a race, writes each car's outcome straight into the session, repaints, and looks up
 * recorded text by its exact position or wording. The plain results tests force the finished
 * state, while the cup tests mostly let a race step reach it, because that step also records the
 * points of the round. Apply needs a race that has begun, and a test's own changes to laps have to
 * come after it, since it rewrites each car's progress.
 */
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "engine/gui/gui.h"
#include "race/race_session.h"
#include "tests/ui/hud_fixture.h"
#include "track/circuit.h"
#include "tests/common/session_state.h"

namespace KagiroRacing::Testing {
namespace {

// How one car ends the race.
struct Outcome {
    // Index into session().cars; car 0 is the player.
    int car;
    enum Kind { Finished, Running, Retired } kind;
    // Apply does not read it for a retired car, which gets one lap and no finish time.
    double seconds;  // finish time, or the laps completed while still running
};

// An online room as the results screen sees it.
class FakeRoom : public OnlineRace {
public:
    bool host = false;
    // The types of the commands sent, in order; the other two arguments are dropped.
    std::vector<std::string> commands;
    int leaves = 0;
    bool Active() const override { return true; }
    bool Loaded() const override { return true; }
    bool Completed() const override { return true; }
    bool Spectating() const override { return false; }
    bool SupportsERS() const override { return true; }
    bool OverlayShown() const override { return false; }
    bool Host() const override { return host; }
    void ToggleOverlay() override {}
    void Leave() override { ++leaves; }
    void Command(const std::string& type, const std::string&, const std::string&) override {
        commands.push_back(type);
    }
    void Action(const std::string&, TyreKind, bool, bool) override {}
    bool RequestERS() override { return false; }
};

class ResultsTest : public HUDTest {
protected:
    // The session holds a pointer to room, which dies with this fixture, so the earlier connection
    // goes back first. This also covers a test that stopped on a failed ASSERT while still in the
    // room.
    void TearDown() override {
        if (session().Online() == &room) session().AttachOnline(saved);
        HUDTest::TearDown();
    }
    // Goes back to the menu first, so one test can call it repeatedly from whatever state the last
    // race left. The championship is switched off so that a single race is begun.
    void StartRace(RaceMode mode) {
        if (session().state != RaceState::Menu) session().ReturnToMenu();
        session().SetChampionship(false);
        session().SetMode(mode);
        session().BeginRace();
        RunToRacing();
    }
    // Sets the cars' ends; unlisted cars finish after the listed ones.
    void Apply(const std::vector<Outcome>& outcomes) {
        const int laps = session().RaceLaps();
        std::vector<bool> listed(session().cars.size(), false);
        for (const Outcome& o : outcomes) listed[o.car] = true;
        std::vector<Outcome> all = outcomes;
        // Unlisted cars get 901, 902 and so on in index order, so a listed finish time must stay
        // below 901 to rank ahead of them.
        double late = 900.0;
        for (size_t i = 0; i < listed.size(); ++i)
            if (!listed[i]) all.push_back({static_cast<int>(i), Outcome::Finished, late += 1.0});
        for (const Outcome& o : all) {
            RaceCar& car = *session().cars[o.car];
            LapProgress& p = car.progress;
            const bool finished = o.kind == Outcome::Finished;
            // A running car carries its lap count in seconds: {6, Running, 3} has three laps done.
            p.laps = finished ? laps : o.kind == Outcome::Running ? static_cast<int>(o.seconds) : 1;
            p.finished = finished;
            // Lap k + 1 lasts 60 + k seconds, so each lap shows its own time: lap 10 reads
            // 01:09.000. All laps start out valid, and a test that wants an invalid one clears its
            // flag afterwards.
            for (int k = 0; k < laps; ++k) {
                p.validLaps[k] = true;
                p.lapDurations[k] = 60.0 + k;
            }
            // The finish time is held twice, as a double and as a float, and both must agree; -1
            // marks a car without one.
            car.finishSeconds = finished ? o.seconds : -1.0;
            car.finishTime = finished ? static_cast<float>(o.seconds) : -1.0f;
            car.retired = o.kind == Outcome::Retired;
        }
        // The order is asked for only after every car has been written, since it depends on them
        // all. A car that did not finish gets rank 0 even where the screen gives it a place: the
        // running car in the first test is listed as P7.
        const std::vector<RaceCar*> order = session().Ranked();
        for (size_t i = 0; i < order.size(); ++i)
            order[i]->finalRank = order[i]->progress.finished ? static_cast<int>(i) + 1 : 0;
    }
    // Puts the finished state in place directly instead of letting a race step arrive at it, so
    // this is not the way to record a championship round.
    void Finish(const std::vector<Outcome>& outcomes) {
        Apply(outcomes);
        PutState(session(), RaceState::Finished);
    }
    // The text drawn with its rectangle at (x, y).
    const engine::RecordedText* At(float x, float y) const {
        for (const auto& t : recorder.Texts())
            if (t.rect.x == x && t.rect.y == y) return &t;
        return nullptr;
    }
    // The classification row of a team name.
    const engine::RecordedText* Row(const std::string& team) const {
        for (const auto& t : recorder.Texts())
            if (t.rect.x == 280 && t.text == team) return &t;
        return nullptr;
    }
    // A missing text comes back as a marker, so the comparison fails with a readable message
    // instead of following a null pointer.
    std::string TextAt(float x, float y) const {
        const engine::RecordedText* t = At(x, y);
        return t != nullptr ? t->text : std::string("<none>");
    }
    // Remembers the connection in place before attaching the room. Calling it twice without
    // restoring in between would save the room itself as the connection to go back to.
    void JoinRoom(bool host) {
        room.host = host;
        saved = session().Online();
        session().AttachOnline(&room);
    }
    const std::string& Team(int car) { return session().cars[car]->team; }

    FakeRoom room;
    OnlineRace* saved = nullptr;
};

TEST_F(ResultsTest, ClassificationRowsFollowTheRaceOrder) {
    // Finish is given the cars out of index order, so a table that merely listed them by index
    // would fail.
    StartRace(RaceMode::Competitive);
    Finish({{3, Outcome::Finished, 301.25},
            {0, Outcome::Finished, 305.5},
            {5, Outcome::Retired, 0},
            {6, Outcome::Running, 3},
            {1, Outcome::Finished, 309.0},
            {2, Outcome::Finished, 310.0},
            {4, Outcome::Finished, 311.0},
            {7, Outcome::Finished, 312.0}});
    Repaint();
    struct Row {
        int car;
        std::string place;
        std::string time;
    };
    // Times read minutes, seconds and thousandths: 301.25 s is 5 x 60 + 1.25, hence 05:01.250. The
    // running car follows the six finishers with its lap count, and the retired one comes last
    // without a place.
    const std::vector<Row> rows = {
        {3, "P1", "05:01.250"}, {0, "P2", "05:05.500"}, {1, "P3", "05:09.000"},    {2, "P4", "05:10.000"},
        {4, "P5", "05:11.000"}, {7, "P6", "05:12.000"}, {6, "P7", "未完赛 · 3圈"}, {5, "DNF", "退赛"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        // Rows are 29 apart, so the eighth one sits at 381 + 7 x 29 = 584.
        const float y = 381.0f + 29.0f * static_cast<float>(i);
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(TextAt(190, y), rows[i].place);
        const engine::RecordedText* name = At(280, y);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text, Team(rows[i].car));
        // Only the player's own row is orange.
        EXPECT_EQ(name->color, rows[i].car == 0 ? hud->orange : hud->white);
        EXPECT_EQ(TextAt(1000, y), rows[i].time);
    }
    EXPECT_EQ(TextAt(80, 103), Team(0) + "  ·  第 2 名  /  05:05.500");
    EXPECT_EQ(TextAt(50, 25), "比赛结果 · 颁奖");
    // The podium: places 2, 1, 3 from the left, names above their blocks.
    EXPECT_EQ(TextAt(345, 235 - 42), Team(0));
    EXPECT_EQ(TextAt(655, 210 - 42), Team(3));
    EXPECT_EQ(TextAt(965, 260 - 42), Team(1));
    // The label sits 15 below the top of its block: 210 + 15 = 225 for the winner, 250 and 275 for
    // the others.
    const engine::RecordedText* champion = At(655, 225);
    ASSERT_NE(champion, nullptr);
    EXPECT_EQ(champion->text, "冠军");
    EXPECT_EQ(champion->color, hud->orange);
    EXPECT_EQ(TextAt(345, 250), "亚军");
    EXPECT_EQ(TextAt(965, 275), "季军");
    // A guest's save line.
    EXPECT_EQ(TextAt(80, 765), "游客 / 休闲比赛：仅显示本场成绩");
}

TEST_F(ResultsTest, PodiumLeavesPlacesWithoutFinishersVacant) {
    StartRace(RaceMode::Competitive);
    std::vector<Outcome> outcomes = {{4, Outcome::Finished, 300.0}};
    // Four cars retire, the player among them, and three are still running, so car 4 is the only
    // finisher. The running cars rank behind it but must not take the empty podium places.
    for (int c : {0, 1, 2, 3}) outcomes.push_back({c, Outcome::Retired, 0});
    for (int c : {5, 6, 7}) outcomes.push_back({c, Outcome::Running, 2});
    Finish(outcomes);
    Repaint();
    EXPECT_EQ(TextAt(655, 168), Team(4));
    EXPECT_EQ(TextAt(655, 225), "冠军");
    // Each entry gives the x of a block, its top and the y of its label.
    for (const auto& [x, top, label] :
         {std::tuple{345.0f, 235.0f, 250.0f}, std::tuple{965.0f, 260.0f, 275.0f}}) {
        EXPECT_EQ(TextAt(x, top - 42), "—");
        EXPECT_EQ(TextAt(x, label), "空缺");
    }
    // The retired player.
    EXPECT_EQ(TextAt(80, 103), Team(0) + "  ·  DNF 退赛");
    // The row is looked up by name because this test does not fix the order among the four retired
    // cars.
    const engine::RecordedText* row = Row(Team(0));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(TextAt(190, row->rect.y), "DNF");
    EXPECT_EQ(TextAt(1000, row->rect.y), "退赛");
}

TEST_F(ResultsTest, LapListPagesTenLapsAtATime) {
    // The lap count is chosen before the race begins, since Apply fills in as many laps as the
    // session's race has.
    session().ChooseLaps(12);
    StartRace(RaceMode::Competitive);
    Finish({{0, Outcome::Finished, 800.0}});
    // Indices count from zero, so these are laps 2 and 11, one on each page.
    player().progress.validLaps[1] = false;
    player().progress.validLaps[10] = false;
    Repaint();
    const float y0 = 634;
    EXPECT_EQ(TextAt(90, y0), "有效单圈计入最佳 · 无效圈单独标记");
    EXPECT_EQ(TextAt(90, y0 + 46), "圈1 01:00.000");
    const engine::RecordedText* invalid = At(376, y0 + 46);
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->text, "圈2 01:01.000 无效");
    EXPECT_EQ(invalid->color, hud->muted);
    // Five laps go on a line and two lines on a page. Lap 10 is the fifth on the second line: x =
    // 90 + 4 x 286 = 1234, y = 634 + 89.
    EXPECT_EQ(TextAt(90 + 286 * 4, y0 + 89), "圈10 01:09.000");
    EXPECT_EQ(recorder.FindTextContaining("圈11"), nullptr);

    // The second press comes on the last page already and must leave it there.
    for (int click = 0; click < 2; ++click) {
        Click("下一页");
        EXPECT_EQ(hud->resultPage, 1);
        Repaint();
        EXPECT_EQ(TextAt(90, y0 + 46), "圈11 01:10.000 无效");
        EXPECT_EQ(TextAt(376, y0 + 46), "圈12 01:11.000");
        // Counts the texts that begin with the lap prefix; with twelve laps, two are left for the
        // second page.
        int laps = 0;
        for (const auto& t : recorder.Texts())
            if (t.text.rfind("圈", 0) == 0) ++laps;
        EXPECT_EQ(laps, 2);
    }
    Click("上一页");
    EXPECT_EQ(hud->resultPage, 0);
    // A page out of range comes back to the last one.
    hud->resultPage = 7;
    // The range is enforced while drawing, so the stray page number is put right by this repaint.
    // Twelve laps give pages 0 and 1.
    Repaint();
    EXPECT_EQ(hud->resultPage, 1);
}

TEST_F(ResultsTest, TimeTrialShowsOnlyThePlayersLaps) {
    StartRace(RaceMode::TimeTrial);
    Finish({{0, Outcome::Finished, 330.125}});
    Repaint();
    EXPECT_EQ(TextAt(50, 25), "单人赛完成 · 本场成绩");
    EXPECT_EQ(TextAt(80, 103), Team(0) + "  ·  总成绩 05:30.125");
    // Without a podium or table the lap list moves up to y = 195, and its first line keeps the
    // distance of 46: 195 + 46 = 241.
    EXPECT_EQ(TextAt(90, 195), "五圈全部有效才入总成绩榜 · 单圈仅供参考");
    EXPECT_EQ(TextAt(90, 241), "圈1 01:00.000");
    EXPECT_EQ(recorder.FindText("冠军"), nullptr);
    EXPECT_EQ(recorder.FindText("空缺"), nullptr);
    EXPECT_EQ(recorder.FindText("P1"), nullptr);
}

TEST_F(ResultsTest, ButtonsRaceAgainOrLeave) {
    struct Case {
        std::string button;
        RaceState after;
    };
    for (const Case& c :
         {Case{"再跑一次", RaceState::Countdown}, Case{"返回设置 / 个人主页", RaceState::Menu}}) {
        SCOPED_TRACE(c.button);
        StartRace(RaceMode::Competitive);
        Finish({});
        // Set to the second page so that both buttons are seen to put it back to the first;
        // otherwise the next results would open in the middle.
        hud->resultPage = 1;
        Click(c.button);
        EXPECT_EQ(session().state, c.after);
        EXPECT_EQ(hud->resultPage, 0);
    }
}

TEST_F(ResultsTest, OnlineRoomButtonsAndColours) {
    StartRace(RaceMode::Competitive);
    Finish({});
    // The same finished race is shown to a host and then to a guest, with only the room's flag
    // differing.
    for (bool host : {true, false}) {
        JoinRoom(host);
        Repaint();
        EXPECT_NE(recorder.FindText(host ? "回到赛前大厅" : "等待房主返回大厅"), nullptr);
        EXPECT_NE(recorder.FindText("离开联机房间"), nullptr);
        // Every car of an online race is human: the others in blue.
        const engine::RecordedText* other = Row(Team(1));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->color, hud->blue);
        // Detached at the end of each pass, because JoinRoom saves whatever is attached at that
        // moment.
        session().AttachOnline(saved);
    }
    // No button was pressed in the loop, so the command list is still empty here. The guest's
    // waiting button sends the rematch command too.
    JoinRoom(false);
    Click("等待房主返回大厅");
    EXPECT_EQ(room.commands, std::vector<std::string>{"rematch"});
    Click("离开联机房间");
    EXPECT_EQ(room.leaves, 1);
}

class StandingsTest : public ResultsTest {
protected:
    // Begins a championship rather than a single race. Unlike StartRace it does not return to the
    // menu first.
    void StartCup() {
        session().SetMode(RaceMode::Competitive);
        session().SetChampionship(true);
        session().BeginRace();
        RunToRacing();
    }
    // Every car done, then one race step records the round.
    void FinishRound(const std::vector<Outcome>& outcomes) {
        Apply(outcomes);
        Record();
    }
    // The step finds no car still running, ends the race and books the points. A failed ASSERT in
    // here leaves only this helper, not the test that called it.
    void Record() {
        Step();
        ASSERT_EQ(session().state, RaceState::Finished);
        ASSERT_TRUE(session().championship.Recorded);
    }
    // Rounds are 180 apart and rows 53 apart, both counted from zero: row 1 of the third round is
    // at (1130, 328).
    std::string Cell(int row, int round) const {
        return TextAt(770.0f + 180.0f * static_cast<float>(round), 275.0f + 53.0f * static_cast<float>(row));
    }
    std::string Name(int row) const { return TextAt(91, 275.0f + 53.0f * static_cast<float>(row)); }
    std::string Total(int row) const { return TextAt(1350, 275.0f + 53.0f * static_cast<float>(row)); }
};

TEST_F(StandingsTest, FirstRoundPointsPlacesAndTies) {
    StartCup();
    // Two retirements and an invalid finish score nothing; the tie between them goes by team number.
    Apply({{1, Outcome::Finished, 300.0},
           {0, Outcome::Finished, 301.0},
           {3, Outcome::Finished, 302.0},
           {4, Outcome::Finished, 303.0},
           {7, Outcome::Finished, 304.0},
           {6, Outcome::Finished, 305.0},
           {5, Outcome::Retired, 0},
           {2, Outcome::Retired, 0}});
    // Car 6 finishes sixth, but one invalid lap costs it the points. The flag is cleared after
    // Apply, which sets it, and before Record, which scores the round.
    session().cars[6]->progress.validLaps[0] = false;
    Record();
    Repaint();
    EXPECT_EQ(TextAt(55, 33), "三站联合积分赛 · 第 1 / 3 站");
    EXPECT_EQ(TextAt(80, 113),
              "卡吉罗 · 每站 " + std::to_string(session().championship.Laps) + " 圈 · 本站积分已计入");
    EXPECT_EQ(TextAt(770, 209), "卡吉罗");
    EXPECT_EQ(TextAt(950, 209), "银石");
    EXPECT_EQ(TextAt(1130, 209), "摩纳哥");
    EXPECT_EQ(TextAt(1340, 209), "总积分");

    struct Row {
        int car;
        std::string cell;
        int total;
    };
    std::vector<Row> rows = {
        {1, "25 (P1)", 25}, {0, "18 (P2)", 18}, {3, "15 (P3)", 15}, {4, "12 (P4)", 12}, {7, "10 (P5)", 10}};
    std::vector<int> zero = {6, 5, 2};
    // The order of the pointless cars is derived from the session's team numbers instead of being
    // written out.
    std::sort(zero.begin(), zero.end(),
              [&](int a, int b) { return session().cars[a]->teamId < session().cars[b]->teamId; });
    for (int c : zero) rows.push_back({c, "DNF · 0", 0});
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_EQ(Name(static_cast<int>(r)), std::to_string(r + 1) + "  " + Team(rows[r].car));
        EXPECT_EQ(Cell(static_cast<int>(r), 0), rows[r].cell);
        EXPECT_EQ(Cell(static_cast<int>(r), 1), "—");
        EXPECT_EQ(Cell(static_cast<int>(r), 2), "—");
        EXPECT_EQ(Total(static_cast<int>(r)), std::to_string(rows[r].total));
        const engine::RecordedText* name = At(91, 275.0f + 53.0f * static_cast<float>(r));
        EXPECT_EQ(name->color, rows[r].car == 0 ? hud->orange : hud->white);
    }
    EXPECT_EQ(TextAt(80, 721), "完赛按 25 / 18 / 15 / 12 / 10 / 8 / 6 / 4 计分；退赛、无效完赛不计分");

    Click("下一站 · 银石");
    // Round counts from zero, so 1 is the second of three races.
    EXPECT_EQ(session().championship.Round, 1);
    EXPECT_EQ(session().state, RaceState::Countdown);
    EXPECT_EQ(session().setup.trackId, "silverstone");
}

TEST_F(StandingsTest, RoundStillFinishingDisablesTheNextRound) {
    StartCup();
    FinishRound({});
    Click("下一站 · 银石");
    RunToRacing();
    // The player is home, the field is still running.
    std::vector<Outcome> outcomes = {{0, Outcome::Finished, 300.0}};
    // With seven cars still on lap 3 the round cannot be recorded, so its column has to stay empty
    // while the first round keeps its results.
    for (int c = 1; c < 8; ++c) outcomes.push_back({c, Outcome::Running, 3});
    Apply(outcomes);
    PutState(session(), RaceState::Finishing);
    Repaint();
    EXPECT_EQ(TextAt(55, 33), "三站联合积分赛 · 第 2 / 3 站");
    EXPECT_NE(recorder.FindTextContaining("等待其他车队完赛，正在加速剩余比赛…"), nullptr);
    for (int r = 0; r < 8; ++r) {
        EXPECT_NE(Cell(r, 0), "—");
        EXPECT_EQ(Cell(r, 1), "—");
    }
    const engine::RecordedText* next = recorder.FindText("下一站 · 摩纳哥");
    ASSERT_NE(next, nullptr);
    // Half opacity marks the disabled button; the one that leaves the cup stays fully opaque and
    // still works.
    EXPECT_FLOAT_EQ(next->color.a, 0.5f);
    const engine::RecordedText* leave = recorder.FindText("结束积分赛 / 返回设置");
    ASSERT_NE(leave, nullptr);
    EXPECT_FLOAT_EQ(leave->color.a, 1.0f);
    Click("结束积分赛 / 返回设置");
    EXPECT_EQ(session().state, RaceState::Menu);
    EXPECT_FALSE(session().championship.Active);
}

TEST_F(StandingsTest, ThirdRoundCrownsTheChampionAndStartsOver) {
    StartCup();
    for (int round = 0; round < 3; ++round) {
        if (round > 0) {
            Click(round == 1 ? "下一站 · 银石" : "下一站 · 摩纳哥");
            RunToRacing();
        }
        // Car 2 wins each round, ahead of the unlisted cars at 901 and later, which makes 3 x 25 =
        // 75 points.
        FinishRound({{2, Outcome::Finished, 290.0}});
    }
    Repaint();
    const std::string champion = Team(2);
    EXPECT_EQ(TextAt(55, 33), "三站联合积分赛 · 总冠军");
    EXPECT_EQ(Name(0), "1  " + champion);
    EXPECT_EQ(Total(0), "75");
    for (int j = 0; j < 3; ++j) EXPECT_EQ(Cell(0, j), "25 (P1)");
    EXPECT_EQ(TextAt(100, 721), "总冠军：" + champion + "  ·  75 分");
    Click("再跑一次三站赛");
    EXPECT_TRUE(session().championship.Active);
    EXPECT_EQ(session().championship.Round, 0);
    EXPECT_EQ(session().setup.trackId, "kagiro");
    EXPECT_EQ(session().state, RaceState::Countdown);
}

}  // namespace
}  // namespace KagiroRacing::Testing
