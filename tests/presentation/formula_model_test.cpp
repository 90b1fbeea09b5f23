// Car models built from a small car mesh asset: parts, materials, wheel placement, labels, drums,
// the shared mesh cache and the cockpit layers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/assets/assets.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/text_mesh.h"
#include "presentation/formula_model.h"
#include "scenery/car_mesh_asset.h"
#include "scenery/realism_look.h"

namespace KagiroRacing {
namespace {

using engine::Color;
using engine::SceneObject;
using engine::Vector3;

// Builds a one-triangle record with eight floats per vertex: the position, then five values that
// are the same for every vertex.
CarMeshRecord Triangle(std::string name, Vector3 a, Vector3 b, Vector3 c) {
    CarMeshRecord m{std::move(name), {}, {0, 1, 2}};
    for (Vector3 p : {a, b, c}) m.vertices.insert(m.vertices.end(), {p.x, p.y, p.z, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f});
    return m;
}

// Lies straight below the front left hub: same x and z, 0.368 lower. It is the first vertex of the
// WheelFL mesh, which the wheel test relies on.
const Vector3 TyrePoint(-0.95f, 0.0f, 1.48f);

// Each name exercises a naming or material rule: no separator, two separators, the same material
// word in different case, a wheel, and parts for the cockpit layer. WheelFL is the only wheel, so
// the drum test can check that absent wheels stay absent.
std::vector<std::uint8_t> FixtureBytes() {
    const std::vector<CarMeshRecord> meshes = {
        Triangle("Chassis", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}),
        Triangle("WheelFL::Rubber", TyrePoint, {-0.95f, 0.736f, 1.48f}, {-0.95f, 0.368f, 1.85f}),
        Triangle("A::B::C", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}),
        Triangle("Body::Papaya", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}),
        Triangle("Body::Accent", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}),
        Triangle("Body::papaya", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}),
        Triangle("Body::Rubber", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}),
        Triangle("Mirrors::Carbon", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}),
        Triangle("HaloPillar::Carbon", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}),
    };
    return CarMeshAsset::Write(meshes);
}

// Both car mesh asset names resolve to the fixture in a folder of its own.
class FormulaModelTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests. The process id in the folder name keeps test processes
    // running at the same time from writing over each other's fixture.
    static void SetUpTestSuite() {
        const auto root = std::filesystem::temp_directory_path() / ("kagiro-formula-model-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        const auto bytes = FixtureBytes();
        for (const char* name : {"formula_mesh.bin", "formula_mesh_preview.bin"}) {
            std::ofstream out(root / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        engine::Assets::SetRoots({root});
    }
    // Empties the roots so that later suites in this process do not find the fixture.
    static void TearDownTestSuite() { engine::Assets::SetRoots({}); }

    SceneObject* Make(const std::string& team = "McLaren") {
        return FormulaModel::Create(team, livery, accent, *scene.CreateObject("race"));
    }

    // GoogleTest constructs a new fixture object for each test, so the scene starts fresh, while
    // the mesh cache is static and carries over from test to test.
    engine::Scene scene;
    const Color livery{1.0f, 0.5f, 0.0f, 1.0f};
    const Color accent{0.2f, 0.7f, 0.9f, 1.0f};
};

// Returns null for an unknown path, but a path that exists must name an object with a
// MeshRenderer, because the component is used without a check.
const engine::Material* MaterialOf(const SceneObject& root, const std::string& path) {
    const SceneObject* object = root.FindChild(path);
    if (object == nullptr) return nullptr;
    return object->GetComponent<engine::MeshRenderer>()->SharedMaterial();
}

TEST_F(FormulaModelTest, NamesSplitIntoPartsAndMaterials) {
    SceneObject* root = Make();
    EXPECT_EQ(root->Name(), "McLaren • Formula car");
    for (const char* path : {"Body/Chassis", "WheelFL/Rubber", "A/C", "Body/Papaya", "Mirrors/Carbon", "HaloPillar/Carbon"})
        EXPECT_NE(root->FindChild(path), nullptr) << path;
    // With two separators the first and last pieces count, so A::B::C becomes A/C and the middle
    // piece names no object.
    EXPECT_EQ(root->FindChild("A/B"), nullptr);
    // Each part once, however many meshes it holds.
    int bodies = 0;
    // Each comparison adds 0 or 1. Five fixture meshes go under Body, so a part created per mesh
    // would give 5 here.
    for (const SceneObject* child : root->Children()) bodies += child->Name() == "Body";
    EXPECT_EQ(bodies, 1);
}

TEST_F(FormulaModelTest, MaterialsFollowTheTableExactly) {
    // The table as built; the detailed look finishes these materials afterwards.
    struct BaselineLook {
        // The member initialiser stores the old flag before the constructor body clears it. The
        // destructor puts it back even when an ASSERT leaves the test early.
        bool saved = RealismLook::Enabled;
        BaselineLook() { RealismLook::Enabled = false; }
        ~BaselineLook() { RealismLook::Enabled = saved; }
    } baseline;
    SceneObject* root = Make();
    struct Row {
        const char* path;
        Color color;
        float metallic, smoothness;
    };
    // Material names are case-sensitive: Papaya takes the livery colour, while papaya gets the
    // same white default as Chassis.
    const Row rows[] = {
        {"Body/Papaya", livery, 0.4f, 0.67f},
        {"Body/Accent", accent, 0.3f, 0.4f},
        {"Body/papaya", Color::White(), 0.15f, 0.4f},
        {"Body/Chassis", Color::White(), 0.15f, 0.4f},
        {"Body/Rubber", Color(21 / 255.0f, 23 / 255.0f, 25 / 255.0f, 1.0f), 0.15f, 0.12f},
        {"Mirrors/Carbon", Color(0.65f, 0.65f, 0.65f, 1.0f), 0.35f, 0.45f},
    };
    for (const Row& row : rows) {
        const engine::Material* m = MaterialOf(*root, row.path);
        ASSERT_NE(m, nullptr) << row.path;
        const Color c = m->GetMainColor();
        EXPECT_NEAR(c.r, row.color.r, 1e-3f) << row.path;
        EXPECT_NEAR(c.g, row.color.g, 1e-3f) << row.path;
        EXPECT_NEAR(c.b, row.color.b, 1e-3f) << row.path;
        EXPECT_FLOAT_EQ(m->GetFloat("_Metallic"), row.metallic) << row.path;
        EXPECT_FLOAT_EQ(m->GetFloat("_Glossiness"), row.smoothness) << row.path;
    }
    // Every model gets materials of its own.
    SceneObject* other = Make();
    // A shared material would let a colour change on one car show on the other.
    EXPECT_NE(MaterialOf(*root, "Body/Papaya"), MaterialOf(*other, "Body/Papaya"));
}

TEST_F(FormulaModelTest, WheelPartsStandAtTheirHubsWithMeshesAboutThem) {
    SceneObject* root = Make();
    // Moving the root shows that the wheel's local position stays relative to the car.
    root->SetPosition(Vector3(10.0f, 2.0f, -4.0f));
    const SceneObject* wheel = FormulaModel::Child(*root, "WheelFL");
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->LocalPosition(), FormulaModel::WheelCenter(0));
    const engine::Mesh* mesh = wheel->FindChild("Rubber")->GetComponent<engine::MeshFilter>()->SharedMesh();
    // The mesh is stored relative to the hub: (-0.95, 0, 1.48) minus (-0.95, 0.368, 1.48) gives
    // (0, -0.368, 0). A wheel can therefore turn about its own origin.
    const Vector3 local = mesh->Vertices()[0];
    EXPECT_NEAR(local.x, TyrePoint.x + 0.95f, 1e-6f);
    EXPECT_NEAR(local.y, TyrePoint.y - 0.368f, 1e-6f);
    EXPECT_NEAR(local.z, TyrePoint.z - 1.48f, 1e-6f);
    // Adding the hub back and then the root's offset must give the asset's point moved with the
    // car: (9.05, 2, -2.52).
    const Vector3 drawn = wheel->TransformPoint(local);
    EXPECT_NEAR(drawn.x, TyrePoint.x + 10.0f, 1e-5f);
    EXPECT_NEAR(drawn.y, TyrePoint.y + 2.0f, 1e-5f);
    EXPECT_NEAR(drawn.z, TyrePoint.z - 4.0f, 1e-5f);
    // A part that is no wheel stays at the root's origin.
    EXPECT_EQ(FormulaModel::Child(*root, "A")->LocalPosition(), Vector3::Zero());
}

TEST_F(FormulaModelTest, HubTable) {
    // Even indices have negative x and odd ones positive x; the front pair, 0 and 1, comes before
    // the rear pair.
    const Vector3 hubs[] = {{-0.95f, 0.368f, 1.48f}, {0.95f, 0.368f, 1.48f}, {-0.95f, 0.368f, -1.42f}, {0.95f, 0.368f, -1.42f}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(FormulaModel::WheelCenter(i), hubs[i]) << i;
}

TEST_F(FormulaModelTest, LaterModelsShareTheFirstModelsMeshes) {
    SceneObject* first = Make();
    const auto cached = FormulaModel::meshes.size();
    const auto roots = engine::Assets::Roots();
    // With the roots on a missing folder the asset cannot be read again, so the second model has
    // to come from the cache that the first one filled or found filled.
    engine::Assets::SetRoots({std::filesystem::temp_directory_path() / "kagiro-no-such-folder"});
    SceneObject* second = Make("Haas");
    EXPECT_EQ(FormulaModel::meshes.size(), cached);
    // Comparing pointers proves that the meshes are shared; equal copies would fail.
    for (const char* path : {"Body/Chassis", "WheelFL/Rubber", "A/C"})
        EXPECT_EQ(first->FindChild(path)->GetComponent<engine::MeshFilter>()->SharedMesh(),
                  second->FindChild(path)->GetComponent<engine::MeshFilter>()->SharedMesh())
            << path;
    // The roots are static, so they must be restored for the tests that follow. The checks above
    // are EXPECTs, which do not return early and skip this.
    engine::Assets::SetRoots(roots);
}

TEST_F(FormulaModelTest, LabelsCarryTeamAndNumber) {
    struct Row {
        const char* team;
        const char* number;
    };
    // Team names match by exact case: "Red Bull" gets 1, while "red bull" falls to 63 like the
    // empty name. The wing shows the team text unchanged in either case.
    for (const Row row : {Row{"McLaren", "4"}, Row{"Ferrari", "16"}, Row{"Red Bull", "1"}, Row{"red bull", "63"},
                          Row{"Mercedes", "63"}, Row{"", "63"}}) {
        SceneObject* root = Make(row.team);
        const SceneObject* number = FormulaModel::Child(*root, "Driver number");
        const SceneObject* wing = FormulaModel::Child(*root, "Rear wing team");
        ASSERT_NE(number, nullptr);
        ASSERT_NE(wing, nullptr);
        EXPECT_EQ(number->GetComponent<engine::TextMesh>()->Text(), row.number) << row.team;
        EXPECT_EQ(wing->GetComponent<engine::TextMesh>()->Text(), row.team);
        EXPECT_EQ(number->LocalPosition(), Vector3(0.0f, 0.78f, 1.18f));
        EXPECT_EQ(wing->LocalPosition(), Vector3(0.0f, 1.25f, -2.61f));
    }
}

TEST_F(FormulaModelTest, EveryWheelPartGetsAClosedDrum) {
    SceneObject* root = Make();
    const SceneObject* drum = root->FindChild("WheelFL/Opaque wheel inner drum");
    ASSERT_NE(drum, nullptr);
    // No offset from the wheel part means that the drum is centred on the hub.
    EXPECT_EQ(drum->LocalPosition(), Vector3::Zero());
    const engine::Mesh* mesh = drum->GetComponent<engine::MeshFilter>()->SharedMesh();
    EXPECT_EQ(mesh->Name(), "Closed opaque wheel core");
    EXPECT_EQ(mesh->VertexCount(), 388);
    // Triangles() holds three indices per triangle, so 256 triangles make 768 entries.
    EXPECT_EQ(mesh->Triangles().size(), 3u * 256u);
    // Extents are half sizes, so they compare directly with the half width and the radius.
    EXPECT_NEAR(mesh->GetBounds().extents.x, SolidWheelCore::FrontHalfWidth, 1e-5f);
    EXPECT_NEAR(mesh->GetBounds().extents.y, SolidWheelCore::Radius, 1e-4f);
    EXPECT_NE(drum->GetComponent<WheelCoreResources>(), nullptr);
    // Wheel parts the asset lacks get none.
    EXPECT_EQ(FormulaModel::Child(*root, "WheelRR"), nullptr);
    // Every triangle of the drum faces away from its axis or out of its caps.
    const auto& v = mesh->Vertices();
    const auto& t = mesh->Triangles();
    // The drum is convex and centred on its origin, so an outward normal has a positive dot
    // product with the triangle's centre. Reversed winding gives a negative value, and a triangle
    // without area gives zero, which the strict comparison also rejects.
    for (std::size_t k = 0; k < t.size(); k += 3) {
        const Vector3 n = Vector3::Cross(v[t[k + 1]] - v[t[k]], v[t[k + 2]] - v[t[k]]);
        const Vector3 centre = (v[t[k]] + v[t[k + 1]] + v[t[k + 2]]) * (1.0f / 3.0f);
        EXPECT_GT(Vector3::Dot(n, centre), 0.0f) << "triangle " << k / 3;
    }
}

TEST_F(FormulaModelTest, CockpitLayerCoversTheNamedPartsAndTheirChildren) {
    SceneObject* root = Make();
    FormulaModel::SetCockpitLayer(*root, 1);
    // Children are listed beside their parents because each object reports its own layer. The
    // driver number is a label rather than a mesh part, yet it moves to layer 9 too, while the
    // rear wing label stays on 0.
    for (const char* path : {"Mirrors", "Mirrors/Carbon", "HaloPillar", "HaloPillar/Carbon", "Driver number"})
        EXPECT_EQ(root->FindChild(path)->Layer(), 9) << path;
    for (const char* path : {"Body", "Body/Chassis", "WheelFL", "Rear wing team"})
        EXPECT_EQ(root->FindChild(path)->Layer(), 0) << path;
}

TEST_F(FormulaModelTest, AFaultyAssetLeavesTheCacheAsItWas) {
    auto bytes = FixtureBytes();
    // Losing the last five bytes cuts the asset off near its end, after most of its records, which
    // is where a loader filling the cache as it reads would already have changed it.
    bytes.resize(bytes.size() - 5);
    // Names are paired with mesh addresses, so replacing a cached mesh by an identical new one
    // would also count as a change.
    std::vector<std::pair<std::string, const engine::Mesh*>> before;
    for (const auto& [name, mesh] : FormulaModel::meshes) before.emplace_back(name, mesh.get());
    EXPECT_FALSE(FormulaModel::Load(bytes).empty());
    std::vector<std::pair<std::string, const engine::Mesh*>> after;
    for (const auto& [name, mesh] : FormulaModel::meshes) after.emplace_back(name, mesh.get());
    EXPECT_EQ(after, before);
}

// Seeded cuts and byte changes of the fixture against an empty cache: a refused asset leaves it empty (a
// half-read asset never becomes the cache), a whole one fills it with every mesh.
TEST_F(FormulaModelTest, AMutatedAssetFillsAnEmptyCacheWholeOrNotAtAll) {
    // Moving the cache out keeps its meshes alive for the tests that follow. The clear is needed
    // because a moved-from container is valid but not guaranteed to be empty.
    auto saved = std::move(FormulaModel::meshes);
    FormulaModel::meshes.clear();
    const auto fixture = FixtureBytes();
    // The fixed seed repeats the same 500 mutations on each run, so a failure can be reproduced.
    std::mt19937 random(41u);
    int refused = 0;
    for (int iteration = 0; iteration < 500; ++iteration) {
        auto bytes = fixture;
        const std::size_t at = random() % bytes.size();
        // The new length is below the old one, so a cut always removes at least one byte and may
        // leave none.
        if (random() % 2 == 0)
            bytes.resize(at);
        else
            bytes[at] = static_cast<std::uint8_t>(random());
        // Load returns an empty string on success and a description of the fault otherwise.
        const std::string fault = FormulaModel::Load(bytes);
        if (!fault.empty()) {
            ++refused;
            EXPECT_TRUE(FormulaModel::meshes.empty()) << fault;
        } else {
            // A changed byte can still leave a valid asset, for example when it only alters a
            // coordinate, so the expected count comes from reading the same mutated bytes.
            EXPECT_EQ(FormulaModel::meshes.size(), CarMeshAsset::Read(bytes).meshes.size());
        }
        // Without this, meshes from an accepted asset would still be there when the next refused
        // one is checked for an empty cache.
        FormulaModel::meshes.clear();
    }
    // Makes sure that the refusal branch was really taken; otherwise the loop could pass without
    // testing it.
    EXPECT_GT(refused, 0);
    FormulaModel::meshes = std::move(saved);
}

}  // namespace
}  // namespace KagiroRacing
