// The detailed look's finishing: the car materials by name, the cockpit as assembled on a model (steering
// wheel, halo hoop, live displays and their refresh) and the scene lighting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/assets/assets.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/quality.h"
#include "engine/render/render_settings.h"
#include "engine/render/text_mesh.h"
#include "presentation/car_presenter.h"
#include "presentation/formula_model.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "stadium.h"
#include "scenery/car_mesh_asset.h"
#include "scenery/realism_look.h"

namespace KagiroRacing {
namespace {

using engine::Color;
using engine::SceneObject;
using engine::Vector3;

// Checks finished materials, scene lighting and the assembled cockpit against exact numbers, with
// colours compared per channel, alpha included, to within 1e-4. The material and light tests build
// their few objects by hand. The cockpit fixture writes a tiny mesh asset to disk once for its
// suite, points the asset roots at it and builds a new model for each test. The look's switches,
// the quality and render settings, the asset roots and the clock are global, so tests that change
// the switches put them back, and the light test also resets the settings. The display test moves
// the clock itself and calls the update by hand.
void ExpectColor(Color got, Color want, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, 1e-4f) << what;
    EXPECT_NEAR(got.g, want.g, 1e-4f) << what;
    EXPECT_NEAR(got.b, want.b, 1e-4f) << what;
    EXPECT_NEAR(got.a, want.a, 1e-4f) << what;
}

// One renderer per named part, all casting no shadow to begin with.
struct NamedParts {
    engine::Scene scene;
    SceneObject* root = scene.CreateObject("model");
    // Owns the materials, while the renderers are handed plain pointers. Growing the vector moves
    // the owners and not the materials, so those pointers stay good.
    std::vector<std::unique_ptr<engine::Material>> materials;
    engine::MeshRenderer* Add(const std::string& name, Color color, float metallic, float gloss) {
        SceneObject* part = scene.CreateObject(name, root);
        auto* renderer = part->AddComponent<engine::MeshRenderer>();
        // No shader is needed, because the test reads properties back and never draws. The cast
        // gives the null a type for the constructor.
        materials.push_back(std::make_unique<engine::Material>(static_cast<engine::Shader*>(nullptr)));
        engine::Material* m = materials.back().get();
        m->SetMainColor(color);
        m->SetFloat("_Metallic", metallic);
        m->SetFloat("_Glossiness", gloss);
        renderer->SetSharedMaterial(m);
        // Starting from Off is what lets the closing check show that the finishing turned shadows
        // on.
        renderer->SetShadowCasting(engine::ShadowCastingMode::Off);
        return renderer;
    }
};

TEST(RealismFinish, CarMaterialsAreFinishedByTheirPartNames) {
    NamedParts parts;
    // Orange at full saturation and value: hue 30 degrees.
    const Color orange(1.0f, 0.5f, 0.0f, 1.0f);
    auto* papaya = parts.Add("Papaya", orange, 0.4f, 0.67f);
    // Goes in with alpha 0.5 and is expected back with alpha 1, unlike the other parts, which
    // start opaque.
    auto* accent = parts.Add("Accent", Color(0.0f, 0.0f, 1.0f, 0.5f), 0.3f, 0.4f);
    auto* carbon = parts.Add("Carbon", Color(0.65f, 0.65f, 0.65f, 1), 0.35f, 0.45f);
    auto* rubber = parts.Add("Rubber", Color(0.1f, 0.1f, 0.1f, 1), 0.15f, 0.12f);
    auto* chrome = parts.Add("Chrome", Color::White(), 0.9f, 0.9f);
    auto* rim = parts.Add("Rim", Color::White(), 0.15f, 0.4f);
    auto* other = parts.Add("Chassis", Color(0.3f, 0.3f, 0.3f, 1), 0.15f, 0.4f);
    // The results are read back through the renderers and not from the materials list, so the
    // checks hold whether a material is edited in place or replaced.
    RealismLook::FinishMaterials(*parts.root);

    // Saturation x 0.92 and value x 0.94: (0.94, 0.94 x (0.08 + 0.92 / 2), 0.94 x 0.08).
    ExpectColor(papaya->SharedMaterial()->GetMainColor(), Color(0.94f, 0.5076f, 0.0752f, 1), "Papaya");
    // Pure blue has full saturation and value, so its top channel becomes 0.94 and the other two
    // 0.94 x 0.08 = 0.0752.
    ExpectColor(accent->SharedMaterial()->GetMainColor(), Color(0.0752f, 0.0752f, 0.94f, 1), "Accent");
    // The two coats go in with different metallic and gloss values, 0.4 and 0.67 against 0.3 and
    // 0.4, and must come out alike: the finish sets these values and does not scale them.
    for (auto* coat : {papaya, accent}) {
        EXPECT_FLOAT_EQ(coat->SharedMaterial()->GetFloat("_Metallic"), 0.0f);
        EXPECT_FLOAT_EQ(coat->SharedMaterial()->GetFloat("_Glossiness"), 0.56f);
        EXPECT_FLOAT_EQ(coat->SharedMaterial()->GetFloat("_CoatSmoothness"), 0.78f);
    }
    const engine::Material* c = carbon->SharedMaterial();
    // The 0.65 grey that went in has to give way to a near-black with a slight blue lean.
    ExpectColor(c->GetMainColor(), Color(0.055f, 0.06f, 0.066f, 1), "Carbon");
    EXPECT_FLOAT_EQ(c->GetFloat("_Metallic"), 0.0f);
    EXPECT_FLOAT_EQ(c->GetFloat("_Glossiness"), 0.34f);
    EXPECT_EQ(c->GetTextureScale("_MainTex").x, 1.0f);

    const engine::Material* r = rubber->SharedMaterial();
    ExpectColor(r->GetMainColor(), Color(0.26f, 0.27f, 0.28f, 1), "Rubber");
    EXPECT_FLOAT_EQ(r->GetFloat("_Metallic"), 0.0f);
    EXPECT_FLOAT_EQ(r->GetFloat("_Glossiness"), 0.025f);
    // Asked first, so that the 0 below is known to be a stored value and not what a missing
    // property might read as.
    EXPECT_TRUE(r->HasProperty("_SpecularHighlights"));
    EXPECT_FLOAT_EQ(r->GetFloat("_SpecularHighlights"), 0.0f);
    EXPECT_TRUE(r->IsKeywordEnabled("_SPECULARHIGHLIGHTS_OFF"));
    // The texture repeats five times along x and once along y, where carbon keeps 1 along x.
    EXPECT_EQ(r->GetTextureScale("_MainTex").x, 5.0f);
    EXPECT_EQ(r->GetTextureScale("_MainTex").y, 1.0f);

    ExpectColor(chrome->SharedMaterial()->GetMainColor(), Color(0.34f, 0.37f, 0.4f, 1), "Chrome");
    EXPECT_FLOAT_EQ(chrome->SharedMaterial()->GetFloat("_Glossiness"), 0.43f);
    // The same 0.9 that chrome went in with: its colour and gloss change, its metallic value does
    // not. The rim below has all three changed.
    EXPECT_FLOAT_EQ(chrome->SharedMaterial()->GetFloat("_Metallic"), 0.9f);
    ExpectColor(rim->SharedMaterial()->GetMainColor(), Color(0.1f, 0.115f, 0.13f, 1), "Rim");
    EXPECT_FLOAT_EQ(rim->SharedMaterial()->GetFloat("_Metallic"), 0.8f);
    EXPECT_FLOAT_EQ(rim->SharedMaterial()->GetFloat("_Glossiness"), 0.38f);
    // Any other part keeps its material, and every renderer casts shadows.
    ExpectColor(other->SharedMaterial()->GetMainColor(), Color(0.3f, 0.3f, 0.3f, 1), "Chassis");
    EXPECT_FLOAT_EQ(other->SharedMaterial()->GetFloat("_Glossiness"), 0.4f);
    for (auto* renderer : {papaya, accent, carbon, rubber, chrome, rim, other})
        EXPECT_EQ(renderer->ShadowCasting(), engine::ShadowCastingMode::On) << renderer->Object().Name();
}

TEST(RealismLight, TheSceneLightAndShadowQuality) {
    struct Case {
        bool previousCost;
        int cascades;
        float distance;
    };
    // The switch is static and shared with the other tests, so its value is put back at the end.
    const bool saved = RealismLook::PreviousRenderCost;
    int resolution[2] = {0, 0};
    for (const Case& c : {Case{false, 2, 85.0f}, Case{true, 4, 115.0f}}) {
        SCOPED_TRACE(c.previousCost);
        // Both resets run in each round, so the second case cannot pass on values left by the
        // first.
        engine::Quality::Reset();
        engine::RenderSettings::Reset();
        engine::Scene scene;
        engine::Light* sun = scene.CreateObject("sun")->AddComponent<engine::Light>();
        // Strength and bias start away from the expected 0.88 and 0.015, so a match proves that
        // LightScene wrote them.
        sun->SetShadowStrength(0.5f);
        sun->SetShadowBias(0.2f);
        // LightScene takes no arguments, so the sun has to be registered here before the call.
        engine::RenderSettings::SetSun(sun);
        RealismLook::PreviousRenderCost = c.previousCost;
        RealismLook::LightScene();
        EXPECT_EQ(engine::Quality::AntiAliasing(), 4);
        EXPECT_EQ(engine::Quality::Shadows(), engine::ShadowQuality::All);
        EXPECT_EQ(engine::Quality::ShadowCascades(), c.cascades);
        EXPECT_EQ(engine::Quality::ShadowDistance(), c.distance);
        EXPECT_EQ(engine::Quality::Anisotropic(), engine::AnisotropicFiltering::ForceEnable);
        // The flag serves as the index: false fills slot 0 and true slot 1, for the comparison
        // after the loop.
        resolution[c.previousCost] = engine::Quality::ShadowResolution();
        ExpectColor(engine::RenderSettings::AmbientSkyColor(), Color(0.44f, 0.51f, 0.6f, 1), "sky");
        ExpectColor(engine::RenderSettings::AmbientEquatorColor(), Color(0.27f, 0.3f, 0.34f, 1), "equator");
        ExpectColor(engine::RenderSettings::AmbientGroundColor(), Color(0.15f, 0.15f, 0.14f, 1), "ground");
        EXPECT_FLOAT_EQ(engine::RenderSettings::ReflectionIntensity(), 0.75f);
        ExpectColor(sun->GetColor(), Color(1, 0.975f, 0.94f, 1), "sun");
        EXPECT_FLOAT_EQ(sun->Intensity(), 1.18f);
        EXPECT_FLOAT_EQ(sun->ShadowStrength(), 0.88f);
        EXPECT_FLOAT_EQ(sun->ShadowBias(), 0.015f);
        // The scene and its sun end with this round, so the global pointer is cleared before it
        // would dangle.
        engine::RenderSettings::SetSun(nullptr);
    }
    // Very high against high.
    EXPECT_GT(resolution[1], resolution[0]);
    RealismLook::PreviousRenderCost = saved;
    engine::Quality::Reset();
    engine::RenderSettings::Reset();
}

// Makes a one-triangle record with eight floats per vertex: the position, then 0, 1, 0, then 0.5,
// 0.5, which is 24 floats in all. The corners run from the origin to +z to +x, and z cross x is
// +y, so the winding agrees with the constant 0, 1, 0.
CarMeshRecord Triangle(std::string name) {
    CarMeshRecord m{std::move(name), {}, {0, 1, 2}};
    for (Vector3 p : {Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0)})
        m.vertices.insert(m.vertices.end(), {p.x, p.y, p.z, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f});
    return m;
}

// A detailed-look model built from a small car mesh asset in a folder of its own.
class RealismCockpit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test binaries running at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("kagiro-realism-detail-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::vector<CarMeshRecord> meshes = {Triangle("Body::Papaya"), Triangle("HaloPillar::Carbon"),
                                                   Triangle("Mirrors::Carbon")};
        const auto bytes = CarMeshAsset::Write(meshes);
        // The same bytes go under both file names, so either file yields these three meshes. Each
        // stream closes at the end of its round, so the files are complete before the roots point
        // at them.
        for (const char* name : {"formula_mesh.bin", "formula_mesh_preview.bin"}) {
            std::ofstream out(folder / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        engine::Assets::SetRoots({folder});
    }
    static void TearDownTestSuite() {
        // The roots are emptied first, so they do not name a folder that is gone.
        engine::Assets::SetRoots({});
        std::filesystem::remove_all(folder);
    }
    void SetUp() override {
        // Saved before anything can fail, since TearDown also runs after a failed ASSERT in SetUp.
        // The flag is turned on before Create so that the model is built with the detailed look.
        saved = RealismLook::Enabled;
        RealismLook::Enabled = true;
        root = FormulaModel::Create("McLaren", Color(1, 0.5f, 0, 1), Color(0.2f, 0.7f, 0.9f, 1),
                                    *scene.CreateObject("race"));
        ASSERT_NE(root, nullptr);
        detail = root->GetComponent<RealismCarDetail>();
        ASSERT_NE(detail, nullptr);
    }
    void TearDown() override { RealismLook::Enabled = saved; }

    // Static because the suite's set-up and tear-down have no fixture object. The members below
    // are made anew for each test.
    static inline std::filesystem::path folder;
    bool saved = true;
    engine::Scene scene;
    SceneObject* root = nullptr;
    RealismCarDetail* detail = nullptr;
};

TEST_F(RealismCockpit, TheSteeringWheelSitsTiltedOnTheBody) {
    SceneObject* wheel = root->FindChild("Body/Live steering wheel");
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(detail->wheel, wheel);
    const Vector3 at = wheel->LocalPosition();
    EXPECT_NEAR(at.x, 0.0f, 1e-6f);
    EXPECT_NEAR(at.y, 0.875f, 1e-6f);
    EXPECT_NEAR(at.z, 0.015f, 1e-6f);
    // Pitched 18 degrees about its own x axis: the face tips towards the driver.
    const Vector3 forward = wheel->LocalRotation() * Vector3(0, 0, 1);
    const Vector3 up = wheel->LocalRotation() * Vector3(0, 1, 0);
    const float a = 18.0f * 3.14159265f / 180.0f;
    EXPECT_NEAR(forward.x, 0.0f, 1e-5f);
    EXPECT_NEAR(forward.y, -std::sin(a), 1e-5f);
    EXPECT_NEAR(forward.z, std::cos(a), 1e-5f);
    EXPECT_NEAR(up.z, std::sin(a), 1e-5f);
    // The live texts on the wheel, with their first values.
    ASSERT_NE(detail->gearText, nullptr);
    ASSERT_NE(detail->speedText, nullptr);
    EXPECT_EQ(detail->gearText->Text(), "1");
    EXPECT_EQ(detail->speedText->Text(), "000");
    // Compares addresses, so the text held by the detail component has to be the very object found
    // under the wheel by name.
    EXPECT_EQ(&detail->gearText->Object(), wheel->FindChild("Live gear"));
    EXPECT_EQ(&detail->speedText->Object(), wheel->FindChild("Live speed"));
    const Vector3 gear = detail->gearText->Object().LocalPosition();
    EXPECT_NEAR(gear.x, -0.029f, 1e-6f);
    EXPECT_NEAR(gear.y, 0.03f, 1e-6f);
    EXPECT_NEAR(gear.z, -0.024f, 1e-6f);
    for (const char* name : {"Carbon steering chassis", "Suede hand grips", "Shift light array", "Telemetry units"})
        EXPECT_NE(wheel->FindChild(name), nullptr) << name;
}

TEST_F(RealismCockpit, TheHaloHoopRunsOver65PointsWithTwoRearLegs) {
    SceneObject* halo = root->FindChild("Body/Continuous halo");
    ASSERT_NE(halo, nullptr);
    const engine::Mesh* mesh = halo->GetComponent<engine::MeshFilter>()->SharedMesh();
    ASSERT_NE(mesh, nullptr);
    // 64 hoop segments of 16 sides and two legs of 16 segments of 12 sides, one quad each.
    EXPECT_EQ(mesh->Vertices().size(), static_cast<size_t>(4 * (64 * 16 + 2 * 16 * 12)));
    // Seeding both corners with a real vertex keeps the box from taking in a point that is not on
    // the mesh.
    Vector3 low = mesh->Vertices()[0], high = low;
    for (const Vector3& v : mesh->Vertices()) {
        low = Vector3(std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z));
        high = Vector3(std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z));
    }
    // The hoop's front at phi = 0: (0, 1.259, 0.52), a 0.032 m tube; the legs end at (+-0.33, 0.82, -0.64).
    EXPECT_NEAR(high.z, 0.52f + 0.032f, 2e-3f);
    EXPECT_NEAR(high.y, 1.259f + 0.032f, 2e-3f);
    EXPECT_LT(low.y, 0.82f);
    // The lowest point lies below the legs' end centres at 0.82, but by no more than 0.035 plus a
    // small rounding allowance.
    EXPECT_GT(low.y, 0.82f - 0.035f - 1e-4f);
    // The halo has to reach equally far to both sides, and further than the legs' end centres at
    // 0.33.
    EXPECT_NEAR(high.x, -low.x, 1e-4f);
    EXPECT_GT(high.x, 0.345f);
    EXPECT_LT(low.z, -0.64f + 0.01f);
}

TEST_F(RealismCockpit, DisplaysRefreshAtMostEveryTenthOfASecond) {
    std::unique_ptr<Circuit> circuit = Testing::Stadium();
    RaceContext context{*circuit};
    RaceCar car{context, 1, 1};
    CarPresenter presenter;
    // The component gets plain pointers to locals of this test, which is why they are cleared at
    // the end: the fixture's scene outlives them.
    detail->car = &car;
    detail->presenter = &presenter;
    const bool previous = RealismLook::PreviousRenderCost;
    RealismLook::PreviousRenderCost = false;
    struct Step {
        float advance, speed;
        int gear;
        const char *speedText, *gearText;
    };
    // 100 km/h, then changes inside the tenth of a second are held back until it has passed.
    const Step steps[] = {
        {0.0f, 100.0f / 3.6f, 3, "100", "3"}, {0.04f, 150.0f / 3.6f, 4, "100", "3"},
        {0.05f, 160.0f / 3.6f, 5, "100", "3"}, {0.02f, 200.0f / 3.6f, 0, "200", "R"},
        {0.11f, 612.5f / 3.6f, 8, "500", "8"}, {0.11f, 12.0f / 3.6f, 1, "012", "1"},
    };
    engine::Time::BeginFrame(0.5f);
    // With the clock already moved on by half a second, a due time of 0 has passed, so the first
    // step refreshes although it advances by nothing.
    detail->nextDisplay = 0.0;
    // After the first refresh the clock gains 0.04 and then 0.05, and at 0.09 s the old texts
    // still stand. Another 0.02 makes 0.11 s, so 200 appears and gear 0 reads R. The last two
    // steps each exceed a tenth: 612.5 km/h shows as 500, the top of the display, and 12 is padded
    // to 012.
    for (const Step& step : steps) {
        engine::Time::BeginFrame(step.advance);
        car.speed = step.speed;
        presenter.engineState.SetGear(step.gear);
        // Called directly and not through a scene step, so one table row is exactly one update.
        detail->LateUpdate();
        EXPECT_EQ(detail->speedText->Text(), step.speedText) << "after " << step.advance << " s";
        EXPECT_EQ(detail->gearText->Text(), step.gearText) << "after " << step.advance << " s";
    }
    // With the previous render cost every frame refreshes.
    RealismLook::PreviousRenderCost = true;
    // Only 0.01 s after the last refresh, which the normal rate would have held back.
    engine::Time::BeginFrame(0.01f);
    car.speed = 90.0f / 3.6f;
    detail->LateUpdate();
    EXPECT_EQ(detail->speedText->Text(), "090");
    RealismLook::PreviousRenderCost = previous;
    detail->car = nullptr;
    detail->presenter = nullptr;
}

}  // namespace
}  // namespace KagiroRacing
