/*
 * Checks how a race set-up repairs its own values and derives the grid from them. Normalize forces
 * mode, player count, laps, teams and circuit into permitted combinations, ChooseTeam changes a
 * team only for valid arguments, and GridTeams and DrawGridSlots produce the field. The shuffle
 * takes its random numbers from a callable, so the tests can pass fixed draws and predict the
 * exact order.
 */
#include "race/race_setup.h"

#include <gtest/gtest.h>

#include <vector>

namespace KagiroRacing {
namespace {

TEST(RaceSetupTest, NormalizeTable) {
    struct Case {
        RaceMode mode;
        int players;
        int laps;
        std::array<int, 2> teams;
        RaceMode wantMode;
        int wantLaps;
        std::array<int, 2> wantTeams;
    };
    // Laps are clamped to 1 to 50, or to at most 5 in a time trial, so 9 becomes 5 there. Teams
    // are first clamped to 0 to 7, then a clash moves the second one on by one with wrap-around:
    // {3, 3} gives {3, 4} and {7, 7} gives {7, 0}.
    const std::vector<Case> cases = {
        {RaceMode::LocalDuel, 2, 5, {0, 1}, RaceMode::Competitive, 5, {0, 1}},
        {RaceMode::Competitive, 1, 0, {0, 1}, RaceMode::Competitive, 1, {0, 1}},
        {RaceMode::Competitive, 1, 51, {0, 1}, RaceMode::Competitive, 50, {0, 1}},
        {RaceMode::TimeTrial, 1, 9, {0, 1}, RaceMode::TimeTrial, 5, {0, 1}},
        {RaceMode::Online, 1, 80, {0, 1}, RaceMode::Online, 50, {0, 1}},
        {RaceMode::Competitive, 1, 5, {7, 7}, RaceMode::Competitive, 5, {7, 0}},
        {RaceMode::Competitive, 1, 5, {-3, 9}, RaceMode::Competitive, 5, {0, 7}},
        {RaceMode::Competitive, 1, 5, {3, 3}, RaceMode::Competitive, 5, {3, 4}},
    };
    for (const Case& c : cases) {
        RaceSetup setup;
        setup.mode = c.mode;
        setup.players = c.players;
        setup.laps = c.laps;
        setup.teams = c.teams;
        setup.Normalize();
        EXPECT_EQ(setup.mode, c.wantMode);
        EXPECT_EQ(setup.players, 1);
        EXPECT_EQ(setup.laps, c.wantLaps);
        EXPECT_EQ(setup.teams, c.wantTeams);
    }
}

TEST(RaceSetupTest, TrialAndOnlineDropTheChampionshipAndUnknownCircuitsBecomeTheFirst) {
    RaceSetup setup;
    setup.championship = true;
    setup.mode = RaceMode::TimeTrial;
    setup.trackId = "nowhere";
    setup.Normalize();
    EXPECT_FALSE(setup.championship);
    EXPECT_EQ(setup.trackId, "kagiro");
    setup.trackId = "monza";
    setup.Normalize();
    EXPECT_EQ(setup.trackId, "monza");
}

TEST(RaceSetupTest, ChooseTeamAndGridTeams) {
    RaceSetup setup;
    EXPECT_FALSE(setup.ChooseTeam(1, 3));
    EXPECT_FALSE(setup.ChooseTeam(0, 8));
    EXPECT_FALSE(setup.ChooseTeam(0, -1));
    EXPECT_TRUE(setup.ChooseTeam(0, 1));
    EXPECT_EQ(setup.teams[0], 1);
    EXPECT_EQ(setup.teams[1], 2);

    // Writing the field directly leaves teams[1] at 2. The grid still lists each team once: the
    // player's team first, then the rest in ascending order.
    setup.teams[0] = 5;
    EXPECT_EQ(setup.GridTeams(), (std::vector<int>{5, 0, 1, 2, 3, 4, 6, 7}));
    setup.mode = RaceMode::TimeTrial;
    EXPECT_EQ(setup.GridTeams(), (std::vector<int>{5}));
}

TEST(RaceSetupTest, GridSlotsAreAFisherYatesShuffleWithSevenDraws) {
    RaceSetup setup;
    std::vector<int> bounds;
    // Always the lowest index: every step swaps a[i] with a[0].
    auto first = [&](int n) {
        bounds.push_back(n);
        return 0;
    };
    // The first swap exchanges the last entry with the first, giving 7,1,2,3,4,5,6,0; the next
    // gives 6,1,2,3,4,5,7,0, and so on until 0 is last and the rest have moved down one.
    EXPECT_EQ(setup.DrawGridSlots(first), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0}));
    EXPECT_EQ(bounds, (std::vector<int>{8, 7, 6, 5, 4, 3, 2}));
    // Always the top index: nothing moves.
    EXPECT_EQ(setup.DrawGridSlots([](int n) { return n - 1; }), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

    setup.mode = RaceMode::TimeTrial;
    bounds.clear();
    // A time trial keeps just the first entry of the full shuffle but still makes all seven draws,
    // so the random source advances equally far in either mode.
    EXPECT_EQ(setup.DrawGridSlots(first), (std::vector<int>{1}));
    EXPECT_EQ(bounds.size(), 7u);
}

}  // namespace
}  // namespace KagiroRacing
