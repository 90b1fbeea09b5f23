// The guardrail meshes: chunks, the gates of the pit wall, dents read from the barriers moving the vertices,
// uploads and lifetime.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "track/circuit.h"
#include "track/pit_access.h"
#include "scenery/breakable_rail_visuals.h"
#include "world/circuit_world.h"
#include "scenery/track_world.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;

// Kagiro's barriers with their meshes under a bare root.
class RailMeshes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(track);
        root = scene.CreateObject("scenery");
        meshes = GuardrailMeshes::Build(rails, *root, nullptr);
        // A borrowed pointer: the component on the root owns the visuals.
        visuals = meshes->rails.get();
    }
    void TearDown() override {
        if (root) root->GetComponent<GuardrailMeshes>()->Free();
    }
    // A right-rail bay well away from the pits.
    int RightBay() const { return rails.Row(1, false) + rails.count / 2; }
    // Takes a bay but returns the vertices of its whole chunk, so callers add starts[id] to reach
    // the bay. These are the mesh's own vertices, not the chunk's working copy in current.
    const std::vector<Vector3>& Uploaded(int id) const { return visuals->owners[id]->mesh->Vertices(); }
    // How far the furthest vertex of a lighter copy's bay has moved from where it was built.
    static float DeepestMove(const BreakableRailVisuals::Level& level, int local) {
        // Here local counts bays from the start of the chunk, because a lighter copy keeps its
        // starts and counts per chunk, while those of the full copy are indexed by bay over the
        // whole track.
        float deepest = 0.0f;
        for (int k = 0; k < level.counts[local]; ++k) {
            const int v = level.starts[local] + k;
            deepest = std::max(deepest, Vector3::Distance(level.mesh->Vertices()[v], level.original[v]));
        }
        return deepest;
    }

    engine::Scene scene;
    // The order of these members matters: world is built from track, and rails refers to the
    // barriers inside world, so each must be declared after the one it uses.
    std::unique_ptr<Circuit> track = Circuit::Load("kagiro");
    std::unique_ptr<CircuitWorld> world = track ? std::make_unique<CircuitWorld>(*track) : nullptr;
    BreakableBarriers& rails = world->barriers;
    GuardrailMeshes* meshes = nullptr;
    BreakableRailVisuals* visuals = nullptr;
    engine::SceneObject* root = nullptr;
};

TEST_F(RailMeshes, ChunksOfSixteenBaysAndNoMeshForAbsentBays) {
    const int total = static_cast<int>(rails.bays.size());
    // Rounded up, so that 33 bays would need 3 chunks.
    ASSERT_EQ(visuals->chunks.size(), static_cast<size_t>((total + 15) / 16));
    int empty = 0, objects = 0;
    for (size_t c = 0; c < visuals->chunks.size(); ++c) {
        const auto& chunk = *visuals->chunks[c];
        const int first = static_cast<int>(c) * 16;
        bool anyBay = false;
        // The last chunk may hold fewer than sixteen bays.
        for (int i = first; i < std::min(total, first + 16); ++i) {
            anyBay |= rails.bays[i].exists;
            // An absent bay has no owner even when its chunk has a mesh for other bays.
            EXPECT_EQ(visuals->owners[i], rails.bays[i].exists ? &chunk : nullptr) << i;
        }
        // The object is named after the chunk's first bay, which is how it can be found again.
        engine::SceneObject* object =
            root->FindChild("Continuous deformable guardrail " + std::to_string(first));
        EXPECT_EQ(bool(chunk.mesh), anyBay) << first;
        EXPECT_EQ(object != nullptr, anyBay) << first;
        if (!anyBay) {
            ++empty;
            continue;
        }
        ++objects;
        EXPECT_FALSE(object->IsStatic());
        EXPECT_TRUE(chunk.mesh->IsDynamic());
        EXPECT_EQ(object->GetComponent<engine::MeshFilter>()->SharedMesh(), chunk.mesh.Get());
        // Before any dent the uploaded vertices equal the built ones; later tests measure movement
        // against original.
        EXPECT_EQ(chunk.original, chunk.mesh->Vertices());
    }
    // The pit wall stands only along the pit lane.
    EXPECT_GT(empty, 0);
    // The root started bare, so each of its children must be a chunk with a mesh.
    EXPECT_EQ(static_cast<int>(root->ChildCount()), objects);
    // A full bay: 3 x 8 beam pieces and 4 x 4 wire pieces of 16 vertices, two posts and a pole of 24.
    EXPECT_EQ(visuals->counts[RightBay()], 40 * 16 + 3 * 24);
    EXPECT_EQ(visuals->distances[RightBay()].size(), static_cast<size_t>(40 * 16 + 3 * 24));
}

TEST_F(RailMeshes, NothingOfThePitWallStandsInACrewGate) {
    int cut = 0, bays = 0;
    for (int i = rails.Row(1, true); i < rails.Row(1, true) + rails.count; ++i) {
        if (!rails.bays[i].exists) continue;
        ++bays;
        const std::vector<float>& s = visuals->distances[i];
        // A full bay has 40 * 16 + 3 * 24 = 712 vertices; a standing bay with fewer has lost
        // pieces to a gate.
        cut += visuals->counts[i] < 40 * 16 + 3 * 24;
        // Pieces are 16 vertices following s0, s1, s1, s0; posts and poles 24 following one distance.
        for (size_t k = 0; k < s.size();) {
            // The first two distances tell the kinds apart: equal ones begin a post or pole,
            // different ones a piece running from s0 to s1. The step of 24 or 16 must match the
            // kind, or the walk would lose its place in the list.
            if (s[k] == s[k + 1]) {
                EXPECT_FALSE(PitAccess::Opening(*track, s[k], 0.0f)) << "bay " << i << " post at " << s[k];
                k += 24;
            } else {
                // The middle is tested because the ends of a piece may lie right on the edge of a
                // gate.
                EXPECT_FALSE(PitAccess::Opening(*track, (s[k] + s[k + 1]) * 0.5f, 0.0f))
                    << "bay " << i << " piece " << s[k] << " - " << s[k + 1];
                k += 16;
            }
        }
    }
    EXPECT_GT(bays, 10);
    // Eight gates of 8.4 m open the wall.
    EXPECT_GE(cut, 8);
}

TEST_F(RailMeshes, DentMovesVerticesAwayFromTheRoadMoreHighUp) {
    // One dent of 0.5 m along the whole right rail.
    const int id = RightBay();
    // Writing the same offset to the whole row leaves no slope between neighbours, so the dent is
    // 0.5 wherever a vertex of the bay lies. Sync picks up offsets written directly as well as
    // those made by Deform.
    for (int j = 0; j < rails.count; ++j) rails.bays[rails.Row(1, false) + j].offset = 0.5f;
    meshes->Sync();
    const auto& chunk = *visuals->owners[id];
    const std::vector<float>& samples = visuals->distances[id];
    struct Case {
        float above;  // built height over the face point
        float move;
    };
    // Pole foot, top beam's upper edge, second and fourth wires' upper edges, pole top.
    const Case cases[] = {
        {0.4f, 0.5f}, {0.92f, 0.503f}, {1.911f, 0.52778f}, {2.911f, 0.55278f}, {3.2f, 0.56f}};
    // The expected moves fit 0.5 * (1 + 0.05 * (h - 0.8)) above 0.8 m: a height of 2.911 gives 0.5
    // * 1.10555 = 0.55278 and the pole top 0.5 * 1.12 = 0.56. At 0.4 m the move is the plain 0.5.
    for (const Case& c : cases) {
        int found = 0;
        for (int k = 0; k < visuals->counts[id]; ++k) {
            const int v = visuals->starts[id] + k;
            const float s = samples[k];
            const float above = chunk.original[v].y - rails.Point(s, 1, false).y;
            // Picks the vertices within 2 mm of the wanted height; the count below makes sure that
            // some were found.
            if (std::fabs(above - c.above) > 0.002f) continue;
            ++found;
            const Vector3 moved = Uploaded(id)[v] - chunk.original[v];
            // Projecting on the rail's normal measures the push away from the road, and the next
            // check shows that nothing is lifted or lowered.
            EXPECT_NEAR(Vector3::Dot(moved, rails.Normal(s, 1)), c.move, 2e-4f) << c.above;
            EXPECT_NEAR(moved.y, 0.0f, 1e-4f);
        }
        EXPECT_GT(found, 0) << c.above;
    }
}

TEST_F(RailMeshes, ImpactsReachTheMeshAtTheNextFrameAndResetRestoresIt) {
    const int id = RightBay();
    rails.Deform(rails.bays[id].distance, 1, false, 0.8f);
    const auto& chunk = *visuals->owners[id];
    // The barriers touch no mesh: nothing moves before the root's frame.
    EXPECT_EQ(chunk.mesh->Vertices(), chunk.original);
    EXPECT_FALSE(chunk.dirty);
    // One frame is enough to carry the dent from the barriers into the mesh and to clear the dirty
    // mark.
    scene.Step(1.0f / 60.0f);
    EXPECT_FALSE(chunk.dirty);
    float deepest = 0.0f;
    for (int k = 0; k < visuals->counts[id]; ++k) {
        const int v = visuals->starts[id] + k;
        deepest = std::max(deepest, Vector3::Distance(Uploaded(id)[v], chunk.original[v]));
    }
    // Uses the offset the barriers stored, not the 0.8 passed in. The factor 1.12 is the one a
    // pole top gets, the highest point of the bay.
    EXPECT_NEAR(deepest, rails.bays[id].offset * 1.12f, 0.05f);
    EXPECT_GT(deepest, 0.5f);

    // Reset changes only the barriers; the mesh follows at the Sync.
    rails.Reset();
    meshes->Sync();
    // All chunks are checked, since the impact may have reached beyond the chunk of the bay that
    // was hit.
    for (const auto& c : visuals->chunks) {
        if (!c->mesh) continue;
        EXPECT_FALSE(c->dirty);
        EXPECT_EQ(c->mesh->Vertices(), c->original);
    }
}

TEST_F(RailMeshes, SyncMovesOnlyTheBaysBesideAChangedDent) {
    const int id = RightBay();
    rails.bays[id].offset = 0.4f;
    meshes->Sync();
    for (int d = -2; d <= 2; ++d) {
        const int bay = id + d;
        bool moved = false;
        for (int k = 0; k < visuals->counts[bay]; ++k) {
            const int v = visuals->starts[bay] + k;
            // One moved vertex is enough, since a neighbour bends only partly towards the dent.
            moved |= !(Uploaded(bay)[v] == visuals->owners[bay]->original[v]);
        }
        // The dent reaches one bay to either side and stops there, so bays two away must keep
        // their built vertices.
        EXPECT_EQ(moved, d >= -1 && d <= 1) << d;
    }
    // A second sync without a new dent changes nothing.
    const std::vector<Vector3> synced = Uploaded(id);
    // A shift of 5 m is planted in the working copy without marking the chunk. Had the second Sync
    // sent that copy to the mesh, the uploaded vertices would now differ from synced.
    visuals->owners[id]->current[visuals->starts[id]] += Vector3(0.0f, 5.0f, 0.0f);
    meshes->Sync();
    EXPECT_EQ(Uploaded(id), synced);
}

TEST_F(RailMeshes, CoarseCopyIsDrawnFarAwayAndFollowsTheSameDents) {
    const int id = RightBay();
    const auto& chunk = *visuals->owners[id];
    const auto& level = chunk.coarse;
    ASSERT_TRUE(level.mesh);
    // Three beams of one piece and the posts: a sixth of the full bay's quads.
    const int local = id - chunk.firstBay;
    // That makes 120 vertices against 712 in the full bay.
    EXPECT_EQ(level.counts[local], 3 * 16 + 3 * 24);
    EXPECT_LT(level.mesh->VertexCount() * 4, chunk.mesh->VertexCount());
    EXPECT_EQ(level.distances[local].size(), static_cast<size_t>(level.counts[local]));

    rails.Deform(rails.bays[id].distance, 1, false, 0.8f);
    meshes->Sync();
    float deepest = 0.0f;
    for (int k = 0; k < visuals->counts[id]; ++k) {
        const int v = visuals->starts[id] + k;
        deepest = std::max(deepest, Vector3::Distance(Uploaded(id)[v], chunk.original[v]));
    }
    // Measured on the same bay as the full copy, but with the copy's own starts and counts.
    const float deepestCoarse = DeepestMove(level, local);
    // The coarse copy has no wires, whose tops the dent moves furthest.
    EXPECT_GT(deepestCoarse, 0.5f);
    EXPECT_LE(deepestCoarse, deepest + 1e-4f);

    rails.Reset();
    meshes->Sync();
    // The lighter copy must return to its built shape exactly, just like the full one.
    EXPECT_EQ(level.mesh->Vertices(), level.original);
}

TEST_F(RailMeshes, DistantCopyIsOneBandABayAndFollowsTheSameDents) {
    const int id = RightBay();
    const auto& chunk = *visuals->owners[id];
    const auto& level = chunk.distant;
    ASSERT_TRUE(level.mesh);
    const int local = id - chunk.firstBay;
    EXPECT_EQ(level.counts[local], 16);  // four faces of one piece; no pole
    EXPECT_EQ(level.distances[local].size(), 16u);
    // The band spans the three beams: 0.26 m to 0.92 m above the foot of the rail.
    const float foot = rails.Point(rails.bays[id].distance, rails.bays[id].side, rails.bays[id].outer).y;
    float low = 1e9f, high = -1e9f;
    for (int k = 0; k < 16; ++k) {
        const float y = level.original[level.starts[local] + k].y - foot;
        low = std::min(low, y);
        high = std::max(high, y);
    }
    EXPECT_NEAR(low, 0.26f, 0.02f);
    EXPECT_NEAR(high, 0.92f, 0.02f);
    // The lighter copies have no objects of their own; the chunk's single renderer holds them
    // together with the distances.
    auto* renderer = root->FindChild("Continuous deformable guardrail " + std::to_string(chunk.firstBay))
                         ->GetComponent<engine::MeshRenderer>();
    EXPECT_EQ(renderer->DistantMesh(), level.mesh.Get());
    EXPECT_EQ(renderer->DistantDistance(), BreakableRailVisuals::DistantDistance);
    // If the two distances were the other way round, no range would be left for the coarse copy.
    EXPECT_GT(BreakableRailVisuals::DistantDistance, BreakableRailVisuals::CoarseDistance);

    rails.Deform(rails.bays[id].distance, 1, false, 0.8f);
    meshes->Sync();
    const float moved = DeepestMove(level, local);
    EXPECT_GT(moved, 0.5f);
    rails.Reset();
    meshes->Sync();
    EXPECT_EQ(level.mesh->Vertices(), level.original);
}

// Each copy of a chunk is drawn in clusters of two bays: the whole index list in order, each cluster's
// bounds holding its bays' vertices, also once a dent has moved them.
TEST_F(RailMeshes, EveryCopyIsClusteredByTwoBaysAndTheClustersFollowTheDents) {
    const int id = RightBay();
    const auto& chunk = *visuals->owners[id];
    const int local = id - chunk.firstBay;
    // A fatal assertion in this lambda ends only the current call, so the other copies are still
    // checked.
    auto check = [&](engine::Mesh& mesh, const std::vector<int>& runStarts, const std::vector<int>& runCounts,
                     const char* copy) {
        const auto& clusters = mesh.Clusters();
        ASSERT_EQ(clusters.size(), static_cast<size_t>(BreakableRailVisuals::ChunkBays / 2)) << copy;
        size_t next = 0;
        for (size_t k = 0; k < clusters.size(); ++k) {
            EXPECT_EQ(clusters[k].first, next) << copy << " cluster " << k;
            // Four vertices make a quad and a quad takes six indices, so a vertex start of 712
            // becomes index 712 / 4 * 6 = 1068. This holds because the copies consist of quads
            // alone.
            EXPECT_EQ(clusters[k].first, static_cast<size_t>(runStarts[2 * k]) / 4 * 6) << copy;
            // Each cluster must begin where the one before ended; together with the last check
            // this rules out gaps, overlaps and a missing tail.
            next = clusters[k].first + clusters[k].count;
            engine::Bounds bounds = clusters[k].bounds;
            bounds.Expand(1e-3f);  // the box's own rounding
            for (int b = 2 * static_cast<int>(k); b < 2 * static_cast<int>(k) + 2; ++b)
                for (int v = runStarts[b]; v < runStarts[b] + runCounts[b]; ++v)
                    ASSERT_TRUE(bounds.Contains(mesh.Vertices()[v])) << copy << " bay " << b;
        }
        EXPECT_EQ(next, mesh.Triangles().size()) << copy;
    };
    std::vector<int> fullStarts, fullCounts;
    // Gathers the full copy's runs into lists that start at the chunk's first bay, the form the
    // lighter copies already have.
    for (int b = chunk.firstBay; b < chunk.firstBay + BreakableRailVisuals::ChunkBays; ++b) {
        fullStarts.push_back(visuals->starts[b]);
        fullCounts.push_back(visuals->counts[b]);
    }
    // The undented state has to come first, because the dent stays in place afterwards.
    for (bool dented : {false, true}) {
        if (dented) {
            rails.Deform(rails.bays[id].distance, 1, false, 0.8f);
            meshes->Sync();
            // Makes sure the bay really moved; otherwise the second round would only repeat the
            // first.
            ASSERT_NE(chunk.mesh->Vertices()[fullStarts[local]], chunk.original[fullStarts[local]]);
        }
        check(*chunk.mesh.Get(), fullStarts, fullCounts, "whole");
        check(*chunk.coarse.mesh.Get(), chunk.coarse.starts, chunk.coarse.counts, "coarse");
        check(*chunk.distant.mesh.Get(), chunk.distant.starts, chunk.distant.counts, "distant");
    }
}

TEST_F(RailMeshes, FlushUploadsOnlyDirtyChunks) {
    // Forty bays further on is more than two chunks away, so the two bays can't share a mesh.
    const int a = RightBay(), b = a + 40;
    ASSERT_NE(visuals->owners[a], visuals->owners[b]);
    auto& clean = *visuals->owners[b];
    // Changes the clean chunk's working copy without marking it, so a Flush that uploaded
    // everything would show up as a raised vertex.
    clean.current[0] += Vector3(0.0f, 5.0f, 0.0f);
    rails.bays[a].offset = 1.0f;
    // Updates the one bay by hand instead of through Sync, so only the chunk of bay a is marked
    // for upload.
    visuals->UpdateBay(a);
    visuals->Flush();
    EXPECT_NE(Uploaded(a), visuals->owners[a]->original);
    EXPECT_EQ(clean.mesh->Vertices(), clean.original);
}

TEST(RailMeshLifetime, SceneryBuildMakesTheRailsAndTheirMeshesGoWithTheRoot) {
    auto track = Circuit::Load("kagiro");
    ASSERT_TRUE(track);
    CircuitWorld world(*track);
    engine::Scene scene;
    engine::SceneObject* root = scene.CreateObject("scenery");
    TrackWorld(*track, world, *root).Build();
    auto* rails = root->GetComponent<GuardrailMeshes>();
    ASSERT_NE(rails, nullptr);
    ASSERT_NE(rails->rails, nullptr);
    // These references do not keep a mesh alive: each turns false once its mesh is destroyed,
    // which is how the test sees the release.
    std::vector<engine::ResourceRef<engine::Mesh>> meshes;
    for (const auto& chunk : rails->rails->chunks)
        for (const auto* mesh : {&chunk->mesh, &chunk->coarse.mesh, &chunk->distant.mesh})
            if (*mesh) meshes.push_back(*mesh);
    // Guards the later count of zero, which an empty list would meet as well.
    ASSERT_GT(meshes.size(), 240u);
    auto live = [&] {
        int n = 0;
        for (const auto& m : meshes) n += bool(m);
        return n;
    };
    EXPECT_EQ(live(), static_cast<int>(meshes.size()));
    const engine::SceneObject* first = root->FindChild("Continuous deformable guardrail 0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetComponent<engine::MeshRenderer>()->SharedMaterial()->Name(), "Galvanised barriers");
    EXPECT_EQ(first->GetComponent<engine::MeshRenderer>()->CoarseMesh(),
              rails->rails->chunks[0]->coarse.mesh.Get());
    EXPECT_EQ(first->GetComponent<engine::MeshRenderer>()->CoarseDistance(), BreakableRailVisuals::CoarseDistance);

    // Release comes first, while the root still exists. DestroyImmediate then removes it within
    // the call, so the count can be taken without stepping the scene.
    TrackWorld::Release(*root);
    scene.DestroyImmediate(root);
    EXPECT_EQ(live(), 0);
    // Dents after the scenery is gone touch no mesh.
    world.barriers.Deform(100.0f, 1, false, 0.5f);
    // The world outlives the scenery here, so its barriers must work with no meshes attached, both
    // in these calls and in the next frame.
    world.barriers.Reset();
    scene.Step(1.0f / 60.0f);
}

TEST(RailMeshLifetime, DestroyingTheRootFreesTheMeshes) {
    auto track = Circuit::Load("kagiro");
    ASSERT_TRUE(track);
    CircuitWorld world(*track);
    engine::Scene scene;
    engine::SceneObject* root = scene.CreateObject("scenery");
    // The list is copied out of the component because the component itself goes with the root.
    std::vector<engine::ResourceRef<engine::Mesh>> meshes =
        GuardrailMeshes::Build(world.barriers, *root, nullptr)->meshes;
    ASSERT_FALSE(meshes.empty());
    // Nothing is released by hand here, so destroying the root must be enough to free the meshes.
    scene.DestroyImmediate(root);
    for (const auto& m : meshes) EXPECT_FALSE(m);
}

}  // namespace
}  // namespace KagiroRacing
