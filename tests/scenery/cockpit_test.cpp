// The cockpit of the detailed look: live display texts, the distance switch, the look's switches, the glass
// halo support and the forearm sleeves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scenery/cockpit_geometry.h"
#include "scenery/cockpit_halo.h"
#include "scenery/realism_look.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;

TEST(CockpitDisplay, SpeedAndGearTexts) {
    struct Case {
        float kmh;
        const char* shown;
    };
    for (const Case& c : {Case{98.5f, "098"}, Case{99.5f, "100"}, Case{0.4f, "000"}, Case{600.0f, "500"}, Case{-20.0f, "000"}}) {
        // The ground speed whose km/h is exactly the case's value.
        const float speed = c.kmh / 3.6f;
        const int shownSpeed = CockpitDisplay::Speed(speed);
        EXPECT_EQ(CockpitDisplay::Speeds()[shownSpeed], c.shown) << c.kmh << " from " << speed * 3.6f;
    }
    struct GearCase {
        int gear;
        const char* shown;
    };
    for (const GearCase& c : {GearCase{0, "R"}, GearCase{9, "8"}, GearCase{-1, "R"}, GearCase{3, "3"}})
        EXPECT_EQ(CockpitDisplay::Gears()[CockpitDisplay::Gear(c.gear)], c.shown) << c.gear;
}

TEST(CockpitDisplay, VisibilityHysteresis) {
    bool visible = true;
    std::vector<bool> seen;
    for (float d : {60.0f, 35.5f, 34.9f, 40.0f, 45.1f}) {
        visible = CockpitDisplay::Visible(visible, d * d);
        seen.push_back(visible);
    }
    EXPECT_EQ(seen, (std::vector<bool>{false, false, true, true, false}));
}

TEST(RealismLookArgs, ExactSwitchesAnywhere) {
    struct Case {
        std::vector<std::string> args;
        bool enabled, previousCost;
    };
    const Case cases[] = {{{"kagiro"}, true, false},
                          {{"kagiro", "-REALISM-BASELINE"}, true, false},
                          {{"kagiro", "-track", "spa", "-realism-baseline"}, false, false},
                          {{"-realism-baseline"}, true, false},  // the program name is not an argument
                          {{"kagiro", "-previous-render-cost", "-x"}, true, true}};
    const bool saved = RealismLook::Enabled, savedCost = RealismLook::PreviousRenderCost;
    for (const Case& c : cases) {
        RealismLook::SetArgs(c.args);
        EXPECT_EQ(RealismLook::Enabled, c.enabled) << c.args.back();
        EXPECT_EQ(RealismLook::PreviousRenderCost, c.previousCost) << c.args.back();
    }
    RealismLook::Enabled = saved;
    RealismLook::PreviousRenderCost = savedCost;
}

TEST(RealismLookPaint, SaturationAndValueScaled) {
    const engine::Color c = RealismLook::Paint(engine::Color(1.0f, 0.5f, 0.0f, 0.3f));
    float h, s, v;
    engine::Color::RGBToHSV(c, h, s, v);
    EXPECT_NEAR(s, 0.92f, 1e-4f);
    EXPECT_NEAR(v, 0.94f, 1e-4f);
    EXPECT_NEAR(h, 30.0f / 360.0f, 1e-3f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
}

TEST(CockpitHaloShape, TubeOfRingsWithSwellingRadiusAndClosedSeams) {
    const TubeMesh mesh = CockpitHaloShape::Build();
    ASSERT_EQ(mesh.vertices.size(), 1617u);
    EXPECT_EQ(mesh.triangles.size(), 48u * 32u * 6u);
    EXPECT_FLOAT_EQ(CockpitHaloShape::Radius(0.0f), 0.024f);
    EXPECT_NEAR(CockpitHaloShape::Radius(1.0f), 0.035f, 1e-6f);
    EXPECT_FLOAT_EQ(CockpitHaloShape::Radius(0.78f), 0.024f);
    // Ring 0 lies 24 mm about P0, the last ring 35 mm about P2.
    EXPECT_NEAR(Vector3::Distance(mesh.vertices[0], Vector3(0.0f, 0.86f, 0.43f)), 0.024f, 1e-5f);
    EXPECT_NEAR(Vector3::Distance(mesh.vertices[33 * 48 + 7], Vector3(0.0f, 1.265f, 0.545f)), 0.035f, 1e-5f);
    for (int i = 0; i < 49; ++i) {
        EXPECT_EQ(mesh.normals[33 * i], mesh.normals[33 * i + 32]) << i;
        EXPECT_NEAR(mesh.normals[33 * i].Magnitude(), 1.0f, 1e-4f);
    }
    // Normals point away from the curve.
    const Vector3 middle = mesh.vertices[33 * 24 + 8];
    const Vector3 centre = 0.25f * Vector3(0, 0.86f, 0.43f) + 0.5f * Vector3(0, 1.06f, 0.51f) + 0.25f * Vector3(0, 1.265f, 0.545f);
    EXPECT_GT(Vector3::Dot(mesh.normals[33 * 24 + 8], middle - centre), 0.0f);
}

TEST(CockpitHalo, OpacityIsClamped) {
    EXPECT_FLOAT_EQ(CockpitHalo::AppliedOpacity(0.9f), 0.55f);
    EXPECT_FLOAT_EQ(CockpitHalo::AppliedOpacity(0.01f), 0.05f);
    EXPECT_FLOAT_EQ(CockpitHalo::AppliedOpacity(CockpitHalo::DefaultOpacity), 0.3f);
}

TEST(CockpitArmRig, PosesClampRepeatAndMirror) {
    CockpitArmRig rig(Vector3(0.0f, 0.875f, 0.015f));
    // The first pose after construction built the sleeves.
    EXPECT_EQ(rig.lastInput, 0.0f);
    EXPECT_NE(rig.vertices[0][0], Vector3::Zero());
    ASSERT_EQ(rig.vertices[0].size(), 255u);
    EXPECT_EQ(CockpitArmRig::Triangles().size(), 1344u);
    // At input 0 the left sleeve mirrors the right in x (ring k of one is ring 8 - k of the other).
    for (int j = 0; j < 15; ++j)
        for (int k = 0; k <= 16; ++k) {
            const Vector3 l = rig.vertices[0][17 * j + k];
            const Vector3 r = rig.vertices[1][17 * j + ((8 - k) % 16 + 16) % 16];
            EXPECT_NEAR(l.x, -r.x, 1e-5f);
            EXPECT_NEAR(l.y, r.y, 1e-5f);
            EXPECT_NEAR(l.z, r.z, 1e-5f);
        }
    // The elbows stay put; the hands follow the wheel.
    EXPECT_TRUE(rig.Pose(1.0f));
    const auto full = rig.vertices;
    EXPECT_FALSE(rig.Pose(1.7f));  // clamped to 1: nothing to rebuild
    EXPECT_EQ(rig.vertices, full);
    EXPECT_TRUE(rig.Pose(-1.0f));
    EXPECT_TRUE(rig.Pose(1.7f));
    EXPECT_EQ(rig.vertices, full);
    // The sleeve starts at the elbow and ends at the wrist.
    const Vector3 elbow(0.215f, 0.6f, -0.52f);
    Vector3 ring0 = Vector3::Zero(), ringLast = Vector3::Zero();
    for (int k = 0; k < 16; ++k) ring0 = ring0 + rig.vertices[1][k] / 16.0f, ringLast = ringLast + rig.vertices[1][17 * 14 + k] / 16.0f;
    EXPECT_NEAR(Vector3::Distance(ring0, elbow), 0.0f, 2e-3f);
    EXPECT_NEAR(Vector3::Distance(ringLast, rig.Wrist(1.0f)), 0.0f, 2e-3f);
    // Full right input turns the wheel by -28 degrees about its column.
    const Vector3 spoke = CockpitArmRig::WheelRotation(1.0f) * Vector3(1.0f, 0.0f, 0.0f);
    const Vector3 straight = CockpitArmRig::WheelRotation(0.0f) * Vector3(1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(std::acos(std::clamp(Vector3::Dot(spoke, straight), -1.0f, 1.0f)) * 57.29578f, 28.0f, 1e-2f);
}

TEST(CockpitShapes, TubeRingsFollowThePathWithUnitSmoothNormals) {
    MeshBatch batch;
    CockpitShapes::Tube(batch, CockpitShapes::Curve(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0, 0, 2), 4), 0.1f, 8);
    EXPECT_EQ(batch.VertexCount(), 4 * 8 * 4);
    EXPECT_EQ(batch.smoothNormals.size(), 128u);
    for (const auto& [index, normal] : batch.smoothNormals) {
        EXPECT_NEAR(normal.Magnitude(), 1.0f, 1e-5f);
        const Vector3 p = batch.v[index];
        EXPECT_NEAR(std::hypot(p.x, p.y), 0.1f, 1e-5f);
    }
    // A vertical path falls back to the x side axis; one point makes nothing.
    MeshBatch up;
    CockpitShapes::Tube(up, {Vector3(0, 0, 0), Vector3(0, 1, 0)}, 0.1f, 4);
    EXPECT_EQ(up.VertexCount(), 16);
    MeshBatch none;
    CockpitShapes::Tube(none, {Vector3(0, 0, 0)}, 0.1f, 4);
    EXPECT_EQ(none.VertexCount(), 0);
}

}  // namespace
}  // namespace KagiroRacing
