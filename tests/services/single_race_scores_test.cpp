/*
 * Drives the stored lists of single-race totals from end to end. Rows enter through Save, Merge or
 * ImportGhost and come back through Load, with owner, circuit and lap count together choosing the
 * list. Some tests write raw text under the key from Key, so they pin the storage format too.
 * Steps inside a test build on the rows left by earlier ones, so their order matters.
 */
#include "services/single_race_scores.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "race/race_setup.h"
#include "services/personal_ghost.h"
#include "tests/services/records_test_support.h"

namespace KagiroRacing {
namespace {

class SingleRaceScoresTest : public ::testing::Test {
protected:
    Testing::StoreFolder folder;
    // Keeps the order Load returns, so comparing against a literal list checks sorting as well as
    // content.
    std::vector<double> Seconds(const std::string& owner = "guest", const std::string& track = "spa", int laps = 5) {
        std::vector<double> list;
        for (const ScoreRow& row : SingleRaceScores::Load(owner, track, laps)) list.push_back(row.seconds);
        return list;
    }
};

TEST_F(SingleRaceScoresTest, KeepsTheTenFastestDistinctTotals) {
    EXPECT_EQ(SingleRaceScores::Key("车手", "spa", 5), "SingleRace.Total.v1.车手.spa.5");
    for (int i = 0; i < 10; ++i) SingleRaceScores::Save("guest", "spa", 5, 400.0 + i, "Ferrari");
    SingleRaceScores::Save("guest", "spa", 5, 400.0009, "Ferrari");  // within 1 ms of a stored one
    EXPECT_EQ(Seconds().size(), 10u);
    SingleRaceScores::Save("guest", "spa", 5, 420.0, "Ferrari");  // an eleventh, slower: dropped
    // This also proves the near-duplicate was refused: had 400.0009 gone in, 409 would have been
    // pushed out and 408 would be last.
    EXPECT_EQ(Seconds().back(), 409.0);
    // Lands between 400 and 401, so it takes index 1 and pushes 409 out of the full list.
    SingleRaceScores::Save("guest", "spa", 5, 400.002, "Ferrari");  // 2 ms away, faster than the slowest
    const auto list = Seconds();
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list[1], 400.002);
    EXPECT_EQ(list.back(), 408.0);
    for (double bad : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::nan("")})
        SingleRaceScores::Save("guest", "spa", 5, bad, "Ferrari");
    EXPECT_EQ(Seconds(), list);
    const ScoreRow first = SingleRaceScores::Load("guest", "spa", 5).front();
    EXPECT_EQ(first.team, "Ferrari");
    EXPECT_EQ(first.laps, 5);
    // Twenty characters ending in Z fit a UTC time such as 2026-01-01T00:00:00Z.
    EXPECT_EQ(first.date.size(), 20u);
    EXPECT_EQ(first.date.back(), 'Z');
    // Other owners, circuits and lap counts are kept apart.
    EXPECT_TRUE(Seconds("pumo").empty());
    EXPECT_TRUE(Seconds("guest", "monza").empty());
    EXPECT_TRUE(Seconds("guest", "spa", 3).empty());
}

TEST_F(SingleRaceScoresTest, UnreadableOrForeignRowsReadAsNothing) {
    const std::string key = SingleRaceScores::Key("guest", "spa", 5);
    folder.Store().Set(key, "{not json");
    EXPECT_TRUE(Seconds().empty());
    SingleRaceScores::Save("guest", "spa", 5, 401.0, "A");  // rewrites the damaged history
    EXPECT_EQ(Seconds(), (std::vector<double>{401.0}));
    // Only 402 and 399.5 match the circuit and lap count and are positive. They are stored slowest
    // first, so the expected result also needs Load to sort.
    folder.Store().Set(key, R"({"rows":[{"track":"spa","laps":5,"seconds":402},{"track":"monza","laps":5,"seconds":300},)"
                            R"({"track":"spa","laps":3,"seconds":200},{"track":"spa","laps":5,"seconds":-1},)"
                            R"({"track":"spa","laps":5,"seconds":399.5}]})");
    EXPECT_EQ(Seconds(), (std::vector<double>{399.5, 402.0}));
    folder.Store().Set(key, R"({"rows":null})");
    EXPECT_TRUE(Seconds().empty());
}

TEST_F(SingleRaceScoresTest, MergeTakesOnlyFiveLapRowsOfTheCircuit) {
    // B is faster but has 3 laps, and C belongs to monza, so only A's 410 may be stored.
    std::vector<ScoreRow> rows = {{"A", "spa", "2026-01-01T00:00:00Z", 0, 5, 0, 410.0},
                                  {"B", "spa", "", 0, 3, 0, 200.0},
                                  {"C", "monza", "", 0, 5, 0, 300.0}};
    SingleRaceScores::Merge("pumo", "spa", rows);
    const auto stored = SingleRaceScores::Load("pumo", "spa", 5);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].team, "A");
    EXPECT_EQ(stored[0].date, "2026-01-01T00:00:00Z");
    // The monza row is dropped, not filed under its own circuit.
    EXPECT_TRUE(Seconds("pumo", "monza").empty());
}

TEST_F(SingleRaceScoresTest, TheStoredGhostBecomesATotal) {
    SingleRaceScores::ImportGhost("guest", "spa");
    EXPECT_TRUE(Seconds().empty());
    // 405.5 has an exact float form, so the comparison with a double below can be exact.
    PersonalGhost::Save(PersonalGhost::Key("guest", "spa"), Testing::MakeGhost("guest", "spa", 405.5f));
    SingleRaceScores::ImportGhost("guest", "spa");
    // Importing the same ghost again must not add a second row.
    SingleRaceScores::ImportGhost("guest", "spa");
    ASSERT_EQ(Seconds(), (std::vector<double>{405.5}));
    EXPECT_EQ(SingleRaceScores::Load("guest", "spa", 5)[0].team, RaceSetup::Teams[3]);
}

TEST_F(SingleRaceScoresTest, TheSetUpCardLine) {
    EXPECT_EQ(SingleRaceScores::Label("guest", "spa"), "五圈总成绩 · 暂无记录");
    SingleRaceScores::Save("guest", "spa", 5, 83.5, "A");
    EXPECT_EQ(SingleRaceScores::Label("guest", "spa"), "总成绩 1:23.500");
    // The faster total takes over the line: 61.25 is one minute and 1.25 seconds, with the seconds
    // padded to two digits.
    SingleRaceScores::Save("guest", "spa", 5, 61.25, "A");
    EXPECT_EQ(SingleRaceScores::Label("guest", "spa"), "总成绩 1:01.250");
    SingleRaceScores::Save("pumo", "spa", 5, 605.125, "A");
    EXPECT_EQ(SingleRaceScores::Label("pumo", "spa"), "总成绩 10:05.125");
}

}  // namespace
}  // namespace KagiroRacing
