// The players' pit-box guidance: the camera layer rule, the objects of each human player, their
// placement in the team's box and what a rebuild frees.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/resource_ref.h"
#include "engine/render/text_mesh.h"
#include "track/circuit.h"
#include "scenery/pit_guidance.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;

// Checks which layers each player's camera draws, and which objects a rebuild of the pit guidance
// puts under the scenery parent. Guided loads a circuit and owns the scene and the guidance; the
// tests call Rebuild before Names or Child, since both go through the guidance root. Cars are
// matched to players by list position, so the first entries belong to the humans. Placement is
// measured on the baked mesh: Mean averages a fixed range of vertices, and the result is projected
// onto the track and compared with the pit lane's own limits.
bool Shows(int mask, int layer) { return (static_cast<unsigned>(mask) >> layer) & 1u; }

// In each case shown and hidden together name every layer from 8 to 13 once.
struct MaskCase {
    int player;
    bool cockpit;
    std::vector<int> shown;
    std::vector<int> hidden;
};

TEST(PitGuidanceMask, EachPlayerSeesOnlyTheOwnGuidanceAndCockpitLayers) {
    const std::vector<MaskCase> cases = {
        {0, false, {8, 9, 10}, {11, 12, 13}},
        {0, true, {9, 10, 12}, {8, 11, 13}},
        {1, false, {8, 9, 11}, {10, 12, 13}},
        {1, true, {8, 11, 13}, {9, 10, 12}},
    };
    for (const MaskCase& c : cases) {
        // Counting players from 0, guidance is on layer 10 + player and the cockpit on 12 +
        // player. In cockpit view the player's own layer 8 + player is hidden as well, while the
        // other player's stays: player 1 in the cockpit loses 9 but keeps 8.
        const int mask = PitGuidance::CameraMask(c.player, c.cockpit);
        for (int layer : c.shown)
            EXPECT_TRUE(Shows(mask, layer)) << "player " << c.player << " cockpit " << c.cockpit << " layer " << layer;
        for (int layer : c.hidden)
            EXPECT_FALSE(Shows(mask, layer)) << "player " << c.player << " cockpit " << c.cockpit << " layer " << layer;
        // Every layer outside 8 to 13 stays visible.
        for (int layer = 0; layer < 32; ++layer) {
            if (layer < 8 || layer > 13) {
                // Layer 31 is the sign bit of the int mask; Shows shifts it as unsigned, so it
                // reads like any other bit.
                EXPECT_TRUE(Shows(mask, layer)) << "layer " << layer;
            }
        }
    }
}

// A scene with a circuit, a scenery parent and its guidance.
struct Guided {
    // If the circuit does not load, guidance stays null, so each test asserts track before using
    // it.
    explicit Guided(const char* id) : track(Circuit::Load(id)) {
        parent = scene.CreateObject("scenery");
        if (track) guidance = std::make_unique<PitGuidance>(*track, *parent);
    }
    // Keeps the child order, so comparing the list also checks the order of creation.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (engine::SceneObject* child : guidance->root->Children()) names.push_back(child->Name());
        return names;
    }
    // Returns the first child of that name, or null when there is none.
    engine::SceneObject* Child(const std::string& name) const {
        for (engine::SceneObject* child : guidance->root->Children())
            if (child->Name() == name) return child;
        return nullptr;
    }
    // Members are destroyed in reverse order, so the guidance goes before the track and the scene
    // whose objects it was given by reference. Keep the scene first and the guidance last.
    engine::Scene scene;
    std::unique_ptr<Circuit> track;
    engine::SceneObject* parent = nullptr;
    std::unique_ptr<PitGuidance> guidance;
};

std::vector<GuidedCar> Grid() {
    std::vector<GuidedCar> cars;
    // The team numbers differ from the list positions, so mixing the two up would show: player 1
    // drives for team 3, not team 0.
    for (int team : {3, 5, 0, 1, 2, 4, 6, 7}) cars.push_back({team, "Team " + std::to_string(team)});
    return cars;
}

// The mean of vertices [first, first + count) of a baked mesh.
Vector3 Mean(const engine::SceneObject& object, size_t first, size_t count) {
    // A bar has 24 vertices, each corner appearing three times, so their mean is the bar's centre.
    // The range must lie within the mesh and must not be empty.
    const auto& v = object.GetComponent<engine::MeshFilter>()->SharedMesh()->Vertices();
    Vector3 sum = Vector3::Zero();
    for (size_t i = first; i < first + count; ++i) sum = sum + v[i];
    return sum * (1.0f / static_cast<float>(count));
}

TEST(PitGuidance, OnlyHumanPlayersGetATargetAndASignOnTheirOwnLayer) {
    Guided g("kagiro");
    ASSERT_TRUE(g.track);
    const std::vector<GuidedCar> cars = Grid();
    struct Case {
        int humans;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {0, {}},
        {1, {"Player 1 parking target", "Player 1 service label"}},
        {2, {"Player 1 parking target", "Player 1 service label", "Player 2 parking target", "Player 2 service label"}},
    };
    for (const Case& c : cases) {
        // One guidance is rebuilt for 0, 1 and then 2 humans, so the exact name list also proves
        // that nothing from the previous round is left under the root.
        g.guidance->Rebuild(cars, c.humans);
        ASSERT_NE(g.guidance->root, nullptr);
        EXPECT_EQ(g.guidance->root->Name(), "Player service guidance");
        EXPECT_EQ(g.guidance->root->Parent(), g.parent);
        EXPECT_EQ(g.Names(), c.names) << c.humans << " humans";
        for (int i = 0; i < c.humans; ++i) {
            const std::string n = std::to_string(i + 1);
            engine::SceneObject* target = g.Child("Player " + n + " parking target");
            engine::SceneObject* label = g.Child("Player " + n + " service label");
            ASSERT_TRUE(target && label);
            // Names count players from 1, layers from 0: player 1 is on layer 10, player 2 on 11.
            EXPECT_EQ(target->Layer(), 10 + i);
            EXPECT_EQ(label->Layer(), 10 + i);
            const auto* text = label->GetComponent<engine::TextMesh>();
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->Text(), "P" + n + " · " + cars[i].team + "\n停车换胎 / 维修");
            EXPECT_FLOAT_EQ(text->CharacterSize(), 0.08f);
            const engine::Material* m = target->GetComponent<engine::MeshRenderer>()->SharedMaterial();
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->Name(), "Player " + n + " service highlight");
            EXPECT_TRUE(m->IsKeywordEnabled("_EMISSION"));
        }
    }
}

TEST(PitGuidance, HighlightColoursGlowAtEightTenths) {
    Guided g("kagiro");
    ASSERT_TRUE(g.track);
    g.guidance->Rebuild(Grid(), 2);
    const std::vector<std::pair<std::string, engine::Color>> expected = {
        {"Player 1 parking target", engine::Color(1.0f, 0.62f, 0.07f)},
        {"Player 2 parking target", engine::Color(0.2f, 0.85f, 1.0f)},
    };
    for (const auto& [name, colour] : expected) {
        const engine::Material* m = g.Child(name)->GetComponent<engine::MeshRenderer>()->SharedMaterial();
        const engine::Color main = m->GetColor("_Color");
        const engine::Color glow = m->GetColor("_EmissionColor");
        EXPECT_FLOAT_EQ(main.r, colour.r);
        EXPECT_FLOAT_EQ(main.g, colour.g);
        EXPECT_FLOAT_EQ(main.b, colour.b);
        // For player 1 the main colour (1, 0.62, 0.07) gives a glow of (0.8, 0.496, 0.056).
        EXPECT_FLOAT_EQ(glow.r, colour.r * 0.8f);
        EXPECT_FLOAT_EQ(glow.g, colour.g * 0.8f);
        EXPECT_FLOAT_EQ(glow.b, colour.b * 0.8f);
        // The factor reaches alpha too, so it is 0.8 and not 1.
        EXPECT_FLOAT_EQ(glow.a, 0.8f);
        EXPECT_FLOAT_EQ(m->GetFloat("_Metallic"), 0.1f);
        EXPECT_FLOAT_EQ(m->GetFloat("_Glossiness"), 0.3f);
    }
}

struct BoxCase {
    const char* track;
    int team;
    // Negative values lie before the line, as at Monza and Interlagos.
    float along;  // metres past the start line
};

class TeamBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(TeamBox, TheTargetLiesInTheTeamsBoxAndTheSignFacesTheLane) {
    const BoxCase c = GetParam();
    Guided g(c.track);
    ASSERT_TRUE(g.track) << "centre line " << c.track;
    // The only car sits at list position 0 whatever its team, so the box can only have been chosen
    // by team number.
    g.guidance->Rebuild({{c.team, "Team"}}, 1);
    const engine::SceneObject* target = g.Child("Player 1 parking target");
    ASSERT_NE(target, nullptr);
    // Four bars of 24 vertices around the box centre, then three arrow beams, then the sign board.
    const Vector3 centre = Mean(*target, 0, 96);
    const TrackProjection at = g.track->Project(centre);
    // Compared through Delta instead of a subtraction, because a box before the line has a
    // negative distance here while the projection may count it from the end of the lap.
    EXPECT_NEAR(g.track->Delta(c.along, at.distance), 0.0f, 0.1f);
    EXPECT_NEAR(at.lateral, g.track->Pit().BoxLateral(), 0.1f);
    EXPECT_NEAR(centre.y - at.center.y, 0.15f, 0.05f);

    const size_t count = target->GetComponent<engine::MeshFilter>()->SharedMesh()->Vertices().size();
    // Four bars, three beams and one board make eight boxes. The vertex ranges depend on that
    // order: 0 to 95 for the bars and 168 to 191 for the board, so a new part in the mesh means
    // changing them.
    ASSERT_EQ(count, 8u * 24u);
    const Vector3 sign = Mean(*target, count - 24, 24);
    const TrackProjection signAt = g.track->Project(sign);
    EXPECT_NEAR(signAt.lateral, g.track->Pit().OuterLimit() + 0.5f, 0.1f);
    // The label stands just before the sign for cars coming down the lane.
    const Vector3 label = g.Child("Player 1 service label")->Position();
    const Vector3 back = sign - label;
    EXPECT_NEAR(back.Magnitude(), 0.12f, 1e-3f);
    // The offset is 0.12 m long, so a component above 0.119 along the track keeps it within about
    // 7 degrees of the driving direction. The sign of the product also proves that the label comes
    // first.
    EXPECT_GT(Vector3::Dot(back, g.track->Direction(c.along)), 0.119f);
}

INSTANTIATE_TEST_SUITE_P(Boxes, TeamBox,
                         ::testing::Values(BoxCase{"spa", 7, 58.0f}, BoxCase{"monaco", 7, 58.0f},
                                           BoxCase{"kagiro", 7, 13.0f}, BoxCase{"monza", 2, -70.0f},
                                           BoxCase{"interlagos", 0, -180.0f}));

TEST(PitGuidance, ARebuildFreesTheMeshesAndMaterialsOfTheLastOne) {
    Guided g("kagiro");
    ASSERT_TRUE(g.track);
    g.guidance->Rebuild(Grid(), 2);
    // Kept only to compare addresses; it must not be dereferenced after the next rebuild.
    engine::SceneObject* old = g.guidance->root;
    // These references turn false once their resource is freed, which a raw pointer could not
    // show.
    std::vector<engine::ResourceRef<engine::Mesh>> meshes;
    std::vector<engine::ResourceRef<engine::Material>> materials;
    for (auto* filter : old->GetComponentsInChildren<engine::MeshFilter>(true)) meshes.emplace_back(filter->SharedMesh());
    // The labels have renderers too; skipping objects with a TextMesh leaves one highlight
    // material per player.
    for (auto* renderer : old->GetComponentsInChildren<engine::MeshRenderer>(true))
        if (renderer->Object().GetComponent<engine::TextMesh>() == nullptr)
            materials.emplace_back(renderer->SharedMaterial());
    ASSERT_EQ(meshes.size(), 2u);
    ASSERT_EQ(materials.size(), 2u);

    // A rebuild without humans still makes a new, empty root instead of leaving it null.
    g.guidance->Rebuild(Grid(), 0);
    EXPECT_NE(g.guidance->root, old);
    EXPECT_TRUE(g.guidance->root->Children().empty());
    for (const auto& mesh : meshes) EXPECT_FALSE(mesh);
    for (const auto& material : materials) EXPECT_FALSE(material);
    // Meshes and materials must be gone straight after the rebuild, but the old root is only
    // required to have left the parent once the scene has stepped.
    g.scene.Step(1.0f / 60.0f);
    EXPECT_EQ(g.parent->Children(), std::vector<engine::SceneObject*>{g.guidance->root});
}

}  // namespace
}  // namespace KagiroRacing
