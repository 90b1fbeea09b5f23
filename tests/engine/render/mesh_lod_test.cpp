#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/scene.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_lod.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/primitive.h"
#include "engine/render/quality.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/render_system.h"

using namespace engine;

namespace {

// A flat 1 m square in the XZ plane of n x n quads facing up, its left and right halves in two sub-meshes.
std::unique_ptr<Mesh> Grid(int n) {
    auto mesh = std::make_unique<Mesh>("grid");
    std::vector<Vector3> v, normals;
    std::vector<Vector2> uvs;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) {
            v.push_back({static_cast<float>(x) / n - 0.5f, 0.0f, static_cast<float>(z) / n - 0.5f});
            normals.push_back(Vector3::Up());
            uvs.push_back({static_cast<float>(x) / n, static_cast<float>(z) / n});
        }
    std::vector<uint32_t> halves[2];
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            const uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            halves[x < n / 2 ? 0 : 1].insert(halves[x < n / 2 ? 0 : 1].end(), {a, c, b, b, c, d});
        }
    mesh->SetVertices(v);
    mesh->SetNormals(normals);
    mesh->SetUvs(uvs);
    mesh->SetSubMeshCount(2);
    mesh->SetTriangles(std::span<const uint32_t>(halves[0]), 0);
    mesh->SetTriangles(std::span<const uint32_t>(halves[1]), 1);
    return mesh;
}

// A sphere of radius 1 in rings of latitude and longitude, smooth normals: no two of its vertices face alike
// where the rings bunch up, so a copy merging only alike-facing vertices keeps more than a depth-only copy.
std::unique_ptr<Mesh> Sphere(int rings, int segments) {
    auto mesh = std::make_unique<Mesh>("sphere");
    std::vector<Vector3> v, normals;
    std::vector<Vector2> uvs;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            const float lat = 3.14159265f * (static_cast<float>(r) / rings - 0.5f);
            const float lon = 6.28318531f * static_cast<float>(s) / segments;
            const Vector3 p(std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon));
            v.push_back(p);
            normals.push_back(p);
            uvs.push_back({static_cast<float>(s) / segments, static_cast<float>(r) / rings});
        }
    std::vector<uint32_t> t;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const uint32_t a = r * (segments + 1) + s, b = a + 1, c = a + segments + 1, d = c + 1;
            t.insert(t.end(), {a, c, b, b, c, d});
        }
    mesh->SetVertices(v);
    mesh->SetNormals(normals);
    mesh->SetUvs(uvs);
    mesh->SetTriangles(std::span<const uint32_t>(t));
    return mesh;
}

size_t TriangleCount(const Mesh& m) {
    return m.IndexCount() / 3;
}

}  // namespace

// Headless frames of one scene and a camera at the origin looking along +z, 5 km deep.
class MeshLodDraws : public ::testing::Test {
protected:
    void SetUp() override {
        RenderSystem::Options o;
        o.forceHeadless = true;
        ASSERT_FALSE(RenderSystem::Start(o));
        scene = std::make_unique<Scene>();
        camera = scene->CreateObject("Eye")->AddComponent<Camera>();
        camera->SetFarClipPlane(5000.0f);
    }
    void TearDown() override {
        Quality::Reset();
        scene.reset();
        RenderSystem::Stop();
    }
    std::unique_ptr<Scene> scene;
    Camera* camera = nullptr;
};

TEST(MeshLod, ClusterMergesVerticesOnItsGridAndKeepsSubMeshesAndBounds) {
    auto grid = Grid(32);
    ASSERT_EQ(TriangleCount(*grid), 2048u);
    auto coarse = MeshLod::Cluster(*grid, 0.25f);
    // Corners -0.5 .. 0.5 fall in cells -2 .. 2: five columns and rows of merged vertices, 4 x 4 quads left.
    EXPECT_EQ(coarse->VertexCount(), 25);
    EXPECT_EQ(TriangleCount(*coarse), 32u);
    ASSERT_EQ(coarse->SubMeshCount(), 2);
    EXPECT_FALSE(coarse->Triangles(0).empty());
    EXPECT_FALSE(coarse->Triangles(1).empty());
    for (int s = 0; s < 2; ++s)
        for (uint32_t i : coarse->Triangles(s)) ASSERT_LT(i, 25u);
    for (const Vector3& n : coarse->Normals()) EXPECT_NEAR((n - Vector3::Up()).Magnitude(), 0.0f, 1e-6f);
    EXPECT_EQ(coarse->Uvs().size(), 25u);
    EXPECT_EQ(coarse->GetBounds().center, grid->GetBounds().center);
    EXPECT_EQ(coarse->GetBounds().extents, grid->GetBounds().extents);
    // Every merged vertex is the mean of the vertices in its cell, so it stays inside that cell.
    for (const Vector3& p : coarse->Vertices()) {
        EXPECT_LE(std::abs(p.x), 0.5f);
        EXPECT_NEAR(p.y, 0.0f, 1e-6f);
    }
}

TEST(MeshLod, TheTwoSidesOfAThinPanelAreNotMerged) {
    // Two squares 1 mm apart facing away from each other, in one cell.
    Mesh panel("panel");
    const std::vector<Vector3> v = {{0, 0, 0}, {0, 0.1f, 0}, {0.1f, 0, 0}, {0, 0, 0.001f}, {0, 0.1f, 0.001f},
                                    {0.1f, 0, 0.001f}};
    const std::vector<Vector3> n = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const std::vector<uint32_t> t = {0, 1, 2, 3, 5, 4};
    panel.SetVertices(v);
    panel.SetNormals(n);
    panel.SetTriangles(std::span<const uint32_t>(t));
    auto coarse = MeshLod::Cluster(panel, 1.0f);
    EXPECT_EQ(coarse->VertexCount(), 2);  // one vertex a side
    EXPECT_TRUE(coarse->Triangles(0).empty());
    auto fine = MeshLod::Cluster(panel, 0.01f);
    EXPECT_EQ(fine->VertexCount(), 6);
    EXPECT_EQ(fine->Triangles(0).size(), 6u);
}

TEST(MeshLod, DepthCopiesMergeWhicheverWayTheVerticesFaceAndKeepOnlyPositions) {
    auto sphere = Sphere(24, 48);
    const size_t whole = TriangleCount(*sphere);
    auto coarse = MeshLod::Cluster(*sphere, 0.4f);
    auto depth = MeshLod::ClusterPositions(*sphere, 0.4f);
    EXPECT_LT(depth->VertexCount(), coarse->VertexCount());
    EXPECT_LT(TriangleCount(*depth), TriangleCount(*coarse));
    EXPECT_GT(TriangleCount(*depth), 0u);
    EXPECT_LT(TriangleCount(*coarse), whole);
    EXPECT_TRUE(depth->Normals().empty());
    EXPECT_TRUE(depth->Uvs().empty());
    EXPECT_TRUE(depth->Tangents().empty());
    for (uint32_t i : depth->Triangles(0)) ASSERT_LT(i, static_cast<uint32_t>(depth->VertexCount()));
    // The mean of the vertices of a cell of a convex surface lies inside it: the outline only shrinks.
    for (const Vector3& p : depth->Vertices()) EXPECT_LE(p.Magnitude(), 1.0f + 1e-5f);
    EXPECT_EQ(depth->GetBounds().extents, sphere->GetBounds().extents);

    // The two sides of a thin panel become one surface: no triangle of it is left.
    Mesh panel("panel");
    panel.SetVertices(std::vector<Vector3>{{0, 0, 0}, {0, 0.1f, 0}, {0.1f, 0, 0}, {0, 0, 0.001f}, {0, 0.1f, 0.001f},
                                           {0.1f, 0, 0.001f}});
    panel.SetNormals(std::vector<Vector3>{{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    const std::vector<uint32_t> t = {0, 1, 2, 3, 5, 4};
    panel.SetTriangles(std::span<const uint32_t>(t));
    EXPECT_EQ(MeshLod::ClusterPositions(panel, 1.0f)->VertexCount(), 1);
    EXPECT_EQ(MeshLod::ClusterPositions(panel, 0.01f)->Triangles(0).size(), 6u);
}

TEST(MeshLod, DepthLevelsAreCachedApartFromTheCoarseOnesUntilTheMeshChanges) {
    auto sphere = Sphere(24, 48);
    Mesh* depth = sphere->DepthLevel(3);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(sphere->DepthLevel(3), depth);
    EXPECT_NE(sphere->CoarseLevel(3), depth);
    EXPECT_TRUE(depth->Normals().empty());
    EXPECT_EQ(sphere->DepthLevel(Mesh::CoarseLevels), nullptr);
    EXPECT_EQ(sphere->DepthLevel(-1), nullptr);
    // Each level's cell is its share of the bounds' radius.
    const float cell = MeshLod::DepthLevelCell[3] * sphere->GetBounds().extents.Magnitude();
    EXPECT_EQ(TriangleCount(*depth), TriangleCount(*MeshLod::ClusterPositions(*sphere, cell)));

    auto small = Grid(4);
    EXPECT_EQ(small->DepthLevel(3), nullptr);  // too few triangles
    sphere->SetVertices(small->Vertices());
    sphere->SetSubMeshCount(2);
    sphere->SetTriangles(std::span<const uint32_t>(small->Triangles(0)), 0);
    sphere->SetTriangles(std::span<const uint32_t>(small->Triangles(1)), 1);
    EXPECT_EQ(sphere->DepthLevel(3), nullptr);

    auto streamed = Sphere(24, 48);
    streamed->MarkDynamic();
    EXPECT_EQ(streamed->DepthLevel(3), nullptr);
}

// The sun's shadow map over 200 m in 2048 texels: 10.24 texels a metre. A caster 3 m or more from the
// camera casts from the coarsest depth-only copy whose cell covers no more than the coarse size in texels;
// nearer, where one texel spans many pixels, from the coarse copy a camera would draw there.
TEST_F(MeshLodDraws, ShadowCastersAwayFromTheCameraCastFromTheirDepthCopy) {
    SceneObject* sunObject = scene->CreateObject("Sun");
    sunObject->SetRotation(Quaternion::Euler(60.0f, 20.0f, 0.0f));
    auto* sun = sunObject->AddComponent<Light>();
    sun->SetType(LightType::Directional);
    sun->SetShadows(LightShadows::Hard);
    Quality::SetShadowDistance(200.0f);
    Quality::SetShadowResolution(2048);
    auto sphere = Sphere(48, 96);
    SceneObject* object = scene->CreateObject("Sphere");
    object->AddComponent<MeshFilter>(sphere.get());
    object->AddComponent<MeshRenderer>()->SetSharedMaterial(Primitive::DefaultMaterial());
    // Radius 1.73 m: depth level 1 (0.216 m, 2.2 texels) is too coarse, level 0 (0.108 m) is not; of the
    // camera's levels, 2 (0.108 m) is the coarsest within 1.5 texels.
    const int64_t whole = static_cast<int64_t>(TriangleCount(*sphere));
    ASSERT_NE(sphere->DepthLevel(0), nullptr);
    const int64_t depth = static_cast<int64_t>(TriangleCount(*sphere->DepthLevel(0)));
    Mesh* camerasCopy = sphere->CoarseLevel(2);
    const int64_t coarse = camerasCopy ? static_cast<int64_t>(TriangleCount(*camerasCopy)) : whole;
    ASSERT_LT(depth, coarse);
    struct Case {
        float coarsePixels, z;
        int64_t triangles;
    };
    const Case cases[] = {{1.5f, 20.0f, depth}, {1.5f, 5.5f, depth}, {1.5f, 3.5f, coarse}, {0.0f, 20.0f, whole}};
    for (const Case& c : cases) {
        Quality::SetCoarsePixels(c.coarsePixels);
        object->SetPosition({0, 0, c.z});  // its nearest point 1 m less away
        scene->Step(1.0f / 60.0f);
        EXPECT_EQ(RenderPipeline::LastFrame().shadowCasters, 1) << c.z;
        EXPECT_EQ(RenderPipeline::LastFrame().shadowTriangles, c.triangles) << c.coarsePixels << " px at " << c.z;
    }

    // The flat grid (radius 0.707 m) merges alike either way: its depth level within 1.5 texels (level 1,
    // 0.088 m) keeps more than the camera's (level 3, 0.118 m), so it casts from the camera's.
    auto grid = Grid(32);
    object->GetComponent<MeshFilter>()->SetSharedMesh(grid.get());
    ASSERT_NE(grid->DepthLevel(1), nullptr);
    ASSERT_NE(grid->CoarseLevel(3), nullptr);
    ASSERT_GT(TriangleCount(*grid->DepthLevel(1)), TriangleCount(*grid->CoarseLevel(3)));
    Quality::SetCoarsePixels(1.5f);
    object->SetPosition({0, 0, 20.0f});
    scene->Step(1.0f / 60.0f);
    EXPECT_EQ(RenderPipeline::LastFrame().shadowTriangles,
              static_cast<int64_t>(TriangleCount(*grid->CoarseLevel(3))));
}

TEST(MeshLod, CoarseLevelsAreCachedUntilTheMeshChanges) {
    auto grid = Grid(32);
    // The two finest cells are narrower than the grid's quads: those copies would merge nothing.
    EXPECT_EQ(grid->CoarseLevel(0), nullptr);
    EXPECT_EQ(grid->CoarseLevel(1), nullptr);
    Mesh* fine = grid->CoarseLevel(2);
    Mesh* rough = grid->CoarseLevel(3);
    ASSERT_NE(fine, nullptr);
    ASSERT_NE(rough, nullptr);
    EXPECT_EQ(grid->CoarseLevel(2), fine);
    EXPECT_LT(TriangleCount(*rough), TriangleCount(*fine));
    EXPECT_LT(TriangleCount(*fine), 2048u * 7 / 10);
    EXPECT_EQ(grid->CoarseLevel(Mesh::CoarseLevels), nullptr);
    EXPECT_EQ(grid->CoarseLevel(-1), nullptr);

    // A changed mesh gets new copies of what it is now.
    auto small = Grid(4);  // 32 triangles: too few to have coarse copies
    EXPECT_EQ(small->CoarseLevel(2), nullptr);
    grid->SetVertices(small->Vertices());
    grid->SetSubMeshCount(1);
    grid->SetTriangles(std::span<const uint32_t>(small->Triangles(0)));
    EXPECT_EQ(grid->CoarseLevel(2), nullptr);

    auto streamed = Grid(32);
    streamed->MarkDynamic();
    EXPECT_EQ(streamed->CoarseLevel(2), nullptr);
}

// 60 degrees over 900 pixels: 779.4 pixels a metre at 1 m. The 1 m grid's bounding sphere has a radius of
// 0.707 m, so the finer copy's cell (level 2, 0.0442 m) covers 1.5 pixels at 23 m, the rougher one's (level 3,
// 0.118 m) at 61.2 m, level 4's at 122.5 m and level 5's at 183.7 m. In order, each frame after the last: a
// level coarser than the one drawn takes over only a ninth farther on (where its cell covers 1.35 pixels),
// and gives way again within its own distance.
TEST_F(MeshLodDraws, CamerasDrawTheCoarsestCopyWhoseCellCoversNoMoreThanTheCoarseSize) {
    auto grid = Grid(32);
    SceneObject* object = scene->CreateObject("Grid");
    object->AddComponent<MeshFilter>(grid.get());
    object->AddComponent<MeshRenderer>()->SetSharedMaterial(Primitive::DefaultMaterial());
    object->SetRotation(Quaternion::Euler(-90.0f, 0.0f, 0.0f));  // facing the camera
    const int64_t whole = 2048, fine = static_cast<int64_t>(TriangleCount(*grid->CoarseLevel(2))),
                  rough = static_cast<int64_t>(TriangleCount(*grid->CoarseLevel(3))),
                  third = static_cast<int64_t>(TriangleCount(*grid->CoarseLevel(4))),
                  half = static_cast<int64_t>(TriangleCount(*grid->CoarseLevel(5)));
    ASSERT_LT(half, third);
    ASSERT_LT(third, rough);
    struct Case {
        float coarsePixels, z;
        int64_t triangles;
    };
    const Case cases[] = {
        {1.5f, 10.0f, whole},  {1.5f, 24.0f, whole},  {1.5f, 26.0f, fine},   {1.5f, 60.0f, fine},
        {1.5f, 66.0f, fine},   {1.5f, 69.0f, rough},  {1.5f, 62.0f, rough},  {1.5f, 130.0f, rough},
        {1.5f, 138.0f, third}, {1.5f, 188.0f, third}, {1.5f, 206.0f, half},  {1.5f, 58.0f, fine},
        {1.5f, 22.0f, whole},  {3.0f, 31.0f, fine},   {3.0f, 40.0f, rough},  {0.0f, 500.0f, whole},
    };
    for (const Case& c : cases) {
        Quality::SetCoarsePixels(c.coarsePixels);
        object->SetPosition({0, 0, c.z});
        scene->Step(1.0f / 60.0f);
        EXPECT_EQ(RenderPipeline::LastFrame().triangles, c.triangles) << c.coarsePixels << " px at " << c.z << " m";
    }
}

// Scenery spread over a wide cell: 10 x 10 patches of 4 m (8 x 8 quads each) over 192 m. The bounds' radius
// (about 136 m) makes the finest cell about 2.1 m, which covers 1.5 pixels at about 1100 m: a spread seen
// from farther (past the ninth more a coarser copy waits for) draws that copy, not its whole mesh.
TEST_F(MeshLodDraws, AWideSpreadOfSmallThingsDrawsItsFinestCopyFarAway) {
    auto spread = std::make_unique<Mesh>("spread");
    std::vector<Vector3> v, normals;
    std::vector<uint32_t> t;
    for (int px = 0; px < 10; ++px)
        for (int pz = 0; pz < 10; ++pz) {
            const Vector3 corner(px * 20.9f - 96.0f, 0.0f, pz * 20.9f - 96.0f);
            const auto first = static_cast<uint32_t>(v.size());
            for (int z = 0; z <= 8; ++z)
                for (int x = 0; x <= 8; ++x) {
                    v.push_back(corner + Vector3(x * 0.5f, 0.0f, z * 0.5f));
                    normals.push_back(Vector3::Up());
                }
            for (int z = 0; z < 8; ++z)
                for (int x = 0; x < 8; ++x) {
                    const uint32_t a = first + z * 9 + x, b = a + 1, c = a + 9, d = c + 1;
                    t.insert(t.end(), {a, c, b, b, c, d});
                }
        }
    spread->SetVertices(v);
    spread->SetNormals(normals);
    spread->SetTriangles(std::span<const uint32_t>(t));
    const int64_t whole = static_cast<int64_t>(TriangleCount(*spread));
    ASSERT_EQ(whole, 12800);
    const float radius = spread->GetBounds().extents.Magnitude();
    const float finest = MeshLod::LevelCell[0] * radius;
    EXPECT_NEAR(finest, 2.12f, 0.01f);
    Mesh* copy = spread->CoarseLevel(0);
    ASSERT_NE(copy, nullptr);
    const int64_t coarse = static_cast<int64_t>(TriangleCount(*copy));
    EXPECT_GT(coarse, 0);
    EXPECT_LT(coarse * 4, whole);

    SceneObject* object = scene->CreateObject("Spread");
    object->AddComponent<MeshFilter>(spread.get());
    object->AddComponent<MeshRenderer>()->SetSharedMaterial(Primitive::DefaultMaterial());
    Quality::SetCoarsePixels(1.5f);
    const float switchAt = finest * 779.4f / 1.5f;
    for (const auto& [z, triangles] :
         {std::pair{switchAt - 20.0f, whole}, std::pair{switchAt * 1.15f, coarse}}) {
        object->SetPosition({0, 0, z});
        scene->Step(1.0f / 60.0f);
        EXPECT_EQ(RenderPipeline::LastFrame().triangles, triangles) << "at " << z << " m";
    }
}
