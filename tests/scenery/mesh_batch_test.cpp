// The mesh builder's primitives, baking and sector split, and the colour and material helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "scenery/art.h"
#include "scenery/mesh_batch.h"

namespace KagiroRacing {
namespace {

using engine::Quaternion;
using engine::Vector2;
using engine::Vector3;

// Exercises the mesh builder by reading its vertex, index, uv and normal containers directly, then
// by baking batches into a scene and inspecting the objects and meshes that result. Recorded hooks
// the solid callback, so the box, beam and sphere tests see both what was reported and when.
// Squares supplies batches of an exact size for the tests that sit on a vertex threshold. The
// baking tests delete the meshes by hand, and only after the last read through the mesh pointer.
// The closing tests cover colour parsing and material creation and need no batch.
struct Report {
    Vector3 centre, size;
    Quaternion rotation;
    int verticesBefore = 0;
};

// A batch whose solid callback records every report and the vertex count at that moment.
struct Recorded {
    MeshBatch batch;
    std::vector<Report> reports;
    Recorded() {
        // The lambda captures this, so a copied Recorded would still write into the original's
        // reports; keep each one a plain local. The vertex count is read inside the callback,
        // which is what lets a test tell a report made before the vertices from one made after
        // them.
        batch.Solid = [this](Vector3 c, Vector3 s, Quaternion r) { reports.push_back({c, s, r, batch.VertexCount()}); };
    }
};

// The tolerance applies to each axis separately, not to the distance between the points.
void ExpectNear(Vector3 a, Vector3 b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(MeshBatch, QuadAppendsFourVerticesSixIndicesAndDefaultUvs) {
    MeshBatch b;
    b.Quad(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0));
    b.Quad(Vector3(0, 0, 1), Vector3(1, 0, 1), Vector3(1, 1, 1), Vector3(0, 1, 1), Vector2(5, 6), Vector2(7, 8),
           Vector2(9, 10), Vector2(11, 12));
    ASSERT_EQ(b.VertexCount(), 8);
    ASSERT_EQ(b.uv.size(), 8u);
    // Both quads use the pattern 0,1,2 and 0,2,3 from their first corner; the second is offset by
    // the four vertices already present, giving 4,5,6 and 4,6,7.
    EXPECT_EQ(b.t, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(b.uv[2], Vector2(1, 1));
    EXPECT_EQ(b.uv[3], Vector2(0, 1));
    EXPECT_EQ(b.uv[7], Vector2(11, 12));
}

TEST(MeshBatch, BoxReportsOnceBeforeItsVerticesAndFacesOutward) {
    Recorded r;
    const Quaternion rot = Quaternion::Euler(10, 35, 0);
    const Vector3 centre(3, 1, -2), size(2, 0.5f, 4);
    r.batch.Box(centre, size, rot);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].verticesBefore, 0);
    ExpectNear(r.reports[0].size, size);
    ExpectNear(r.reports[0].centre, centre);
    // Six faces with four vertices each: corners are not shared between faces, so each face can
    // keep its own flat normal. Two triangles per face give the 36 indices.
    EXPECT_EQ(r.batch.VertexCount(), 24);
    EXPECT_EQ(r.batch.t.size(), 36u);
    // c0 is the (-,-,-) corner and the first quad is the -z face.
    ExpectNear(r.batch.v[0], centre + rot * Vector3(-1, -0.25f, -2));
    // Every triangle's clockwise normal points away from the centre.
    for (size_t k = 0; k < r.batch.t.size(); k += 3) {
        Vector3 a = r.batch.v[r.batch.t[k]], b = r.batch.v[r.batch.t[k + 1]], c = r.batch.v[r.batch.t[k + 2]];
        // The box is convex, so a face points outward exactly when its normal has a positive dot
        // product with the line from the box centre to the triangle's centroid.
        Vector3 normal = Vector3::Cross(b - a, c - a);
        EXPECT_GT(Vector3::Dot(normal, (a + b + c) / 3.0f - centre), 0.0f) << "triangle " << k / 3;
    }
}

TEST(MeshBatch, BeamIsABoxAlongItsEnds) {
    Recorded r;
    r.batch.Beam(Vector3(0, 1, 0), Vector3(0, 1, 10), 0.3f, 0.1f);
    ASSERT_EQ(r.reports.size(), 1u);
    // The centre is the midpoint of the two ends, and the 10 m between them becomes the z size,
    // after width and height.
    ExpectNear(r.reports[0].centre, Vector3(0, 1, 5));
    ExpectNear(r.reports[0].size, Vector3(0.3f, 0.1f, 10));
    ExpectNear(r.reports[0].rotation * Vector3::Forward(), Vector3(0, 0, 1));
    EXPECT_EQ(r.batch.VertexCount(), 24);
}

TEST(MeshBatch, SphereReportsItsEnclosingBoxAndRecordsTrueNormals) {
    // The quads at the poles keep only the triangle that has an area (a one-ring ellipsoid has none).
    struct Case {
        int slices, rings, quads, triangles;
    };
    // A pole ring loses one triangle per slice. 8x6 has 48 quads, so 96 triangles less 8 at each
    // pole leaves 80; 3x1 touches both poles with its only ring and loses all 6. With zero slices
    // or rings no geometry is made, yet the solid is still reported once.
    for (const Case& c : {Case{8, 6, 48, 80}, Case{3, 1, 3, 0}, Case{12, 2, 24, 24}, Case{8, 0, 0, 0},
                          Case{0, 4, 0, 0}}) {
        Recorded r;
        r.batch.Sphere(Vector3(1, 2, 3), Vector3(2, 1, 0.5f), c.slices, c.rings);
        ASSERT_EQ(r.reports.size(), 1u);
        // The arguments are radii, the report holds full sizes: (2, 1, 0.5) becomes (4, 2, 1).
        ExpectNear(r.reports[0].size, Vector3(4, 2, 1));
        EXPECT_EQ(r.reports[0].rotation, Quaternion::Identity());
        EXPECT_EQ(r.batch.VertexCount(), 4 * c.quads) << c.slices << "x" << c.rings;
        EXPECT_EQ(static_cast<int>(r.batch.smoothNormals.size()), 4 * c.quads);
        ASSERT_EQ(static_cast<int>(r.batch.t.size()), 3 * c.triangles) << c.slices << "x" << c.rings;
        for (size_t k = 0; k + 2 < r.batch.t.size(); k += 3) {
            const Vector3 a = r.batch.v[r.batch.t[k]], b = r.batch.v[r.batch.t[k + 1]], d = r.batch.v[r.batch.t[k + 2]];
            EXPECT_GT(Vector3::Cross(b - a, d - a).Magnitude(), 1e-4f) << "triangle " << k / 3;
            // Each quad owns four consecutive vertices, so dividing an index by 4 gives its quad
            // number.
            EXPECT_EQ(r.batch.t[k] / 4, r.batch.t[k + 1] / 4);  // within its own quad
            EXPECT_EQ(r.batch.t[k] / 4, r.batch.t[k + 2] / 4);
        }
    }
    MeshBatch b;
    b.Sphere(Vector3::Zero(), Vector3(2, 1, 1), 8, 4);
    // The first quad starts at the top pole; its equator-side corners have the ellipsoid's normal.
    ExpectNear(b.v[0], Vector3(0, 1, 0));
    ExpectNear(b.smoothNormals.at(0), Vector3(0, 1, 0));
    // With four rings the first one below the pole lies at 180/4 = 45 degrees. An ellipsoid's
    // normal is the unit-sphere direction divided by the radii, so (0.707, 0.707) becomes (0.354,
    // 0.707) before normalising, steeper than the direction itself.
    Vector3 u(std::sin(3.14159265f / 4), std::cos(3.14159265f / 4), 0);
    ExpectNear(b.smoothNormals.at(3), Vector3(u.x / 2, u.y, 0).Normalized());
}

TEST(MeshBatch, BakeKeepsFlatNormalsOrTheRecordedSmoothOnes) {
    engine::Scene scene;
    engine::SceneObject* root = scene.CreateObject("root");
    // The parent is moved off the origin so that the zero local position checked below cannot be
    // confused with a zero world position.
    root->SetPosition(Vector3(50, 0, 0));
    MeshBatch flat;
    flat.Box(Vector3::Zero(), Vector3(1, 1, 1), Quaternion::Identity());
    engine::Material material(nullptr);
    engine::SceneObject* o = flat.Bake("flat", &material, *root);
    EXPECT_EQ(o->Name(), "flat");
    EXPECT_EQ(o->Parent(), root);
    EXPECT_EQ(o->LocalPosition(), Vector3::Zero());
    EXPECT_TRUE(o->IsStatic());
    engine::Mesh* mesh = o->GetComponent<engine::MeshFilter>()->SharedMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Name(), "flat");
    EXPECT_EQ(o->GetComponent<engine::MeshRenderer>()->SharedMaterial(), &material);
    ASSERT_EQ(mesh->Normals().size(), 24u);
    ExpectNear(mesh->Normals()[0], Vector3(0, 0, -1));  // the -z face
    // Index 16 is the first vertex of the fifth quad, so this also fixes the order in which the
    // box adds its faces.
    ExpectNear(mesh->Normals()[16], Vector3(0, 1, 0));  // the top
    EXPECT_EQ(mesh->Tangents().size(), 24u);
    delete mesh;

    MeshBatch round;
    round.Sphere(Vector3::Zero(), Vector3(1, 2, 1), 6, 4);
    mesh = round.Bake("round", &material, *root)->GetComponent<engine::MeshFilter>()->SharedMesh();
    // The recorded normals are keyed by vertex index, so they fit the mesh only while the bake
    // keeps the vertex order.
    for (const auto& [index, normal] : round.smoothNormals) ExpectNear(mesh->Normals()[index], normal);
    delete mesh;
}

// A batch of count quads, each a unit square centred at the given x.
MeshBatch Squares(int count, float x) {
    // The quads lie on top of one another, so whatever the count, the whole batch falls into one
    // ground cell.
    MeshBatch b;
    for (int i = 0; i < count; ++i)
        b.Quad(Vector3(x - 0.5f, 0, 10), Vector3(x - 0.5f, 0, 11), Vector3(x + 0.5f, 0, 11), Vector3(x + 0.5f, 0, 10));
    return b;
}

TEST(MeshBatch, SpatialBakeSplitsFromTwelveThousandVertices) {
    engine::Scene scene;
    engine::SceneObject* root = scene.CreateObject("root");
    engine::Material material(nullptr);
    // Returns the names of the baked children and clears the root, so each call sees only the
    // bakes since the previous one.
    auto names = [&] {
        std::vector<std::string> list;
        // Iterates over a copy, because destroying a child changes the root's own list. The mesh
        // goes first, as it is reached through the child.
        const std::vector<engine::SceneObject*> children = root->Children();
        for (engine::SceneObject* child : children) {
            list.push_back(child->Name());
            delete child->GetComponent<engine::MeshFilter>()->SharedMesh();
            scene.DestroyImmediate(child);
        }
        return list;
    };
    // Below the threshold (the last multiple of four under it) the batch stays whole.
    Squares(2999, -0.5f).BakeSpatial("grass", &material, *root, 192);
    EXPECT_EQ(names(), std::vector<std::string>{"grass"});

    MeshBatch big = Squares(2999, -0.5f);
    // This quad brings 11996 vertices to exactly 12000, the first size that splits, and lies in
    // cell 2,-1, away from the others.
    big.Quad(Vector3(400, 0, -1), Vector3(400, 0, 0), Vector3(401, 0, 0), Vector3(401, 0, -1));
    ASSERT_EQ(big.VertexCount(), 12000);
    big.Sphere(Vector3(-300, 0, 500), Vector3(1, 1, 1), 4, 2);
    const auto sectors = big.Sectors(192);
    ASSERT_EQ(sectors.size(), 3u);
    // Sectors come in the order their first quad was added, not sorted by cell: the squares, the
    // lone quad, then the sphere.
    EXPECT_EQ(sectors[0].batch.VertexCount(), 11996);
    EXPECT_EQ(sectors[1].batch.t, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(sectors[2].batch.smoothNormals.size(), 32u);
    // The sphere's pole quads keep their one triangle each in the cell: eight triangles on its 32 vertices.
    ASSERT_EQ(sectors[2].batch.t.size(), 24u);
    // Indices are rebased to the sector's own vertices. The sphere starts at vertex 12000 of the
    // big batch, so that offset is taken off.
    for (size_t k = 0; k < 24; ++k) EXPECT_EQ(sectors[2].batch.t[k], big.t[big.t.size() - 24 + k] - 12000) << k;
    for (const auto& [index, normal] : sectors[2].batch.smoothNormals)
        ExpectNear(normal, big.smoothNormals.at(12000 + index));
    // The two small cells are pooled into ever wider ones; still small in the widest, they are baked there.
    big.BakeSpatial("grass", &material, *root, 192);
    // Doubling 192 m four times gives 3072 m. The lone quad and the sphere lie on opposite sides
    // of both axes, so no cell width joins them. The size suffix keeps the pooled -1,0 apart from
    // the big cell of the same number.
    EXPECT_EQ(names(), (std::vector<std::string>{"grass sector -1,0", "grass sector 0,-1 (3072 m)",
                                                 "grass sector -1,0 (3072 m)"}));

    // Four small neighbours (250 quads each) make one pooled cell twice as wide; a big cell stays alone.
    MeshBatch spread = Squares(2000, -0.5f);
    for (const Vector3 at :
         {Vector3(100, 0, 100), Vector3(300, 0, 100), Vector3(100, 0, 300), Vector3(300, 0, 300)})
        for (int i = 0; i < 250; ++i)
            spread.Quad(at, at + Vector3(0, 0, 1), at + Vector3(1, 0, 1), at + Vector3(1, 0, 0));
    // 8000 vertices plus four groups of 1000 reach the threshold exactly. Positions 100 and 300
    // fall in cells 0 and 1 at 192 m but both in cell 0 at 384 m.
    ASSERT_EQ(spread.Sectors(192).size(), 5u);
    spread.BakeSpatial("leaf", &material, *root, 192);
    EXPECT_EQ(names(), (std::vector<std::string>{"leaf sector -1,0", "leaf sector 0,0 (384 m)"}));
}

// A big batch is baked with its quads in order of 48 m ground cells (192 m / 4), each cell a cluster whose
// bounds hold its vertices; a small one has no clusters.
TEST(MeshBatch, BigBakesAreClusteredByGroundCell) {
    engine::Scene scene;
    engine::SceneObject* root = scene.CreateObject("root");
    engine::Material material(nullptr);
    MeshBatch mixed;
    // Exactly the smallest batch that is clustered. The count must be even for the two cells to
    // receive half each, as checked below.
    const int quads = MeshBatch::ClusterMinVertices / 4;
    for (int i = 0; i < quads; ++i) {
        // With 48 m cells, 10 falls in cell 0 and 100 in cell 2, while both share one 192 m
        // sector. Alternating them means the bake has to reorder the quads to make each cluster
        // contiguous.
        const float x = i % 2 == 0 ? 10.0f : 100.0f;  // alternating between two cells
        mixed.Quad(Vector3(x, 0, 10), Vector3(x, 0, 11), Vector3(x + 1, 0, 11), Vector3(x + 1, 0, 10));
    }
    mixed.BakeSpatial("road", &material, *root, 192);
    ASSERT_EQ(root->Children().size(), 1u);
    engine::Mesh* mesh = root->Children()[0]->GetComponent<engine::MeshFilter>()->SharedMesh();
    const auto& clusters = mesh->Clusters();
    ASSERT_EQ(clusters.size(), 2u);
    EXPECT_EQ(clusters[0].first, 0u);
    // Cluster ranges count indices, not quads or vertices: six for each quad.
    EXPECT_EQ(clusters[0].count, static_cast<size_t>(quads / 2 * 6));
    EXPECT_EQ(clusters[1].first, clusters[0].count);
    EXPECT_EQ(clusters[1].first + clusters[1].count, mesh->Triangles().size());
    for (const auto& c : clusters)
        for (size_t i = c.first; i < c.first + c.count; ++i) {
            const Vector3 p = mesh->Vertices()[mesh->Triangles()[i]];
            ASSERT_TRUE(c.bounds.Contains(p)) << p.x;
        }
    EXPECT_NEAR(clusters[0].bounds.center.x, 10.5f, 1e-4f);
    EXPECT_NEAR(clusters[1].bounds.center.x, 100.5f, 1e-4f);
    // Reordering must move the normals together with the vertices.
    for (const Vector3& n : mesh->Normals()) ExpectNear(n, Vector3(0, 1, 0));
    delete mesh;
    // Clears the root so that the next bake is again its first child.
    scene.DestroyImmediate(root->Children()[0]);

    Squares(quads - 1, 0.0f).BakeSpatial("road", &material, *root, 192);
    mesh = root->Children()[0]->GetComponent<engine::MeshFilter>()->SharedMesh();
    EXPECT_TRUE(mesh->Clusters().empty());
    delete mesh;
}

TEST(Art, HexColours) {
    struct Case {
        const char* text;
        engine::Color colour;
    };
    // Hex pairs are scaled by 255: 15 is 21, so red is 21/255. Text that is no colour yields zero
    // alpha, whereas a parsed colour here has alpha 1.
    const Case cases[] = {{"#151719", engine::Color(21 / 255.0f, 23 / 255.0f, 25 / 255.0f, 1)},
                          {"#E1E1D4", engine::Color(225 / 255.0f, 225 / 255.0f, 212 / 255.0f, 1)},
                          {"tarmac", engine::Color(0, 0, 0, 0)},
                          {"", engine::Color(0, 0, 0, 0)}};
    for (const Case& c : cases) {
        engine::Color got = Art::Hex(c.text);
        EXPECT_NEAR(got.r, c.colour.r, 1e-4f) << c.text;
        EXPECT_NEAR(got.g, c.colour.g, 1e-4f) << c.text;
        EXPECT_NEAR(got.b, c.colour.b, 1e-4f) << c.text;
        EXPECT_NEAR(got.a, c.colour.a, 1e-4f) << c.text;
    }
}

TEST(Art, MaterialIsANamedCopyOfTheBase) {
    engine::Material* m = Art::Material("Kerb red", Art::Hex("#B92C24"), 0.05f, 0.22f);
    EXPECT_EQ(m->Name(), "Kerb red");
    EXPECT_EQ(m->GetShader(), Art::Resource("BasePBR")->GetShader());
    // A separate instance, so setting its values leaves the shared base alone; the caller deletes
    // it.
    EXPECT_NE(m, Art::Resource("BasePBR"));
    EXPECT_FLOAT_EQ(m->GetFloat("_Metallic"), 0.05f);
    EXPECT_FLOAT_EQ(m->GetFloat("_Glossiness"), 0.22f);
    EXPECT_NEAR(m->GetMainColor().r, 185 / 255.0f, 1e-4f);
    EXPECT_EQ(m->MainTexture(), nullptr);
    delete m;
    EXPECT_EQ(Art::Resource("NoSuchMaterial"), nullptr);
}

}  // namespace
}  // namespace KagiroRacing
