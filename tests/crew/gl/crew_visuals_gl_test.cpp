// The pit crew drawn on a GL device beside the kagiro pit lane: the scene mirrors the crew's state, every
// person shares one mesh per part. With KAGIRO_CREW_SHOTS set to a folder it also writes screenshots of a
// pit stop, the distant silhouettes and a stretcher rescue there. Without a display the binary re-runs
// itself under xvfb-run (Mesa software GL); only when no X server can start does it exit 77 (skipped).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "crew/pit_crew_visuals.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/screen_capture.h"
#include "presentation/formula_model.h"
#include "race/race_setup.h"
#include "tests/common/gl_test_main.h"
#include "tests/crew/crew_fixture.h"
#include "track/pit_access.h"
#include "scenery/mesh_batch.h"
#include "scenery/track_world.h"

namespace KagiroRacing::Testing {
namespace {

using engine::Quaternion;
using engine::SceneObject;
using engine::Vector3;

class CrewScene {
public:
    CrewScene() : circuit(Circuit::Load("kagiro")), race(*circuit) {
        scenery = scene.CreateObject("Kagiro · circuit scenery");
        TrackWorld(*circuit, race.world, *scenery).Build();
        SceneObject* eye = scene.CreateObject("Player 1 camera");
        camera = eye->AddComponent<engine::Camera>();
        camera->SetNearClipPlane(0.1f);
        camera->SetFarClipPlane(2800.0f);
        camera->SetFieldOfView(50.0f);
        session.track = circuit.get();
        SceneObject* game = scene.CreateObject("Kagiro Game");
        crew = game->AddComponent<PitCrew>();
        crew->game = &session;
    }
    ~CrewScene() {
        TrackWorld::Release(*scenery);
        for (SceneObject* model : models) scene.DestroyImmediate(model);
    }
    // A car of a team standing at a track position, drawn with its model.
    RaceCar& Car(int team, float distance, float lateral) {
        owned.push_back(std::make_unique<RaceCar>(race, static_cast<int>(owned.size()), team));
        RaceCar& car = *owned.back();
        AIPilot::Attach(car);
        car.position = car.previousPosition = circuit->Point(distance, lateral);
        const Vector3 d = circuit->Direction(distance);
        car.yaw = std::atan2(d.x, d.z) * 57.29578f;
        car.speed = 0.0f;
        car.distance = circuit->Project(car.position).distance;
        car.lateral = lateral;
        session.cars.push_back(&car);
        SceneObject* model =
            FormulaModel::Create(car.team, car.color, car.accent, *scene.CreateObject(car.team));
        model->SetPositionAndRotation(car.position, car.BodyRotation());
        models.push_back(model);
        return car;
    }
    void Look(Vector3 from, Vector3 at) {
        camera->Object().SetPositionAndRotation(from, Quaternion::LookRotation(at - from));
        session.cameras = {from};
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) scene.Step(1.0f / 60.0f);
    }
    // The crew's pass without drawing the frame (software GL draws slowly).
    void Passes(int n) {
        for (int i = 0; i < n; ++i) CrewFrame(*crew, 1.0f / 60.0f);
    }
    void Shot(const std::string& name) {
        const char* folder = std::getenv("KAGIRO_CREW_SHOTS");
        if (folder == nullptr || !*folder) return;
        std::filesystem::create_directories(folder);
        engine::ScreenCapture::CaptureScreenshot((std::filesystem::path(folder) / name).string());
        Frames(1);
    }

    engine::Scene scene;
    std::unique_ptr<Circuit> circuit;
    RaceContext race;
    SceneObject* scenery = nullptr;
    engine::Camera* camera = nullptr;
    FakeCrewSession session;
    PitCrew* crew = nullptr;
    std::vector<std::unique_ptr<RaceCar>> owned;
    std::vector<SceneObject*> models;
};

int CountNamed(const SceneObject& object, const std::string& name) {
    int n = object.Name() == name ? 1 : 0;
    for (const SceneObject* child : object.Children()) n += CountNamed(*child, name);
    return n;
}

TEST(CrewVisuals, OneMeshPerPartForEveryPersonAndTheMedicalRooms) {
    CrewScene s;
    s.Look(Vector3(0.0f, 50.0f, 0.0f), Vector3(0.0f, 0.0f, 10.0f));
    s.Frames(2);
    ASSERT_EQ(s.crew->Count(), 48);
    const SceneObject* root = s.scene.Find("Articulated pit crews / 8 teams");
    ASSERT_NE(root, nullptr);
    // 30 person parts (the joint parts once for arms and once for legs), 2 flag, 3 stretcher, 4 room parts.
    EXPECT_EQ(s.crew->UniqueMeshes(), 39);
    EXPECT_EQ(CountNamed(*root, "Medical exit sign"), 8);
    EXPECT_EQ(CountNamed(*root, "Medical room / team 3"), 1);
    EXPECT_EQ(CountNamed(*root, "Red stop flag"), 8);
    EXPECT_EQ(CountNamed(*root, "Two-person rescue stretcher"), 8);
    EXPECT_EQ(CountNamed(*root, "Fabric joint coverage"), 8 * (48 + 8 + 16));
    EXPECT_EQ(CountNamed(*root, RaceSetup::Teams[2] + " technician 5"), 1);
    // A rebuild for a new grid replaces every mesh.
    s.session.gridGeneration++;
    s.session.cars.clear();
    s.Car(0, 0.0f, 0.0f);
    s.Frames(2);
    EXPECT_EQ(s.crew->UniqueMeshes(), 39);
}

// Trim lying on a part's surface (stitching, laces, zip, helmet stripe) casts no shadow of its own; the
// parts under it do.
TEST(CrewVisuals, SurfaceTrimCastsNoShadowOfItsOwn) {
    CrewScene s;
    s.Look(Vector3(0.0f, 50.0f, 0.0f), Vector3(0.0f, 0.0f, 10.0f));
    s.Frames(2);
    const SceneObject* root = s.scene.Find("Articulated pit crews / 8 teams");
    ASSERT_NE(root, nullptr);
    const std::set<std::string> trim = {"Sleeve stitched reinforcement", "Boot accent laces",
                                        "Zipper seams chest patches", "Helmet stripe and visor fasteners"};
    std::map<std::string, std::set<engine::ShadowCastingMode>> modes;
    for (const auto* renderer : root->GetComponentsInChildren<engine::MeshRenderer>(true))
        modes[renderer->Object().Name()].insert(renderer->ShadowCasting());
    for (const std::string& name : trim)
        EXPECT_EQ(modes[name], std::set{engine::ShadowCastingMode::Off}) << name;
    for (const char* name : {"Left upper arm", "Left racing boot", "Tailored torso shoulder and collar",
                             "Helmet shell", "Fabric joint coverage"})
        EXPECT_EQ(modes[name], std::set{engine::ShadowCastingMode::On}) << name;
}

// The rounded parts carry their ellipsoid's smooth normals, not the faceted ones of each quad.
TEST(CrewVisuals, RoundedPartsAreSmooth) {
    CrewScene s;
    s.Look(Vector3(0.0f, 50.0f, 0.0f), Vector3(0.0f, 0.0f, 10.0f));
    s.Frames(2);
    const SceneObject* helmet = s.scene.Find("Helmet shell");
    ASSERT_NE(helmet, nullptr);
    const auto* filter = helmet->GetComponent<engine::MeshFilter>();
    ASSERT_NE(filter, nullptr);
    const std::vector<Vector3>& normals = filter->SharedMesh()->Normals();
    MeshBatch expected;
    expected.Sphere(Vector3(0.0f, 0.04f, 0.0f), Vector3(0.132f, 0.16f, 0.142f), 24, 16);
    ASSERT_EQ(normals.size(), expected.v.size());
    ASSERT_FALSE(expected.smoothNormals.empty());
    int differing = 0;
    for (const auto& [index, normal] : expected.smoothNormals)
        if (Vector3::Distance(normals[index], normal) > 1e-4f) ++differing;
    EXPECT_EQ(differing, 0);
}

TEST(CrewVisuals, PitStopSilhouettesAndRescue) {
    CrewScene s;
    const PitLane& pit = s.circuit->Pit();
    const int team = 2;
    const float box = pit.BoxDistance(team);
    RaceCar& car = s.Car(team, box, pit.BoxLateral());
    car.inPitLane = true;
    const Vector3 at = car.position;
    const Vector3 right = s.circuit->Rights()[s.circuit->Project(at).index];
    const Vector3 ahead = s.circuit->Direction(box);
    // The crew comes out for the selection, then the tyres are changed; a penalty brings the marshal out.
    car.pit.Phase = PitPhase::Selecting;
    s.Look(at - right * 8.0f + ahead * 6.0f + Vector3(0.0f, 2.6f, 0.0f),
           at + right * 1.0f + Vector3(0.0f, 0.6f, 0.0f));
    s.Frames(1);
    s.Passes(150);
    car.pit.Phase = PitPhase::Servicing;
    car.pit.Service = PitService::Tyres;
    car.pit.Duration = car.pit.Remaining = 4.0f;
    car.crewPenaltyRemaining = 8.0f;
    for (int i = 0; i < 70; ++i) {
        car.pit.Remaining -= 1.0f / 60.0f;
        s.Passes(1);
    }
    int working = 0, wheels = 0;
    for (int r = 0; r < 4; ++r) {
        const PitCrew::Member& m = *s.crew->members[team * 6 + r];
        working += m.crouch > 0.99f ? 1 : 0;
        wheels += m.pose.wheelShown ? 1 : 0;
    }
    EXPECT_EQ(working, 4);
    EXPECT_GT(wheels, 0);
    EXPECT_EQ(s.crew->VisibleMarshals(), 1);
    s.Shot("crew-pit-stop.png");

    // From 30 m the standing crews of the next boxes are silhouettes.
    const Vector3 crews = s.circuit->Point(pit.BoxDistance(6), pit.OuterLimit());
    s.Look(crews - right * 24.0f - ahead * 14.0f + Vector3(0.0f, 9.0f, 0.0f),
           crews + Vector3(0.0f, 1.0f, 0.0f));
    s.Passes(3);
    int silhouettes = 0;
    for (const auto& m : s.crew->members) {
        silhouettes += m->shown && !m->detailed ? 1 : 0;
    }
    EXPECT_GT(silhouettes, 10);
    s.Shot("crew-silhouettes.png");

    // A man of team 2 lies in the lane behind the car; the medics carry him to the room.
    car.pit.Phase = PitPhase::Driving;
    car.crewPenaltyRemaining = 0.0f;
    PitCrew::Member& patient = *s.crew->members[team * 6 + 5];
    patient.feet = s.circuit->Point(PitAccess::Gate(*s.circuit, team) + 3.0f, pit.OuterLimit() - 1.5f) +
                   Vector3(0.0f, 0.09f, 0.0f);
    patient.incident = PitCrew::Incident::Waiting;
    s.Look(PitAccess::Point(*s.circuit, team, -9.0f) + ahead * 9.0f + Vector3(0.0f, 4.5f, 0.0f),
           PitAccess::Point(*s.circuit, team, 0.0f));
    int steps = 0;
    while (patient.incident == PitCrew::Incident::Waiting && steps++ < 600) {
        s.crew->SimulateContacts(1.0f / 60.0f);
        s.Passes(1);
    }
    for (int i = 0; i < 70 && patient.incident == PitCrew::Incident::Escorted; ++i) {
        s.crew->SimulateContacts(1.0f / 60.0f);
        s.Passes(1);
    }
    ASSERT_EQ(patient.incident, PitCrew::Incident::Escorted);
    EXPECT_EQ(s.crew->StretcherCount(), 1);
    s.Shot("crew-stretcher.png");
}

}  // namespace
}  // namespace KagiroRacing::Testing

int main(int argc, char** argv) {
    return engine::testing::GlTestMain(argc, argv, "crew-gl", 1600, 900);
}
