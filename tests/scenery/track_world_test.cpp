// The track world build on the generated circuits: solids, object names, road and pit-road geometry,
// and the release of the old scenery.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_settings.h"
#include "engine/render/text_mesh.h"
#include "track/circuit.h"
#include "world/circuit_world.h"
#include "scenery/track_world.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;

// Builds one circuit completely and keeps the results: the objects under root and the solids in
// world. A failed load leaves world and root null, so tests assert track first.
struct Built {
    explicit Built(const char* id) : track(Circuit::Load(id)) {
        if (!track) return;
        world = std::make_unique<CircuitWorld>(*track);
        root = scene.CreateObject("scenery");
        // The builder is a temporary that ends with this statement, so whatever the tests inspect
        // must already be in root or world.
        TrackWorld(*track, *world, *root).Build();
    }
    ~Built() {
        // A test may have released root already, so this relies on a repeated Release being
        // harmless, which the last test checks.
        if (root) TrackWorld::Release(*root);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (engine::SceneObject* child : root->Children()) names.push_back(child->Name());
        return names;
    }
    // Declared first so that it is destroyed last and root outlives the other members.
    engine::Scene scene;
    std::unique_ptr<Circuit> track;
    std::unique_ptr<CircuitWorld> world;
    engine::SceneObject* root = nullptr;
};

// Compares bit patterns, which is stricter than ==: 0.0 and -0.0 count as different. The y parts
// of right and forward are not compared.
bool Same(const SolidBox& a, const SolidBox& b) {
    auto bits = [](const SolidBox& s) {
        return std::vector<float>{s.center.x, s.center.y, s.center.z, s.right.x, s.right.z, s.forward.x,
                                  s.forward.z, s.halfX,    s.halfY,    s.halfZ};
    };
    auto x = bits(a), y = bits(b);
    for (size_t i = 0; i < x.size(); ++i)
        if (std::bit_cast<uint32_t>(x[i]) != std::bit_cast<uint32_t>(y[i])) return false;
    return true;
}

class EveryCircuit : public ::testing::TestWithParam<const char*> {};

// Two independent builds must agree box by box, so the order of the solids counts as well as their
// values.
TEST_P(EveryCircuit, TwoBuildsGiveTheSameSolidsInTheSameOrder) {
    Built first(GetParam()), second(GetParam());
    ASSERT_TRUE(first.track) << "centre line " << GetParam();
    const auto& a = first.world->solids.boxes;
    const auto& b = second.world->solids.boxes;
    // The sizes have to match before the loop indexes both lists, and the check for emptiness
    // keeps the loop from passing without comparing anything.
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(Same(a[i], b[i])) << "solid " << i;
    EXPECT_EQ(first.Names(), second.Names());
    // Beside the scenery, three boards per boarded corner and the two pit signs stand up as solids.
    const auto corners = TrackWorld(*first.track, *first.world, *first.root).BrakingCorners();
    int white = 0, green = 0;
    for (const std::string& name : first.world->solids.names) white += name == "white", green += name == "green";
    EXPECT_EQ(first.world->solids.names, second.world->solids.names);
    // These are lower bounds because other scenery may use the same two material keys.
    EXPECT_GE(white, static_cast<int>(corners.size() * 3));
    EXPECT_GE(green, 2);
}

INSTANTIATE_TEST_SUITE_P(Circuits, EveryCircuit,
                         ::testing::Values("kagiro", "silverstone", "monaco", "monza", "spa", "interlagos"));

TEST(TrackWorld, KagiroObjectsAreNamedByMaterialKeyAndSector) {
    Built k("kagiro");
    ASSERT_TRUE(k.track);
    std::set<std::string> names;
    int boards = 0, signs = 0;
    for (engine::SceneObject* child : k.root->Children()) {
        names.insert(child->Name());
        if (child->Name() == "Braking board") ++boards;
        if (child->Name() == "Pit direction") {
            ++signs;
            const std::string text = child->GetComponent<engine::TextMesh>()->Text();
            EXPECT_TRUE(text == "PIT ENTRY  >" || text == "<  PIT EXIT") << text;
        }
    }
    // Boards come in threes, one set for each boarded corner.
    EXPECT_EQ(boards % 3, 0);
    EXPECT_GT(boards, 0);
    EXPECT_EQ(signs, 2);
    // Small batches stay whole; the terrain and the road are cut into 192 m sectors.
    auto drawn = [&](const std::string& key) {
        // A batch is drawn either whole under its bare key or as several objects named with the
        // key and " sector ".
        if (names.count(key)) return true;
        for (const std::string& n : names)
            if (n.rfind(key + " sector ", 0) == 0) return true;
        return false;
    };
    for (const char* key : {"rubbered", "red", "green", "dark", "concrete", "leaf", "Afternoon sun"})
        EXPECT_TRUE(drawn(key)) << key;
    int grassSectors = 0;
    for (const std::string& n : names) grassSectors += n.rfind("grass sector ", 0) == 0;
    // Grass must be cut up: many sectors, and no whole object left beside them.
    EXPECT_GT(grassSectors, 10);
    EXPECT_FALSE(names.count("grass"));
    EXPECT_NE(engine::RenderSettings::Skybox(), nullptr);
}

// The ground layers that shade nothing draw no shadow; the road (from its bridges), the paving, the stands,
// walls and trees do.
TEST(TrackWorld, TheGroundLayersCastNoShadow) {
    for (const char* id : {"kagiro", "monaco"}) {
        Built b(id);
        ASSERT_TRUE(b.track) << id;
        int ground = 0, casting = 0;
        for (engine::SceneObject* child : b.root->Children()) {
            const auto* renderer = child->GetComponent<engine::MeshRenderer>();
            if (!renderer) continue;
            // For an object that is not cut, find returns npos and substr keeps the full name.
            // "grass sector 4" becomes "grass".
            const std::string key = child->Name().substr(0, child->Name().find(" sector "));
            const bool isGround = key == "grass" || key == "gravel" || key == "rubbered";
            const bool casts = renderer->ShadowCasting() != engine::ShadowCastingMode::Off;
            // Comparing two bools for inequality demands exactly one of them, so ground layers
            // must not cast and each other rendered object must.
            EXPECT_NE(isGround, casts) << id << ": " << child->Name();
            ground += isGround;
            casting += casts && (key == "road" || key == "pavement" || key == "white" || key == "leaf");
        }
        // Both kinds have to occur, or the loop would prove nothing about one of them.
        EXPECT_GT(ground, 0) << id;
        EXPECT_GT(casting, 0) << id;
    }
}

TEST(TrackWorld, RoadAndPitRoadLieOnTheCentreLine) {
    Built k("kagiro");
    ASSERT_TRUE(k.track);
    TrackWorld w(*k.track, *k.world, *k.root);
    const Circuit& c = *k.track;
    // A fresh builder lays one sample's cross-section.
    w.Ribbon("road", 100.0f, -c.HalfWidth(), c.HalfWidth(), 0.06f);
    const MeshBatch& road = w.B("road");
    ASSERT_EQ(road.VertexCount(), 4);
    // Vertices 0 and 3 lie across the road at the same distance along it, so their gap is the full
    // road width.
    EXPECT_NEAR(Vector3::Distance(road.v[0], road.v[3]), 2 * c.HalfWidth(), 1e-3f);
    EXPECT_NEAR(road.v[0].y, c.Point(100.0f, -c.HalfWidth()).y + 0.06f, 1e-4f);
    // The texture runs 0.2 per metre, repeating every 5 m. It follows the distance along the lap,
    // so neighbouring samples join without a seam.
    EXPECT_NEAR(road.uv[1].y, (100.0f + c.Step()) * 0.2f, 1e-3f);

    // A second builder starts with empty batches; in the first one, the ribbon above would occupy
    // the opening vertices of "road".
    TrackWorld p(*k.track, *k.world, *k.root);
    p.PitRoad();
    const MeshBatch& lane = p.B("road");
    const PitLane& pit = c.Pit();
    ASSERT_GT(lane.VertexCount(), 0);
    // The pit's Width is measured from its centre to one edge, so the lane is twice as wide.
    EXPECT_NEAR(Vector3::Distance(lane.v[0], lane.v[3]), 2 * pit.Width(), 1e-2f);
    // The lane starts at the pit entry and is raised 0.085 m, which is 0.025 m more than the
    // ribbon above.
    EXPECT_NEAR(lane.v[0].y, c.Point(pit.Entry(), pit.Center(pit.Entry()) - pit.Width()).y + 0.085f, 1e-3f);
}

TEST(TrackWorld, AWideCircleGetsNoKerbsGravelOrBoards) {
    // A circle of radius 924 m, curvature about 0.0011: below the kerb threshold everywhere.
    std::vector<Vector3> points;
    // The circumference is about 5807 m, so half that many points puts them roughly 2 m apart.
    const int n = 5807 / 2;
    for (int i = 0; i < n; ++i) {
        float a = 2.0f * 3.14159265f * i / n;
        points.push_back(Vector3(924.2f * std::sin(a), 0.0f, 924.2f * std::cos(a)));
    }
    auto circle = Circuit::FromPoints("kagiro", points);
    ASSERT_TRUE(circle);
    engine::Scene scene;
    engine::SceneObject* root = scene.CreateObject("scenery");
    CircuitWorld world(*circle);
    TrackWorld w(*circle, world, *root);
    w.Road();
    bool gravel = false;
    for (const auto& [key, batch] : w.Batches()) gravel |= key == "gravel" || key == "red";
    EXPECT_FALSE(gravel);
    EXPECT_TRUE(w.BrakingCorners().empty());
    // Loops over a copy, because destroying a child changes the list that Children returns.
    for (engine::SceneObject* child : std::vector<engine::SceneObject*>(root->Children()))
        scene.DestroyImmediate(child);
}

TEST(TrackWorld, ReleaseFreesTheOldSceneryMeshesAndMaterials) {
    // Weak tokens let the test ask whether an object is still alive without keeping it alive or
    // touching it after it has been freed.
    std::vector<std::weak_ptr<engine::LifeToken>> alive;
    {
        Built k("kagiro");
        ASSERT_TRUE(k.track);
        for (auto* f : k.root->GetComponentsInChildren<engine::MeshFilter>(true)) alive.push_back(f->SharedMesh()->Life());
        // Materials of text labels are left out of the count. Shared materials may be listed more
        // than once, which does no harm when the goal is zero.
        for (auto* r : k.root->GetComponentsInChildren<engine::MeshRenderer>(true))
            if (!r->Object().GetComponent<engine::TextMesh>())
                for (auto* m : r->SharedMaterials()) alive.push_back(m->Life());
        alive.push_back(engine::RenderSettings::Skybox()->Life());
        auto live = [&] {
            int count = 0;
            // An object counts as gone if its token has expired or is marked as no longer alive.
            for (auto& token : alive)
                if (auto t = token.lock(); t && t->alive) ++count;
            return count;
        };
        // Proves that the list held live objects beforehand, so the zero after the release means
        // something.
        EXPECT_GT(live(), 20);
        TrackWorld::Release(*k.root);
        EXPECT_EQ(live(), 0);
        EXPECT_EQ(engine::RenderSettings::Skybox(), nullptr);
        // A second release, and the root's destruction, free nothing twice.
        TrackWorld::Release(*k.root);
    }
}

}  // namespace
}  // namespace KagiroRacing
