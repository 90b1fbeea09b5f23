/*
 * Checks what a driver is told and what a driver's keys do. The notice tests age posts by moving
 * engine time by hand and read the resulting lines from Collect, which works from the car's
 * present state, the live posts and an optional save status. The input tests take DriverInput in
 * its two halves: Read turns a key query into a sample without a session, and Apply puts a sample
 * onto a session car over a time step.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/driver_input.h"
#include "engine/core/time.h"
#include "race/damage_grade.h"
#include "race/race_notices.h"
#include "session_fixture.h"
#include "tests/common/session_state.h"

namespace KagiroRacing::Testing {
namespace {

class NoticesTest : public SessionTest {
protected:
    void SetUp() override {
        StartSession();
        ASSERT_FALSE(game->session.cars.empty());
        car = game->session.cars[0].get();
        // A calm car on the straight before the line: no condition lines.
        car->distance = 50.0f;
        car->lateral = 0.0f;
        car->speed = 0.0f;
    }
    // Moves engine time on by one frame of this length without stepping the scene, so posts grow
    // older while the car and the race stand still.
    static void Advance(float seconds) { engine::Time::BeginFrame(seconds); }
    RaceCar* car = nullptr;
    RaceNotices notices;
};

// Counted from the start, "first" would last until 4 s. At 2 s "second" takes its key and lasts
// until 6 s, and the pit text lasts until 3 s. The later checks fall exactly on 3 s and 6 s.
TEST_F(NoticesTest, PostsReplaceByKeyAndExpireOnRealTime) {
    notices.Post("lap", "first", 4.0f);
    Advance(2.0f);
    notices.Post("lap", "second", 4.0f);
    notices.Post("pit", "pit text", 1.0f);
    auto lines = notices.Collect(*car);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "second"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "first"), 0);
    Advance(1.0f);  // exactly at "until": gone
    lines = notices.Collect(*car);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "pit text"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "second"), 1);
    // A paused race does not hold notices: only real time counts.
    PutState(game->session, RaceState::Paused);
    Advance(3.0f);
    lines = notices.Collect(*car);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "second"), 0);
}

// A post comes when the condition turns from false to true. Holding it true adds nothing, even
// after the first post has expired; it must go false once before it can post again.
TEST_F(NoticesTest, EdgePostsOncePerRisingEdge) {
    notices.Edge("k", true, "on");
    notices.Edge("k", true, "on");
    ASSERT_EQ(notices.temporary.size(), 1u);
    // Long enough for the post to run out; the Collect that follows drops it from the list.
    Advance(4.5f);
    notices.Collect(*car);
    notices.Edge("k", true, "on");
    EXPECT_TRUE(notices.temporary.empty() || notices.temporary[0].key != "k");
    notices.Edge("k", false, "on");
    notices.Edge("k", true, "on");
    ASSERT_FALSE(notices.temporary.empty());
    EXPECT_EQ(notices.temporary.back().key, "k");
    notices.Clear();
    EXPECT_TRUE(notices.temporary.empty());
    EXPECT_TRUE(notices.active.empty());
}

// A car out of the race shows its own line first, then the posts, then the save status. The medium
// damage set here would give a condition line on a running car, so its absence is part of the
// check. Lost wheels choose the fire text over the plain retired text.
TEST_F(NoticesTest, RetiredAndFinishedCarsShowOnlyTheirLineThePostsAndTheSaveStatus) {
    car->retired = true;
    car->lostWheels = 2;
    car->damage.Grade = DamageGrade::Medium;
    notices.Post("lap", "posted", 4.0f);
    auto lines = notices.Collect(*car, "上传失败");
    EXPECT_EQ(lines, (std::vector<std::string>{"撞击起火 · 已退赛，等待比赛结束", "posted", "上传失败"}));
    car->lostWheels = 0;
    EXPECT_EQ(notices.Collect(*car, "成绩已保存")[0], "已退赛 · 等待其他玩家完成比赛");
    // No time has passed, so the post is still alive: two lines are the retired line and the post,
    // and these two save texts are left out. The failed upload above made three.
    EXPECT_EQ(notices.Collect(*car, "成绩已保存").size(), 2u);
    EXPECT_EQ(notices.Collect(*car, "成绩自动保存").size(), 2u);
    car->retired = false;
    car->progress.finished = true;
    EXPECT_EQ(notices.Collect(*car)[0], "已完赛 · 正在结算比赛");
    // The save status is car 0's only.
    RaceCar* other = game->session.cars[1].get();
    other->retired = true;
    // A fresh object holds no posts, so a single line means the save status was dropped for car 1.
    RaceNotices fresh;
    EXPECT_EQ(fresh.Collect(*other, "上传失败").size(), 1u);
}

TEST_F(NoticesTest, ConditionLines) {
    car->damage.Grade = DamageGrade::Medium;
    auto lines = notices.Collect(*car);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "中度损坏 · 性能持续衰减，尽快进站维修"), lines.end());
    car->damage.Grade = DamageGrade::Light;
    lines = notices.Collect(*car);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "轻度损伤"), lines.end());
    car->damage.Grade = DamageGrade::None;
    car->progress.CurrentInvalid = true;
    lines = notices.Collect(*car);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "本圈已无效 · 完成当前圈后重新计有效圈"), lines.end());
    // Off the road: the built-in constants show 85 and 65.
    car->progress.CurrentInvalid = false;
    car->lateral = 40.0f;
    // The position is worked out again from the new lateral offset, so both describe the same
    // spot.
    car->position = car->track->Point(car->distance, car->lateral);
    if (car->OffRoad()) {
        lines = notices.Collect(*car);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "路外减速 · 极速 85% · 抓地 65%"), lines.end());
    }
}

TEST(DriverInputTest, KeyboardSample) {
    using engine::KeyCode;
    std::set<KeyCode> held;
    // Captures the set by reference, so each new value of held is what the next Read sees.
    auto query = [&](KeyCode k) { return held.count(k) > 0; };
    held = {KeyCode::UpArrow};
    DriverInput s = DriverInput::Read(0, query);
    EXPECT_EQ(s.throttle, 1.0f);
    EXPECT_EQ(s.brake, 0.0f);
    held = {KeyCode::DownArrow, KeyCode::LeftArrow};
    s = DriverInput::Read(0, query);
    EXPECT_EQ(s.brake, 1.0f);
    EXPECT_TRUE(s.reverseHeld);
    EXPECT_EQ(s.steering, -1.0f);
    held = {KeyCode::LeftArrow, KeyCode::RightArrow};
    // Both arrows cancel out: -1 and +1 give 0.
    EXPECT_EQ(DriverInput::Read(0, query).steering, 0.0f);
    // The keyboard belongs to player 0.
    held = {KeyCode::UpArrow};
    EXPECT_EQ(DriverInput::Read(1, query).throttle, 0.0f);
}

class DriverInputApplyTest : public SessionTest {};

TEST_F(DriverInputApplyTest, SteeringSlewsAndCrewPenaltyTakesTheThrottle) {
    StartSession();
    RaceCar& car = *game->session.cars[0];
    const float dt = 1.0f / 60.0f;
    car.steer = -1.0f;
    DriverInput right;
    right.steering = 1.0f;
    int steps = 0;
    // The limit of 100 turns a steer that never arrives into a failed count instead of an endless
    // loop.
    while (car.steer < 1.0f && steps < 100) {
        right.Apply(car, dt);
        ++steps;
    }
    // Each step adds 3.3 / 60 = 0.055. After 36 steps the steer is at 0.98, and the 37th reaches
    // full lock.
    EXPECT_EQ(steps, 37);  // 2 / (3.3 / 60) rounded up
    DriverInput centre;
    steps = 0;
    while (car.steer > 0.0f && steps < 100) {
        centre.Apply(car, dt);
        ++steps;
    }
    // Centring takes off 0.1 a step. The count of 10 also needs the first loop to have stopped at
    // exactly 1: from an overshoot of 1.035 it would take 11.
    EXPECT_EQ(steps, 10);  // 1 / (6 / 60)

    DriverInput pedals;
    pedals.throttle = 1.0f;
    pedals.brake = 1.0f;
    pedals.reverseHeld = true;
    pedals.steering = 1.0f;
    car.brake = 0.3f;
    car.steer = 0.2f;
    // While a penalty is left, Apply keeps throttle and reverse off and leaves brake and steer as
    // they were. The values 0.3 and 0.2 differ from the sample's 1, so an overwrite would show.
    // With the penalty at zero the same sample goes through.
    car.crewPenaltyRemaining = 2.0f;
    pedals.Apply(car, dt);
    EXPECT_EQ(car.throttle, 0.0f);
    EXPECT_FALSE(car.reverseHeld);
    EXPECT_EQ(car.brake, 0.3f);
    EXPECT_EQ(car.steer, 0.2f);
    car.crewPenaltyRemaining = 0.0f;
    pedals.Apply(car, dt);
    EXPECT_EQ(car.throttle, 1.0f);
    EXPECT_EQ(car.brake, 1.0f);
    EXPECT_TRUE(car.reverseHeld);
}

}  // namespace
}  // namespace KagiroRacing::Testing
