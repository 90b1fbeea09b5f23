// The scenery pieces and circuit sets: which boxes become solids, the seeded placements, the bridge the
// circuit drives over and under, the street circuit's town and facades, the imported scenery records and
// the start lamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/assets/assets.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/material_property_block.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/texture2d.h"
#include "track/circuit.h"
#include "world/circuit_world.h"
#include "world/contact_body.h"
#include "scenery/imported_scenery.h"
#include "scenery/start_light_rig.h"
#include "scenery/track_world.h"

namespace KagiroRacing {
namespace {

using engine::Color;
using engine::Quaternion;
using engine::Vector3;

// A builder on a loaded circuit with an empty scenery root; the root's objects are freed with it.
struct Builder {
    explicit Builder(const char* id) : track(Circuit::Load(id)) {
        if (!track) return;
        world = std::make_unique<CircuitWorld>(*track);
        root = scene.CreateObject("scenery");
        w = std::make_unique<TrackWorld>(*track, *world, *root);
    }
    ~Builder() {
        if (root) TrackWorld::Release(*root);
    }
    std::map<std::string, int> SolidCounts() const {
        std::map<std::string, int> counts;
        for (const std::string& name : world->solids.names) ++counts[name];
        return counts;
    }
    engine::Scene scene;
    std::unique_ptr<Circuit> track;
    std::unique_ptr<CircuitWorld> world;
    engine::SceneObject* root = nullptr;
    std::unique_ptr<TrackWorld> w;
};

TEST(SceneryPieces, SeatColourAndOccupancyTruncateTowardZero) {
    struct Case {
        float length;
        std::map<std::string, int> solids;
    };
    // Length 1: one seat at v = -0.5, red (trunc 0) with a dark spectator (trunc -1.5 = -1).
    // Length 2.7: seats at -1.35 (white, trunc(-4.05) = -4 leaves it empty) and 0.2 (red, empty).
    for (const Case& c : {Case{1.0f, {{"concrete", 1}, {"red", 1}, {"dark", 1}}},
                          Case{2.7f, {{"concrete", 1}, {"white", 1}, {"red", 1}}}}) {
        Builder b("kagiro");
        ASSERT_TRUE(b.track);
        b.w->Grandstand(500.0f, -40.0f, c.length, 1, false);
        EXPECT_EQ(b.SolidCounts(), c.solids) << c.length;
    }
}

TEST(SceneryPieces, SeatsAndSpectatorsHaveNoUndersideTheStepsKeepTheirs) {
    Builder b("kagiro");
    ASSERT_TRUE(b.track);
    b.w->Grandstand(500.0f, -40.0f, 1.0f, 1, false);  // one step, one red seat, one dark spectator
    struct Case {
        const char* batch;
        size_t triangles;
        int facingDown;
    };
    for (const Case& c : {Case{"concrete", 12, 2}, Case{"red", 10, 0}, Case{"dark", 10, 0}}) {
        const MeshBatch& m = b.w->B(c.batch);
        EXPECT_EQ(m.t.size() / 3, c.triangles) << c.batch;
        int down = 0;
        for (size_t k = 0; k < m.t.size(); k += 3) {
            const Vector3 a = m.v[m.t[k]], e = m.v[m.t[k + 1]], f = m.v[m.t[k + 2]];
            if (Vector3::Cross(e - a, f - a).Normalized().y < -0.99f) ++down;
        }
        EXPECT_EQ(down, c.facingDown) << c.batch;
    }
}

TEST(SceneryPieces, AStandOnTheRightIsTurnedToClimbAwayFromTheRoad) {
    for (float side : {-40.0f, 40.0f}) {
        Builder b("kagiro");
        b.w->Grandstand(500.0f, side, 10.0f, 3, false);
        // Row 2's step lies further from the centre line than row 0's on both sides.
        const auto& boxes = b.world->solids.boxes;
        std::vector<float> stepLaterals;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (b.world->solids.names[i] == "concrete") stepLaterals.push_back(std::abs(b.track->Project(boxes[i].center).lateral));
        ASSERT_EQ(stepLaterals.size(), 3u);
        EXPECT_NEAR(stepLaterals[0], 40.0f, 0.1f);
        EXPECT_GT(stepLaterals[2], stepLaterals[0] + 2.0f) << side;
    }
}

TEST(SceneryPieces, GantryHasStartLightsOnlyWhenAsked) {
    Builder b("kagiro");
    b.w->Gantry(300.0f, "PLAIN", false);
    EXPECT_EQ(b.root->GetComponentInChildren<StartLightRig>(true), nullptr);
    EXPECT_EQ(b.SolidCounts(), (std::map<std::string, int>{{"steel", 2}, {"dark", 1}}));

    b.w->Gantry(40.0f, "START", true);
    auto* rig = b.root->GetComponentInChildren<StartLightRig>(true);
    ASSERT_NE(rig, nullptr);
    const Vector3 expected = b.w->P(40.0f, 0.0f, 0.0f) + b.track->Rotation(40.0f) * Vector3(0.0f, 6.9f, -0.49f);
    EXPECT_LT(Vector3::Distance(rig->Object().Position(), expected), 1e-3f);
    EXPECT_EQ(b.SolidCounts()["dark"], 3);  // the lamp housing
    // Five lamps 0.78 m apart, all dark; lighting three paints the first three.
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(rig->Lamps[i], nullptr);
        EXPECT_NEAR(rig->Lamps[i]->Object().LocalPosition().x, (i - 2) * 0.78f, 1e-5f);
        EXPECT_FLOAT_EQ(rig->Lamps[i]->PropertyBlock().GetColor("_EmissionColor").r, 0.0f);
    }
    rig->SetLit(3);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(rig->Lamps[i]->PropertyBlock().GetColor("_EmissionColor").r, i < 3 ? 2.0f : 0.0f) << i;
}

class PaintCountingRig : public StartLightRig {
public:
    int paints = 0;

protected:
    void Paint() override { ++paints; }
};

TEST(SceneryPieces, StartLightsClampAndRepaintOnlyOnChange) {
    engine::Scene scene;
    auto* rig = scene.CreateObject("gantry")->AddComponent<PaintCountingRig>();
    rig->SetLit(0);
    EXPECT_EQ(rig->paints, 1);  // the first call always paints
    rig->SetLit(7);
    EXPECT_EQ(rig->LitCount, 5);
    rig->SetLit(5);
    EXPECT_EQ(rig->paints, 2);
    rig->SetLit(-2);
    EXPECT_EQ(rig->LitCount, 0);
    EXPECT_EQ(rig->paints, 3);
}

TEST(SceneryPieces, TreeAttemptsDrawThreeOrFourAndRepeat) {
    Builder a("silverstone"), b("silverstone");
    a.w->Trees(150, 65.0f, 170.0f);
    b.w->Trees(150, 65.0f, 170.0f);
    ASSERT_EQ(a.w->attemptDraws.size(), 150u);
    int placed = 0;
    for (int draws : a.w->attemptDraws) {
        EXPECT_TRUE(draws == 3 || draws == 4);
        placed += draws == 4;
    }
    EXPECT_GT(placed, 0);
    EXPECT_LT(placed, 150);
    EXPECT_EQ(a.w->attemptDraws, b.w->attemptDraws);
    EXPECT_EQ(a.w->B("leaf").v, b.w->B("leaf").v);
    // Trees are never solids.
    EXPECT_TRUE(a.world->solids.boxes.empty());
}

TEST(KagiroScenery, LandscapeDrawOrderAndRepeatableSolids) {
    Builder a("kagiro"), b("kagiro");
    a.w->Landscape();
    b.w->Landscape();
    ASSERT_EQ(a.w->attemptDraws.size(), 640u);
    int early = 0, trees = 0;
    for (int draws : a.w->attemptDraws) {
        EXPECT_TRUE(draws == 3 || draws == 4 || draws == 10) << draws;
        early += draws == 3;
        trees += draws == 10;
    }
    EXPECT_GT(early, 0);
    EXPECT_GT(trees, 50);
    // A trunk and three crowns per tree, the same on every build.
    EXPECT_EQ(a.SolidCounts()["bark"], trees);
    EXPECT_EQ(a.SolidCounts()["leaf"] + a.SolidCounts()["leaf2"], 3 * trees);
    ASSERT_EQ(a.world->solids.boxes.size(), b.world->solids.boxes.size());
    for (std::size_t i = 0; i < a.world->solids.boxes.size(); ++i)
        EXPECT_EQ(a.world->solids.boxes[i].center, b.world->solids.boxes[i].center);
}

TEST(KagiroScenery, FerrisCensus) {
    Builder b("kagiro");
    b.w->Ferris(Vector3(0.0f, 0.0f, 0.0f));
    // Cabins at even k: red at multiples of 6 (0, 6, .., 60), orange at the others; spokes are too thin.
    EXPECT_EQ(b.SolidCounts(),
              (std::map<std::string, int>{{"white", 128}, {"red", 11}, {"orange", 21}, {"glass", 32}, {"steel", 4}}));
}

TEST(KagiroScenery, BridgeDeckIsARoadSlabAboveTheLowerRoad) {
    Builder b("kagiro");
    ASSERT_TRUE(b.track->IsBridge(1562));
    b.w->Bridge();
    WorldSolids& solids = b.world->solids;
    ASSERT_EQ(solids.boxes.size(), 23u + 8u);
    const float s = 1562 * b.track->Step();
    const Vector3 centre = b.track->Point(s, 0.0f);
    // Deck piece 11 (sample 1562): its top plane runs through the centre line.
    const int deck = 11;
    EXPECT_NEAR(solids.topPlanes[deck].Distance(centre), 0.0f, 1e-3f);
    EXPECT_TRUE(solids.roadSlabs[deck]);

    ContactBody car;
    car.size = Vector3(1.9f, 1.0f, 5.0f);
    car.forward = b.track->Direction(s);
    car.yaw = std::atan2(car.forward.x, car.forward.z) * 57.29578f;
    // Riding on the deck: no contact.
    car.position = centre + Vector3(0.0f, 0.06f, 0.0f);
    Vector3 contact;
    ContactBody over = car;
    EXPECT_FALSE(solids.Resolve(over, centre - car.forward * 0.5f + Vector3(0, 0.06f, 0), contact));
    // The lower road under the deck: the nearest sample in plan away from the bridge, well below it; a car
    // there passes under the slab.
    int lowerIndex = -1;
    float best = 1e9f;
    for (int i = 0; i < b.track->Count(); ++i) {
        if (std::abs(i - 1562) < 150) continue;
        const Vector3 q = b.track->Points()[i];
        const float d = (q.x - centre.x) * (q.x - centre.x) + (q.z - centre.z) * (q.z - centre.z);
        if (d < best) best = d, lowerIndex = i;
    }
    ASSERT_LT(best, 100.0f);
    const Vector3 lower = b.track->Points()[lowerIndex];
    EXPECT_LT(lower.y, centre.y - 4.0f);
    ContactBody under = car;
    under.position = lower + Vector3(0.0f, 0.06f, 0.0f);
    under.forward = b.track->Tangents()[lowerIndex];
    EXPECT_FALSE(solids.Resolve(under, under.position - under.forward * 0.5f, contact));
    // A car running into a pier 6.9 m to the side, at the pier's height, is stopped.
    const Vector3 pier = b.w->P(1550 * b.track->Step(), 6.9f, -6.0f);
    ContactBody side = car;
    side.position = pier;
    EXPECT_TRUE(solids.Resolve(side, pier - car.forward * 4.0f, contact));
}

TEST(SilverstoneSet, PitBlockIsTheOnlyBigConcreteSolidAndTheRoofIsNot) {
    Builder b("silverstone");
    b.w->Silverstone();
    const Vector3 p = b.w->P(0.0f, 67.0f, 5.0f);
    bool block = false;
    const auto& solids = b.world->solids;
    for (std::size_t i = 0; i < solids.boxes.size(); ++i) {
        const SolidBox& box = solids.boxes[i];
        if (solids.names[i] == "concrete" && Vector3::Distance(box.center, p) < 0.01f) {
            block = true;
            EXPECT_NEAR(box.halfX, 15.5f, 1e-3f);
            EXPECT_NEAR(box.halfY, 5.0f, 1e-3f);
        }
    }
    EXPECT_TRUE(block);
    const auto counts = b.SolidCounts();
    EXPECT_GE(counts.at("glass"), 1);
    EXPECT_GE(counts.at("steel"), 11);
    // Nothing of the roof panels (quads) reached the solids: every white solid is a box of the stands,
    // gantries or garages, at least 0.1 m high.
    for (std::size_t i = 0; i < solids.boxes.size(); ++i) EXPECT_GE(solids.boxes[i].halfY * 2, 0.1f - 1e-6f);
}

TEST(StreetScenery, OverSeaIsAnEvenOddTestOnTheHarbourOnly) {
    Builder b("monaco");
    ASSERT_TRUE(b.track);
    b.w->water = WaterPolygon{{0, 0, 10, 0, 10, 10, 0, 10}, {0, 1, 2, 0, 2, 3}};
    struct Case {
        Vector3 p;
        bool sea;
    };
    for (const Case& c : {Case{{5, 3, 5}, true}, Case{{15, 0, 5}, false}, Case{{-1, 0, 5}, false}, Case{{5, 0, 10.5f}, false},
                          Case{{5, 0, 0}, true},  // on the z of two vertices: the lower edge counts as inside
                          Case{{5, 0, 10}, false}})
        EXPECT_EQ(b.w->OverSea(c.p), c.sea) << c.p.x << "," << c.p.z;
    // No harbour anywhere else: the loaded street circuit has one, the other circuits none.
    Builder k("kagiro");
    k.w->SceneryMaterials();
    EXPECT_FALSE(k.w->water.has_value());
    EXPECT_FALSE(k.w->OverSea(Vector3(5, 0, 5)));
    Builder m("monaco");
    m.w->SceneryMaterials();
    ASSERT_TRUE(m.w->water.has_value());
    // The generated harbour holds yachts: some yacht places lie over it.
    int overSea = 0;
    for (float s = 2070.0f; s <= 2752.0f; s += 22.0f) overSea += m.w->OverSea(m.w->P(s, 103.0f, 0.0f));
    EXPECT_GT(overSea, 10);
    // And keeps off the road.
    for (int i = 0; i < m.track->Count(); i += 5) EXPECT_FALSE(m.w->OverSea(m.track->Points()[i])) << "sample " << i;
}

TEST(StreetScenery, FacadeTexturesRepeatPerStyleAndDifferAcrossStyles) {
    std::vector<std::vector<engine::Color32>> styles;
    for (int style = 0; style < 4; ++style) {
        const auto pixels = TrackWorld::FacadePixels(style);
        ASSERT_EQ(pixels.size(), 128u * 128u);
        const auto again = TrackWorld::FacadePixels(style);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), again.begin(), [](auto a, auto b) {
            return a.r == b.r && a.g == b.g && a.b == b.b;
        }));
        styles.push_back(pixels);
    }
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_FALSE(std::equal(styles[a].begin(), styles[a].end(), styles[b].begin(),
                                    [](auto x, auto y) { return x.r == y.r && x.g == y.g && x.b == y.b; }));
    // The transom at (64, 65) is W x 0.8 of style 0, W = (0.76, 0.70, 0.58).
    const engine::Color32 transom = styles[0][65 * 128 + 64];
    EXPECT_EQ(transom.r, static_cast<std::uint8_t>(std::lround(0.76f * 0.8f * 255)));
    EXPECT_EQ(transom.g, static_cast<std::uint8_t>(std::lround(0.70f * 0.8f * 255)));
    EXPECT_EQ(transom.b, static_cast<std::uint8_t>(std::lround(0.58f * 0.8f * 255)));
}

// Assets from a folder of the test first, then the game's.
class AssetFolder {
public:
    explicit AssetFolder(const std::string& tag)
        : dir(std::filesystem::temp_directory_path() / ("kagiro-" + tag + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir);
        auto roots = engine::Assets::DefaultRoots();
        roots.insert(roots.begin(), dir);
        engine::Assets::SetRoots(roots);
        engine::Assets::ClearCache();
    }
    ~AssetFolder() {
        engine::Assets::SetRoots({});
        engine::Assets::ClearCache();
        std::filesystem::remove_all(dir);
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::filesystem::path dir;
};

TEST(StreetScenery, FootprintFixtureBuildsWallsOfValidOutlines) {
    AssetFolder folder("street-footprints");
    // Far from the circuit so the town does not touch the road; heights 3.9 (no ledges) and 10.
    folder.Write("monaco_buildings.json",
                 R"({"buildings":[{"name":"a","height":3.9,"base":4,"xz":[5000,5000,5010,5000,5005,5008]},)"
                 R"({"name":"short","height":9,"base":4,"xz":[0,0,1,1,2]},)"
                 R"({"name":"b","height":10,"base":4,"xz":[6000,6000,6000.05,6000,6010,6005,6000,6005.1]}]})");
    Builder b("monaco");
    ASSERT_TRUE(b.track);
    b.w->SceneryMaterials();
    b.w->Monaco();
    // Three walls for the triangle, three for the quadrilateral (its 0.05 m edge is skipped).
    EXPECT_EQ(b.SolidCounts()["city facade"], 6);
    // Styles go 0, 1: the short outline does not count.
    EXPECT_GT(b.w->B("facade0").VertexCount(), 0);
    EXPECT_GT(b.w->B("facade1").VertexCount(), 0);
    EXPECT_EQ(b.w->B("facade2").VertexCount(), 0);
}

TEST(StreetScenery, MissingTownStopsTheBuild) {
    AssetFolder folder("street-missing");
    Builder b("monaco");
    ASSERT_TRUE(b.track);
    engine::Assets::SetRoots({folder.dir});
    engine::Assets::ClearCache();
    try {
        b.w->Monaco();
        ADD_FAILURE() << "built without footprints";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Monaco building footprints missing");
    }
}

// A build that fails part way leaves no collision solids behind for the race to hit.
TEST(StreetScenery, AFailedBuildLeavesNoSolids) {
    AssetFolder folder("street-failed");
    Builder b("monaco");
    ASSERT_TRUE(b.track);
    engine::Assets::SetRoots({folder.dir});
    engine::Assets::ClearCache();
    EXPECT_THROW(b.w->Build(), std::runtime_error);
    EXPECT_TRUE(b.world->solids.boxes.empty());
    EXPECT_TRUE(b.world->solids.cells.empty());
    EXPECT_TRUE(b.world->solids.names.empty());
}

SceneryMeshRecord Record(std::string name, Color color, int triangles) {
    SceneryMeshRecord r{std::move(name), color, {}};
    for (int t = 0; t < triangles; ++t)
        for (int k = 0; k < 3; ++k) r.vertices.insert(r.vertices.end(), {float(k), 0.0f, float(t), 0.0f, 1.0f, 0.0f});
    return r;
}

std::vector<std::uint8_t> ImportFixture() {
    const Color red(1.0f, 0.0f, 0.0f, 1.0f);
    const std::vector<SceneryMeshRecord> records = {
        Record("Terrain hills", red, 2), Record("Wall", red, 1), Record("Empty", red, 0), Record("Stand", red, 1),
        Record("Tower", red, 1), Record("Pond", red, 1), Record("Shed", red, 1), Record("Stand", Color(0, 0, 1, 1), 1)};
    return ImportedSceneryAsset::Write(records);
}

TEST(ImportedScenery, ParserFixtureMakesObjectsAndSharedMaterials) {
    AssetFolder folder("import-fixture");
    const auto bytes = ImportFixture();
    folder.Write("scenery_monza.bin", std::string(bytes.begin(), bytes.end()));
    Builder b("monza");
    ASSERT_TRUE(b.track);
    b.w->ImportedCircuitScenery();
    auto object = [&](const std::string& name) { return b.root->FindChild(name); };
    for (const char* name : {"Terrain hills 0", "Wall 1", "Empty 2", "Stand 3", "Tower 4", "Pond 5", "Shed 6", "Stand 7"}) {
        ASSERT_NE(object(name), nullptr) << name;
        EXPECT_TRUE(object(name)->IsStatic()) << name;
    }
    auto material = [&](const std::string& name) {
        return object(name)->GetComponent<engine::MeshRenderer>()->SharedMaterial();
    };
    const Color terrain = material("Terrain hills 0")->GetMainColor();
    EXPECT_NEAR(terrain.r, 0.82f, 1e-5f);
    EXPECT_NE(material("Terrain hills 0")->MainTexture(), nullptr);
    EXPECT_EQ(material("Stand 3"), material("Stand 7"));
    EXPECT_FLOAT_EQ(material("Stand 3")->GetMainColor().r, 1.0f);  // the first record's colour
    EXPECT_FLOAT_EQ(material("Stand 3")->GetFloat("_Glossiness"), 0.1f);
    const engine::Mesh* empty = object("Empty 2")->GetComponent<engine::MeshFilter>()->SharedMesh();
    EXPECT_TRUE(empty->Vertices().empty());
    const engine::Mesh* terrainMesh = object("Terrain hills 0")->GetComponent<engine::MeshFilter>()->SharedMesh();
    EXPECT_EQ(terrainMesh->Name(), "monza Terrain hills");
    ASSERT_EQ(terrainMesh->Vertices().size(), 6u);
    EXPECT_NEAR(terrainMesh->Uvs()[4].y, 1.0f * 0.12f, 1e-6f);
    EXPECT_TRUE(b.world->solids.boxes.empty());
}

TEST(ImportedScenery, TruncatedFileRaisesAndKeepsWhatWasRead) {
    AssetFolder folder("import-truncated");
    auto bytes = ImportFixture();
    bytes.resize(bytes.size() - 30);  // into the last record's vertices
    folder.Write("scenery_monza.bin", std::string(bytes.begin(), bytes.end()));
    Builder b("monza");
    ASSERT_TRUE(b.track);
    EXPECT_THROW(b.w->Build(), std::runtime_error);
    EXPECT_NE(b.root->FindChild("Shed 6"), nullptr);
    EXPECT_EQ(b.root->FindChild("Stand 7"), nullptr);
    // Nothing was baked.
    EXPECT_EQ(b.root->FindChild("road"), nullptr);
    for (engine::SceneObject* child : b.root->Children()) EXPECT_EQ(child->Name().rfind("road sector", 0), std::string::npos);
}

TEST(ImportedScenery, MissingAssetNamesTheCircuit) {
    AssetFolder folder("import-missing");
    Builder b("monza");
    ASSERT_TRUE(b.track);
    engine::Assets::SetRoots({folder.dir});
    engine::Assets::ClearCache();
    try {
        b.w->ImportedCircuitScenery();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Missing circuit scenery: monza");
    }
}

}  // namespace
}  // namespace KagiroRacing
