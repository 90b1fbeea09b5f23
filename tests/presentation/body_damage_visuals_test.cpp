// Body damage of one car model on a small fixture body: crush depths with their ripple, graded dents
// toward the hit side with scratch marks, reset after a repair and disposal.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "car_root_fixture.h"
#include "engine/math/quaternion.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "presentation/body_damage_visuals.h"
#include "race/crush_state.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;
using Testing::CarRoot;

CrushState Crush(float front, float rear, float left, float right) {
    CrushState c;
    c.Front = front;
    c.Rear = rear;
    c.Left = left;
    c.Right = right;
    return c;
}

// A body along the car: nose, front, middle, rear and sides, at the boundary points of the crush zones.
const std::vector<Vector3> BodyVertices = {
    {0.0f, 0.5f, 2.65f}, {0.0f, 0.5f, 1.5f}, {0.0f, 0.5f, 0.35f}, {0.0f, 0.5f, -2.7f},
    {1.05f, 0.5f, 0.0f}, {-1.05f, 0.5f, 0.0f}, {0.5f, 1.6f, 2.2f}, {-0.6f, 0.3f, -1.9f},
};

struct DamagedCar : CarRoot {
    engine::MeshFilter* nose = AddPiece("Nose", BodyVertices);
    engine::MeshFilter* halo = AddPiece("Continuous halo", BodyVertices);
    engine::MeshFilter* cockpit = AddPiece("Cockpit rim", BodyVertices);
    engine::Mesh* source = nose->SharedMesh();
    BodyDamageVisuals visuals{root};
    const std::vector<Vector3>& Drawn() const { return nose->SharedMesh()->Vertices(); }
};

TEST(BodyDamageVisualsTest, OnlyTheBodyPiecesOutsideTheCockpitAndHaloAreDeformed) {
    DamagedCar car;
    ASSERT_EQ(car.visuals.Parts().size(), 1u);
    EXPECT_EQ(car.visuals.Parts()[0].copy->Name(), "Nose mesh damaged");
    EXPECT_TRUE(car.visuals.Parts()[0].copy->IsDynamic());
    EXPECT_EQ(car.nose->SharedMesh(), car.source);
    EXPECT_EQ(car.visuals.DeformedParts(), 0);
    ASSERT_NE(car.visuals.Marks(), nullptr);
    EXPECT_EQ(car.visuals.Marks()->Name(), "Body scratches and exposed carbon");
    EXPECT_FALSE(car.visuals.Marks()->ActiveSelf());
    EXPECT_EQ(car.visuals.Scratch(8)->Name(), "Impact scratch 8");
}

TEST(BodyDamageVisualsTest, CrushPushesTheZonesInWithABoundedRipple) {
    struct Case {
        const char* name;
        CrushState crush;
        int vertex;
        Vector3 moved;  // x and z only; y carries the ripple
    };
    const std::vector<Case> cases = {
        {"front 0.3 at the nose", Crush(0.3f, 0, 0, 0), 0, {0.0f, 0.0f, 2.35f}},
        {"front 0.3 half way", Crush(0.3f, 0, 0, 0), 1, {0.0f, 0.0f, 1.35f}},
        {"front 0.3 at the zone's start", Crush(0.3f, 0, 0, 0), 2, {0.0f, 0.0f, 0.35f}},
        {"rear 0.19 at the tail", Crush(0, 0.19f, 0, 0), 3, {0.0f, 0.0f, -2.51f}},
        {"right 0.1 at the side", Crush(0, 0, 0, 0.1f), 4, {0.95f, 0.0f, 0.0f}},
        {"left 0.1 at the side", Crush(0, 0, 0.1f, 0), 5, {-0.95f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DamagedCar car;
        car.visuals.ShowCrush(c.crush);
        ASSERT_NE(car.nose->SharedMesh(), car.source);
        const Vector3 v = car.Drawn()[c.vertex];
        EXPECT_NEAR(v.x, c.moved.x, 1e-5f);
        EXPECT_NEAR(v.z, c.moved.z, 1e-5f);
    }
    // The ripple of a front crush of 0.3 m is 0.039 m at most and stays within 0.075 m for any crush.
    EXPECT_NEAR(BodyDamageVisuals::Crushed({0.0f, 0.5f, 2.65f}, Crush(0.3f, 0, 0, 0)).y,
                0.5f + 0.039f * std::sin(8.0f * 2.35f), 1e-5f);
    const CrushState worst = Crush(CrushState::FrontCap, CrushState::RearCap, CrushState::SideCap, CrushState::SideCap);
    for (float x = -1.2f; x <= 1.2f; x += 0.05f)
        for (float z = -2.8f; z <= 2.8f; z += 0.05f) {
            const Vector3 o(x, 0.4f, z);
            const Vector3 d = BodyDamageVisuals::Crushed(o, worst);
            ASSERT_LE(std::fabs(d.y - o.y), 0.075f + 1e-6f);
            ASSERT_LE(std::fabs(d.z - o.z), CrushState::FrontCap + 1e-6f);
            ASSERT_LE(std::fabs(d.x - o.x), CrushState::SideCap + 1e-6f);
        }
}

TEST(BodyDamageVisualsTest, CrushBelowTwoMillimetresChangesNothingAndRepeatsDoNotAccumulate) {
    DamagedCar car;
    car.visuals.ShowCrush(Crush(0.0019f, 0, 0, 0));
    EXPECT_EQ(car.nose->SharedMesh(), car.source);
    EXPECT_EQ(car.visuals.DeformedParts(), 0);
    car.visuals.ShowCrush(Crush(0.002f, 0, 0, 0));
    EXPECT_EQ(car.visuals.DeformedParts(), 1);
    car.visuals.ShowCrush(Crush(0.3f, 0.1f, 0.05f, 0.2f));
    const std::vector<Vector3> first = car.Drawn();
    car.visuals.ShowCrush(Crush(0.3f, 0.1f, 0.05f, 0.2f));
    EXPECT_EQ(car.Drawn(), first);
    EXPECT_EQ(car.source->Vertices(), BodyVertices);  // the shared mesh is never touched
}

TEST(BodyDamageVisualsTest, AGradedDentGoesTowardTheHitSideWithItsScratches) {
    DamagedCar car;
    car.visuals.Show(DamageGrade::Light, {0.4f, 0.0f, 0.8f});
    EXPECT_EQ(car.visuals.DeformedParts(), 1);
    ASSERT_TRUE(car.visuals.Marks()->ActiveSelf());
    for (int k = 0; k < 9; ++k) EXPECT_EQ(car.visuals.Scratch(k)->ActiveSelf(), k < 4) << k;
    // The nose point moves back by the depth (fz = 1), and in x by depth x d.
    const Vector3 nose = car.Drawn()[0];
    EXPECT_NEAR(nose.z, 2.65f - 0.07f, 1e-5f);
    EXPECT_NEAR(BodyDamageVisuals::Dented({0.0f, 0.5f, 2.65f}, 0.07f, 1.0f, 1.0f).x, -0.07f * 0.7f, 1e-5f);
    // High points above 1.5 m stay where they are across.
    EXPECT_NEAR(car.Drawn()[6].x, 0.5f, 1e-6f);
    EXPECT_EQ(car.visuals.Scratch(1)->LocalScale(), Vector3(0.025f, 0.014f, 0.28f));

    // Medium on the left rear: all nine scratches, the odd ones on the hit side.
    car.visuals.Show(DamageGrade::Medium, {-0.5f, 0.0f, -1.0f});
    for (int k = 0; k < 9; ++k) EXPECT_TRUE(car.visuals.Scratch(k)->ActiveSelf()) << k;
    EXPECT_EQ(car.visuals.Scratch(2)->LocalPosition(), Vector3(0.06f, 0.83f - 0.012f, 1.0f + 0.09f));
    EXPECT_EQ(car.visuals.Scratch(1)->LocalPosition(), Vector3(-0.5f, 0.73f, -0.19f));
    EXPECT_EQ(car.visuals.Scratch(1)->LocalScale(), Vector3(0.045f, 0.014f, 0.5f));
    EXPECT_LT(engine::Quaternion::Angle(car.visuals.Scratch(1)->LocalRotation(),
                                        engine::Quaternion::AngleAxis(-30.0f, Vector3::Up())),
              0.01f);
    EXPECT_NEAR(car.Drawn()[3].z, -2.7f + 0.23f, 1e-5f);
}

TEST(BodyDamageVisualsTest, TheSameDentTwiceIsNotRecomputedAndAnotherSideIs) {
    DamagedCar car;
    car.visuals.Show(DamageGrade::Medium, {1.0f, 0.0f, 1.0f});
    // Mark the drawn copy: a repeat with the same side signs leaves it as it is.
    engine::Mesh& copy = *car.visuals.Parts()[0].copy;
    std::vector<Vector3> marked = copy.Vertices();
    marked[0] = Vector3(9.0f, 9.0f, 9.0f);
    copy.SetVertices(marked);
    car.visuals.Show(DamageGrade::Medium, {0.2f, 0.0f, 3.0f});
    EXPECT_EQ(car.Drawn()[0], Vector3(9.0f, 9.0f, 9.0f));
    car.visuals.Show(DamageGrade::Medium, {-1.0f, 0.0f, 1.0f});
    EXPECT_NE(car.Drawn()[0], Vector3(9.0f, 9.0f, 9.0f));
    EXPECT_NEAR(car.Drawn()[0].z, 2.65f - 0.23f, 1e-5f);
}

TEST(BodyDamageVisualsTest, ResetAndNoneRestoreTheBodyAndCrushHidesTheScratches) {
    DamagedCar car;
    car.visuals.Show(DamageGrade::Medium, {1.0f, 0.0f, 1.0f});
    car.visuals.ShowCrush(Crush(0.2f, 0, 0, 0));
    EXPECT_FALSE(car.visuals.Marks()->ActiveSelf());
    // The graded dent shows again after the crush.
    car.visuals.Show(DamageGrade::Medium, {1.0f, 0.0f, 1.0f});
    EXPECT_TRUE(car.visuals.Marks()->ActiveSelf());
    car.visuals.Show(DamageGrade::None, {1.0f, 0.0f, 1.0f});
    EXPECT_EQ(car.nose->SharedMesh(), car.source);
    EXPECT_FALSE(car.visuals.Marks()->ActiveSelf());
    EXPECT_EQ(car.visuals.DeformedParts(), 0);
    car.visuals.ShowCrush(Crush(0.2f, 0, 0, 0));
    car.visuals.Reset();
    EXPECT_EQ(car.nose->SharedMesh(), car.source);
    EXPECT_EQ(car.visuals.DeformedParts(), 0);
}

TEST(BodyDamageVisualsTest, DisposeFreesEverythingAndAModelWithoutBodyGetsOnlyTheMarks) {
    DamagedCar car;
    car.visuals.ShowCrush(Crush(0.2f, 0, 0, 0));
    car.visuals.Dispose();
    EXPECT_EQ(car.nose->SharedMesh(), car.source);
    EXPECT_TRUE(car.visuals.Parts().empty());
    EXPECT_EQ(car.visuals.Marks(), nullptr);
    car.scene.Step(1.0f / 60.0f);
    EXPECT_EQ(car.root->FindChild("Body scratches and exposed carbon"), nullptr);
    car.visuals.Show(DamageGrade::Light, {1.0f, 0.0f, 1.0f});  // takes further calls

    CarRoot bare;
    BodyDamageVisuals visuals(bare.root);
    EXPECT_TRUE(visuals.Parts().empty());
    visuals.Show(DamageGrade::Severe, {1.0f, 0.0f, 1.0f});
    EXPECT_TRUE(visuals.Marks()->ActiveSelf());
    EXPECT_EQ(visuals.DeformedParts(), 0);
}

}  // namespace
}  // namespace KagiroRacing
