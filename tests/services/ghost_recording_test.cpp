/*
 * Drives made-up races through the ghost recorder and looks at what it stores and replays. Race()
 * sets up the car, calls Begin() and then Sample() once per step until the finish or a retirement;
 * the sample at the finish is the one that can save the run. Tests then load the record, or call
 * Begin() again to see it come back as a replay with its gap and label. The cloud component on the
 * same object shows in its status that it was told of a new record.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "race/race_setup.h"
#include "services/ghost_cloud.h"
#include "services/personal_ghost.h"
#include "services/single_race_scores.h"
#include "tests/common/offline_web.h"
#include "tests/services/records_test_support.h"

namespace KagiroRacing {
namespace {

// The scene isn't stepped here; Begin() and Sample() are called directly, so a test decides
// exactly which times are seen.
class GhostRecording : public ::testing::Test {
protected:
    Testing::StoreFolder folder;
    Testing::FakeSession session{"monza"};
    engine::Scene scene;
    engine::SceneObject* object = scene.CreateObject("Kagiro Game");
    PersonalGhost* ghost = object->AddComponent<PersonalGhost>();
    GhostCloud* cloud = object->AddComponent<GhostCloud>();

    void SetUp() override {
        ghost->game = &session;
        cloud->game = &session;
    }

    // Drives a race at a steady 60 m/s, sampling every 1/60 s, until the finish (or the retirement
    // at `retireAt`). Lap validity comes from `valid`.
    void Race(double finish, std::vector<bool> valid = std::vector<bool>(5, true), double retireAt = -1) {
        RaceCar& car = *session.car;
        car.Reset(session.laps, TyreKind::Medium, 0);
        // Begin() is called in the countdown with the car on the line, and the state turns to
        // racing before the first sample.
        session.state = RaceState::Countdown;
        session.raceTime = 0;
        session.Place(0);
        ghost->Begin();
        session.state = RaceState::Racing;
        const double length = session.circuit->Length();
        // A lap takes a fifth of `finish`: 400.125 gives 80.025 s.
        const double speed = 5.0 * length / finish;
        for (int step = 1;; ++step) {
            // Worked out from the step count, so rounding errors don't add up over thousands of
            // steps.
            const double t = step / 60.0;
            session.raceTime = static_cast<float>(t);
            // The last step overshoots: 400.125 s falls between steps 24007 and 24008. The car is
            // held at the finish distance while t goes on to 400.133.
            session.Place(speed * std::min(t, finish));
            car.progress.laps = std::min(session.laps, static_cast<int>(speed * t / length));
            if (retireAt > 0 && t >= retireAt) car.retired = true;
            // The result is filled in before this step's Sample(), because the loop ends right
            // after it and the recorder gets no later look.
            if (t >= finish) {
                car.progress.finished = true;
                car.progress.laps = session.laps;
                car.progress.validLaps = valid;
                car.finishSeconds = finish;
            }
            ghost->Sample(t);
            if (car.retired || t >= finish) break;
        }
        session.state = RaceState::Finished;
    }

    std::optional<GhostLap> Stored() {
        return PersonalGhost::Load(PersonalGhost::Key("guest", "monza"), "guest", "monza");
    }
};

TEST_F(GhostRecording, AFiveLapRunIsSavedAndReplayedNextRace) {
    Race(400.125);
    const auto stored = Stored();
    ASSERT_TRUE(stored);
    EXPECT_FLOAT_EQ(stored->duration, 400.125f);
    EXPECT_DOUBLE_EQ(stored->recordSeconds, 400.125);
    EXPECT_EQ(stored->team, 2);
    EXPECT_EQ(stored->liveryName, RaceSetup::Teams[2]);
    EXPECT_EQ(stored->poses.front().t, 0.0f);
    // The last pose carries the exact finish time, not the 400.133 of the step that noticed it.
    EXPECT_NEAR(stored->poses.back().t, 400.125f, 1e-4f);
    // At most one pose per 0.05 s; on the 1/60 s step that is every third or fourth step.
    EXPECT_LE(stored->poses.size(), static_cast<size_t>(400.125 / 0.05) + 2);
    // A pose on every fourth step makes 15 a second, so at least 6001; the 0.05 s spacing allows
    // at most 8004 in the check above.
    EXPECT_GE(stored->poses.size(), static_cast<size_t>(400.125 * 15.0));
    EXPECT_EQ(cloud->Status, "幽灵已存本机，等待上传");
    EXPECT_EQ(ghost->Label(), "新纪录已保存 · 下场显示幽灵");

    // The next race replays it, and the gap follows the distance covered.
    RaceCar& car = *session.car;
    car.Reset(5, TyreKind::Medium, 0);
    session.Place(0);
    session.raceTime = 0;
    ghost->Begin();
    ASSERT_TRUE(ghost->replay);
    EXPECT_DOUBLE_EQ(ghost->HistoricBest, 400.125);
    EXPECT_EQ(ghost->GapLabel(), "差距计时中");
    // The ghost's time at a distance follows its own pace; the finish compares the totals.
    const double length = session.circuit->Length();
    // Half a lap is a tenth of the run, about 40.01 s, and three laps are 0.6 of it, about 240.08
    // s.
    EXPECT_NEAR(ghost->AtDistance(length / 2.0), 400.125 / 10.0, 0.06);
    EXPECT_NEAR(ghost->AtDistance(3.0 * length), 400.125 * 0.6, 0.06);
    EXPECT_FLOAT_EQ(static_cast<float>(ghost->AtDistance(5.0 * length)), 400.125f);
    // Past the last pose there is no time to give, and callers get NaN instead of the last value.
    EXPECT_TRUE(std::isnan(ghost->AtDistance(5.0 * length + 1.0)));
    // After the finish the totals count and not the running clock, which would give 401.0 -
    // 400.125 = 0.875 instead of 1.23.
    session.raceTime = 401.0f;
    car.progress.finished = true;
    car.finishSeconds = 400.125 + 1.234;
    EXPECT_EQ(ghost->GapLabel(), "+1.23秒");
    car.finishSeconds = 400.125 - 0.004;
    EXPECT_EQ(ghost->GapLabel(), "+0.00秒");
    EXPECT_EQ(ghost->Label(), "五圈幽灵 06:40.125 · +0.00秒");
    // Retirement is shown in place of a gap, even for a car also marked as finished.
    car.retired = true;
    EXPECT_EQ(ghost->GapLabel(), "已退赛");
}

// The 410 s run is the one to beat, and the order of the cases matters: the faster run comes last,
// since it replaces the ghost the others are measured against. The invalid and the retired run aim
// at 300 s, so their time isn't what keeps them out.
TEST_F(GhostRecording, OnlyCompleteValidFasterRunsReplaceTheGhost) {
    Race(410.0);
    ASSERT_TRUE(Stored());
    struct Case {
        const char* name;
        double finish;
        std::vector<bool> valid;
        double retireAt;
        float expected;
    } cases[] = {
        {"an invalid lap", 300.0, {true, true, false, true, true}, -1, 410.0f},
        {"a retirement", 300.0, std::vector<bool>(5, true), 100.0, 410.0f},
        {"an equal time", 410.0, std::vector<bool>(5, true), -1, 410.0f},
        {"a slower run", 420.0, std::vector<bool>(5, true), -1, 410.0f},
        {"a faster run", 405.5, std::vector<bool>(5, true), -1, 405.5f},
    };
    const int team = session.car->teamId;
    for (const Case& c : cases) {
        // Race() breaks off at the first step for a retired car, so the flag must not carry over
        // from the retirement case.
        session.car->retired = false;
        // Driven in another team's car: a run that replaced the ghost would carry that team.
        session.car->teamId = (team + 1) % 8;
        Race(c.finish, c.valid, c.retireAt);
        const auto stored = Stored();
        ASSERT_TRUE(stored) << c.name;
        EXPECT_FLOAT_EQ(stored->duration, c.expected) << c.name;
        // Both sides are the same float literal where the ghost is kept, so comparing exactly is
        // fine.
        const bool replaced = c.expected != 410.0f;
        EXPECT_EQ(stored->team, replaced ? (team + 1) % 8 : team) << c.name;
    }
    session.car->teamId = team;
}

// A stored five-lap ghost is there and the run is faster than its 500 s, yet over three laps
// nothing is shown, recorded or replaced.
TEST_F(GhostRecording, AThreeLapRaceNeitherRecordsNorShowsAGhost) {
    PersonalGhost::Save(PersonalGhost::Key("guest", "monza"), Testing::MakeGhost("guest", "monza", 500));
    session.laps = 3;
    Race(200.0, std::vector<bool>(3, true));
    EXPECT_FALSE(ghost->recording);
    EXPECT_FALSE(ghost->model);
    EXPECT_FLOAT_EQ(Stored()->duration, 500.0f);
}

// The best time comes from two places: first the saved total of 450 stands alone, then the ghost's
// 439.875 beats it.
TEST_F(GhostRecording, TheHistoricBestIsTheFasterOfTotalsAndGhost) {
    SingleRaceScores::Save("guest", "monza", 5, 450.0, "Ferrari");
    session.Place(0);
    ghost->Begin();
    EXPECT_DOUBLE_EQ(ghost->HistoricBest, 450.0);
    GhostLap lap = Testing::MakeGhost("guest", "monza", 440.0f);
    // The precise time differs from the duration of 440 on purpose: the best uses this one, while
    // the label shows the duration as 07:20.000.
    lap.recordSeconds = 439.875;
    PersonalGhost::Save(PersonalGhost::Key("guest", "monza"), lap);
    ghost->Begin();
    EXPECT_DOUBLE_EQ(ghost->HistoricBest, 439.875);
    // Just the start of the label is compared, as the gap text follows it.
    EXPECT_EQ(ghost->Label().rfind("五圈幽灵 07:20.000", 0), 0u) << ghost->Label();
}

}  // namespace
}  // namespace KagiroRacing
