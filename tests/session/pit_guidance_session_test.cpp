// The session's pit-box guidance: made with each circuit's scenery, rebuilt with each grid, and the
// player cameras' culling masks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/camera.h"
#include "engine/render/text_mesh.h"
#include "scenery/pit_guidance.h"
#include "session_fixture.h"

namespace KagiroRacing::Testing {
namespace {

// Looks at the guidance through the scene objects under its root, found by name. The root is made
// with a grid, so the helpers need one to have been built.
class PitGuidanceSessionTest : public SessionTest {
protected:
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (engine::SceneObject* child : game->pitGuidance->root->Children()) names.push_back(child->Name());
        return names;
    }
    // Gives an empty string when that player has no label.
    std::string Label(int n) const {
        for (engine::SceneObject* child : game->pitGuidance->root->Children())
            if (child->Name() == "Player " + std::to_string(n) + " service label")
                return child->GetComponent<engine::TextMesh>()->Text();
        return {};
    }
    // The expected mask comes from the same function the game can use, so the camera test checks
    // which player and view were chosen, not the bits themselves.
    uint32_t Mask(int player, bool cockpit) const {
        return static_cast<uint32_t>(PitGuidance::CameraMask(player, cockpit));
    }
};

TEST_F(PitGuidanceSessionTest, TheOfflinePlayerAloneGetsTheGuidanceOfTheOwnTeam) {
    StartSession({"-team1", "4"});
    ASSERT_NE(game->pitGuidance, nullptr);
    ASSERT_NE(game->pitGuidance->root, nullptr);
    EXPECT_EQ(game->pitGuidance->root->Parent(), game->scenery);
    // Exactly two children: no other car on the grid gets a target or a label.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Player 1 parking target", "Player 1 service label"}));
    ASSERT_EQ(game->session.cars[0]->teamId, 4);
    EXPECT_EQ(Label(1), "P1 · " + game->session.cars[0]->team + "\n停车换胎 / 维修");
    // A race start builds the grid again, and the guidance with it.
    engine::SceneObject* menuRoot = game->pitGuidance->root;
    game->session.BeginPreparedRace();
    // The old pointer is only compared, never followed, because the new grid has replaced that
    // root.
    EXPECT_NE(game->pitGuidance->root, menuRoot);
    EXPECT_EQ(Names().size(), 2u);
}

TEST_F(PitGuidanceSessionTest, AnotherCircuitAndGridMoveTheGuidanceToTheNewScenery) {
    StartSession();
    ASSERT_TRUE(game->session.LoadTrack("monza"));
    ASSERT_NE(game->pitGuidance, nullptr);
    // The guidance refers to the session's track object itself and holds no copy, so it has to be
    // made again whenever the circuit changes.
    EXPECT_EQ(&game->pitGuidance->track, game->session.track.get());
    EXPECT_EQ(game->pitGuidance->parent, game->scenery);
    game->session.BuildGrid();
    // The root is checked only now, after BuildGrid, since the marks belong to the cars of a grid.
    ASSERT_NE(game->pitGuidance->root, nullptr);
    EXPECT_EQ(game->pitGuidance->root->Parent(), game->scenery);
    EXPECT_EQ(Names().size(), 2u);
}

TEST_F(PitGuidanceSessionTest, CameraMasksFollowEachPlayersView) {
    StartSession();
    // The showroom of the menu is no cockpit view.
    EXPECT_EQ(game->cameras[0]->CullingMask(), Mask(0, false));
    EXPECT_EQ(game->cameras[1]->CullingMask(), Mask(1, false));

    // Leaves the menu first, as its showroom ignores the chosen view mode.
    game->session.BeginPreparedRace();
    struct Case {
        int player;
        int mode;
        bool cockpit;
    };
    // Mode 1 is the cockpit; modes 0 and 2 look from outside. Player 1's camera follows the same
    // rule although only one player takes part.
    const std::vector<Case> cases = {{0, 1, true}, {0, 0, false}, {0, 2, false}, {1, 1, true}, {1, 0, false}};
    for (const Case& c : cases) {
        game->viewModes[c.player] = c.mode;
        game->CameraUpdate(false);
        EXPECT_EQ(game->cameras[c.player]->CullingMask(), Mask(c.player, c.cockpit))
            << "player " << c.player << " mode " << c.mode;
    }
}

}  // namespace
}  // namespace KagiroRacing::Testing
