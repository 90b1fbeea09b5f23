#include <gtest/gtest.h>

#include "crew/pit_crew.h"
#include "engine/core/scene_object.h"
#include "tests/session/session_fixture.h"

namespace KagiroRacing::Testing {
namespace {

class GameCrewTest : public SessionTest {
protected:
    void Frames(int n) {
        for (int i = 0; i < n; ++i) scene->Step(1.0f / 60.0f);
    }
};

// The crew in the game: built at the first pass of a race, drawn around the drawn cars, rebuilt for
// every new grid, hidden in the menu.
TEST_F(GameCrewTest, EveryRaceGetsAFreshCrewThatTheMenuHides) {
    StartSession();
    ASSERT_NE(game->pitCrew, nullptr);
    game->session.SetDemo(true);
    game->session.BeginPreparedRace();
    Frames(330);
    ASSERT_EQ(game->session.state, RaceState::Racing);
    PitCrew& crew = *game->pitCrew;
    ASSERT_EQ(crew.Count(), 48);
    // (A name with a slash is not a path of names here.)
    const engine::SceneObject* root = nullptr;
    for (const engine::SceneObject* child : game->Object().Children())
        if (child->Name() == "Articulated pit crews / 8 teams") root = child;
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->ActiveSelf());
    for (int i = 0; i < 120; ++i) {
        Frames(1);
        ASSERT_EQ(crew.BodyOverlaps(), 0);
    }
    // The drawing's time of each frame reaches whoever asks for it (the online profile's Crew area).
    std::vector<double> timed;
    crew.DrawTimed = [&](double milliseconds) { timed.push_back(milliseconds); };
    Frames(5);
    crew.DrawTimed = nullptr;
    ASSERT_EQ(timed.size(), 5u);
    for (double milliseconds : timed) EXPECT_GE(milliseconds, 0.0);
    const int builds = crew.buildCount;
    game->session.Restart();
    Frames(2);
    EXPECT_EQ(crew.buildCount, builds + 1);
    EXPECT_EQ(crew.StrikeCount(), 0);
    game->session.ReturnToMenu();
    Frames(2);
    EXPECT_FALSE(crew.rootShown);
}

}  // namespace
}  // namespace KagiroRacing::Testing
