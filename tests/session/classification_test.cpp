/*
 * Checks how cars are ranked in a race and what a championship makes of that order. The session
 * tests set finish times, distances and flags directly on the cars, then ask Ranked,
 * CompareRaceRank, BestLap or a Step for the result. The championship tests pass a finished order
 * to Record and read points and ranks per team, or fill the teams by hand and read Standings.
 * Start must come before Record or Standings, since it sets up the teams.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "race/championship.h"
#include "track/circuit.h"
#include "session_fixture.h"
#include "tests/common/session_state.h"

namespace KagiroRacing::Testing {
namespace {

// The ranking on the plain session, its race started.
class ClassificationTest : public PlainSessionTest {
protected:
    void SetUp() override {
        PlainSessionTest::SetUp();
        // The tests index cars up to 7 and compare lists of eight, so a different grid size stops
        // them here.
        ASSERT_EQ(session->cars.size(), 8u);
        session->BeginPreparedRace();
    }
    std::vector<int> Order() {
        std::vector<int> ids;
        for (RaceCar* car : session->Ranked()) ids.push_back(car->id);
        return ids;
    }
    // Puts a car that has not started its first lap the given metres behind the line.
    static void Behind(RaceCar& car, float metres) {
        car.progress.started = false;
        // The distance wraps at the line: with a 5000 m lap, 10 m behind is 4990 and 20 m behind
        // is 4980. The cleared started flag is needed too, as it tells this apart from a lap
        // nearly completed.
        car.distance = car.track->Length() - metres;
    }
};

TEST_F(ClassificationTest, FinishedRunningRetiredThenDistanceThenId) {
    // Cars 0 and 1 keep this 50 m and so tie. The full order expected below is 3, 6, 5, 4, 7, 0,
    // 1, 2.
    for (const auto& car : session->cars) Behind(*car, 50.0f);
    Finish(*session->cars[5], 90.0);
    Finish(*session->cars[3], 85.0);
    Finish(*session->cars[6], 85.0);  // equal times keep grid order: 3 before 6
    session->cars[2]->retired = true;
    session->cars[2]->retirementDistance = 3000.0f;  // more distance than any running car, still behind them
    Behind(*session->cars[4], 10.0f);                // closest behind the line leads the unfinished cars
    Behind(*session->cars[7], 20.0f);
    std::vector<int> order = Order();
    ASSERT_EQ(order.size(), 8u);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 3), (std::vector<int>{3, 6, 5}));
    EXPECT_EQ(order.back(), 2);
    const auto pos = [&](int id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_LT(pos(4), pos(7));
    EXPECT_LT(pos(0), pos(1));  // equal distances: smaller id first
}

TEST_F(ClassificationTest, FinishTimeFallsBackToSinglePrecision) {
    RaceCar& a = *session->cars[0];
    RaceCar& b = *session->cars[1];
    Finish(a, 70.0);
    // A negative finishSeconds means no double time is held, so 71.0 from finishTime counts and a
    // ranks behind b at 70.5. Taking -1 as a time, or keeping the old 70.0, would put a first.
    a.finishSeconds = -1.0;
    a.finishTime = 71.0f;
    Finish(b, 70.5);
    EXPECT_GT(RaceSession::CompareRaceRank(a, b), 0);
    EXPECT_LT(RaceSession::CompareRaceRank(b, a), 0);
}

TEST_F(ClassificationTest, FinishesEqualInSinglePrecisionRankByTheDoubleTime) {
    for (const auto& car : session->cars) Behind(*car, 50.0f);
    // Both round to the same float; the lower id finished later.
    Finish(*session->cars[1], 100.000002);
    Finish(*session->cars[6], 100.000001);
    // Floats near 100 lie about 0.0000076 apart, so both times become 100.0. Without this equality
    // the test would not reach the double comparison.
    ASSERT_EQ(session->cars[1]->finishTime, session->cars[6]->finishTime);
    EXPECT_LT(RaceSession::CompareRaceRank(*session->cars[6], *session->cars[1]), 0);
    EXPECT_GT(RaceSession::CompareRaceRank(*session->cars[1], *session->cars[6]), 0);
    const std::vector<int> order = Order();
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 2), (std::vector<int>{6, 1}));
}

// Only the first laps entries count, and invalid ones are skipped: 85 is the fastest but invalid,
// so 88 wins over 90. With no lap left the result is -1.
TEST_F(ClassificationTest, BestLap) {
    RaceCar& car = *session->cars[0];
    car.progress.lapTimes = {90.0f, 85.0f, 88.0f};
    car.progress.validLaps = {true, false, true};
    car.progress.laps = 0;
    EXPECT_EQ(RaceSession::BestLap(car), -1.0f);
    car.progress.laps = 3;
    EXPECT_EQ(RaceSession::BestLap(car), 88.0f);
    car.progress.validLaps = {false, false, false};
    EXPECT_EQ(RaceSession::BestLap(car), -1.0f);
}

// A car gets its rank in the step after it finishes, from the order at that moment, and keeps it.
// Car 2 then stands first with 50.0, so two cars end up holding rank 1.
TEST_F(ClassificationTest, FinalRankIsGivenOnce) {
    PutState(*session, RaceState::Racing);
    Finish(*session->cars[4], 60.0);
    session->Step(1.0f / 60.0f);
    EXPECT_EQ(session->cars[4]->finalRank, 1);
    Finish(*session->cars[2], 50.0);  // an earlier time later on cannot move a given rank
    session->Step(1.0f / 60.0f);
    EXPECT_EQ(session->cars[4]->finalRank, 1);
    EXPECT_EQ(session->cars[2]->finalRank, 1);
}

TEST_F(ClassificationTest, ChampionshipRecordPointsByRaceOrder) {
    Championship cup;
    cup.Start(5);
    std::vector<RaceCar*> order;
    for (const auto& car : session->cars) {
        // Times rise with the id, so car id n is in place n + 1 and the team index matches the car
        // id.
        Finish(*car, 100.0 + car->id);
        car->progress.laps = 1;
        car->progress.validLaps = std::vector<bool>(car->progress.validLaps.size(), true);
        order.push_back(car.get());
    }
    order[1]->progress.validLaps[0] = false;  // second place with an invalid lap scores 0
    order[4]->retired = true;                 // fifth place retired: DNF
    order[0]->team = "Account Team";
    cup.Record(order);
    std::vector<int> points, ranks;
    for (const auto& team : cup.Teams) {
        points.push_back(team.RoundPoints[0]);
        ranks.push_back(team.RoundRanks[0]);
    }
    // Places are not moved up: third still scores 15 although second scores nothing. A car without
    // a score also gets rank 0 and adds no time.
    EXPECT_EQ(points, (std::vector<int>{25, 0, 15, 12, 0, 8, 6, 4}));
    EXPECT_EQ(ranks, (std::vector<int>{1, 0, 3, 4, 0, 6, 7, 8}));
    EXPECT_EQ(cup.Teams[0].Name, "Account Team");
    EXPECT_DOUBLE_EQ(cup.Teams[1].TotalTime, 0.0);
    EXPECT_DOUBLE_EQ(cup.Teams[2].TotalTime, 102.0);
    EXPECT_TRUE(cup.Recorded);
    cup.Record(order);  // a second record in the same round changes nothing
    EXPECT_EQ(cup.Teams[0].Points, 25);
}

TEST_F(ClassificationTest, ChampionshipErrorsRecordNothing) {
    Championship cup;
    cup.Start(5);
    std::vector<RaceCar*> seven;
    for (int i = 0; i < 7; ++i) seven.push_back(session->cars[i].get());
    // EXPECT_THROW checks only the type, so the inner try compares the message and throws again
    // for the outer check.
    EXPECT_THROW(
        {
            try {
                cup.Record(seven);
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "Championship requires eight teams");
                throw;
            }
        },
        std::logic_error);
    std::vector<RaceCar*> twice = seven;
    // Car 0 appears twice, which makes eight entries, so the count check passes and the duplicate
    // check is reached.
    twice.push_back(session->cars[0].get());
    for (RaceCar* car : twice) Finish(*car, 100.0);
    EXPECT_THROW(
        {
            try {
                cup.Record(twice);
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "Duplicate championship team");
                throw;
            }
        },
        std::logic_error);
    // Seven of the entries were valid, so zero points show that nothing is kept from a refused
    // order.
    for (const auto& team : cup.Teams) EXPECT_EQ(team.Points, 0);
    EXPECT_FALSE(cup.Recorded);
}

TEST(ChampionshipTest, StandingsTieOrderAndLimits) {
    Championship cup;
    // The lap count is clamped to 1 to 50: 0 becomes 1 and 80 becomes 50.
    cup.Start(0);
    EXPECT_EQ(cup.Laps, 1);
    cup.Start(80);
    EXPECT_EQ(cup.Laps, 50);
    cup.Round = 5;
    EXPECT_EQ(cup.CurrentTrack(), "monaco");
    cup.Round = 0;
    EXPECT_EQ(cup.CurrentTrack(), "kagiro");
    // Equal points: more wins first; equal wins: more second places; then total time; then team id.
    for (auto& t : cup.Teams) t.Points = 30;
    cup.Teams[6].Positions[0] = 1;
    cup.Teams[5].Positions[1] = 2;
    cup.Teams[4].Positions[1] = 1;
    cup.Teams[3].TotalTime = 100.0;
    cup.Teams[2].TotalTime = 100.0;
    cup.Teams[1].TotalTime = 50.0;
    cup.Teams[7].Points = 31;
    std::vector<int> ids;
    for (const auto& t : cup.Standings()) ids.push_back(t.TeamId);
    // Team 7 leads on points, 6 on its win, 5 with two second places before 4 with one. Then the
    // lower total time goes first: 0 with none, 1 with 50, and 2 before 3 by id at 100.
    EXPECT_EQ(ids, (std::vector<int>{7, 6, 5, 4, 0, 1, 2, 3}));
    // Clear drops the teams and the active flag but leaves the chosen lap count.
    cup.Clear();
    EXPECT_FALSE(cup.Active);
    EXPECT_TRUE(cup.Teams.empty());
    EXPECT_EQ(cup.Laps, 50);
}

}  // namespace
}  // namespace KagiroRacing::Testing
