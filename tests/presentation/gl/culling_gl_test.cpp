// Small-object culling, the coarse guardrail copies and the merged coarse copies of far meshes leave the
// picture as it was: the kagiro scenery with
// eight detailed cars on the grid, drawn at 1600 x 900 through the filmic pass from fixed cameras, once with
// the culling on and once with it off, at the quality the circuit chose for the software renderer and at a
// desktop GPU's (without multisampling). With KAGIRO_SHOTS_DIR set, the pictures are also written there.
#include <cstdio>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/quality.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/render_texture.h"
#include "engine/render/screen_capture.h"
#include "presentation/filmic_camera.h"
#include "presentation/formula_model.h"
#include "race/race_setup.h"
#include "tests/common/gl_test_main.h"
#include "track/circuit.h"
#include "world/circuit_world.h"
#include "scenery/track_world.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;
using Image = engine::ScreenCapture::Image;

struct Grid {
    engine::Scene scene;
    std::unique_ptr<Circuit> circuit = Circuit::Load("kagiro");
    std::unique_ptr<CircuitWorld> world;
    engine::SceneObject* scenery = scene.CreateObject("Kagiro · circuit scenery");
    engine::RenderTexture target{1600, 900, true};
    engine::Camera* camera = nullptr;
    float coarsePixels = 0.0f;

    Grid() {
        world = std::make_unique<CircuitWorld>(*circuit);
        TrackWorld(*circuit, *world, *scenery).Build();
        coarsePixels = engine::Quality::CoarsePixels();
        engine::SceneObject* cars = scene.CreateObject("cars");
        for (int k = 0; k < 8; ++k) {
            const float s = -14.0f - 8.0f * k;
            engine::SceneObject* car = FormulaModel::Create(RaceSetup::Teams[k], engine::Color(0.9f, 0.3f, 0.1f),
                                                            engine::Color(0.1f, 0.1f, 0.1f), *cars);
            car->SetPosition(circuit->Point(s, k % 2 == 0 ? -2.3f : 2.3f));
            car->SetRotation(circuit->Rotation(s));
        }
        engine::SceneObject* eye = scene.CreateObject("Player 1 camera");
        camera = eye->AddComponent<engine::Camera>();
        camera->SetTargetTexture(&target);
        camera->SetAllowHdr(true);
        camera->SetNearClipPlane(0.1f);
        camera->SetFarClipPlane(2800.0f);
        eye->AddComponent<FilmicCamera>();
    }
    ~Grid() {
        engine::Quality::SetSmallObjectPixels(1.0f);
        engine::Quality::SetCoarsePixels(coarsePixels);
        TrackWorld::Release(*scenery);
    }
    void Look(float from, float to, float side, float height) {
        const Vector3 a = circuit->Point(from, side) + Vector3(0, height, 0);
        const Vector3 b = circuit->Point(to, side) + Vector3(0, 0.8f, 0);
        camera->Object().SetPositionAndRotation(a, engine::Quaternion::LookRotation(b - a, Vector3::Up()));
    }
    // With culling and coarse copies at the software renderer's sizes, or everything drawn whole.
    Image Shoot(bool culling, const std::string& name, int64_t& triangles) {
        engine::Quality::SetSmallObjectPixels(culling ? 1.0f : 0.0f);
        engine::Quality::SetCoarsePixels(culling ? coarsePixels : 0.0f);
        scene.Step(1.0f / 60.0f);
        triangles = engine::RenderPipeline::LastFrame().triangles;
        Image image = engine::ScreenCapture::ReadTexture(target);
        if (const char* folder = std::getenv("KAGIRO_SHOTS_DIR"); folder && *folder) {
            std::filesystem::create_directories(folder);
            engine::ScreenCapture::WritePng((std::filesystem::path(folder) / (name + ".png")).string(), image);
        }
        return image;
    }
};

// A desktop GPU's quality, as the circuit and the detailed look choose it there, without multisampling (which
// takes a software renderer minutes a frame).
void DesktopQuality() {
    engine::Quality::SetAntiAliasing(0);
    engine::Quality::SetMaxShadows(engine::ShadowQuality::All);
    engine::Quality::SetShadows(engine::ShadowQuality::All);
    engine::Quality::SetShadowResolution(2048);
    engine::Quality::SetShadowCascades(2);
    engine::Quality::SetShadowDistance(170.0f);
    engine::Quality::SetMaxAnisotropy(16);
    engine::Quality::SetRenderScale(1.0f);
    engine::Quality::SetFlushTriangles(0);
}

void CulledLooksTheSame(bool desktop) {
    SCOPED_TRACE(desktop ? "desktop quality" : "software quality");
    Grid grid;
    ASSERT_TRUE(grid.circuit);
    if (desktop) {
        DesktopQuality();
        grid.coarsePixels = 0.0f;
    }
    const std::string prefix = desktop ? "desktop-" : "";
    struct View {
        const char* name;
        float from, to, side, height;
    };
    // Behind the grid along the cars; down the start straight from the pit exit; high over a far bend.
    const View views[] = {{"chase", -80.0f, -40.0f, 0.0f, 2.6f},
                          {"straight", 60.0f, 400.0f, -4.0f, 1.2f},
                          {"bend", 900.0f, 1100.0f, 8.0f, 12.0f}};
    int64_t warmUp = 0;
    grid.Shoot(true, prefix + "warm-up", warmUp);
    for (const View& v : views) {
        grid.Look(v.from, v.to, v.side, v.height);
        int64_t culledTriangles = 0, allTriangles = 0;
        const Image culled = grid.Shoot(true, prefix + v.name + "-culled", culledTriangles);
        const Image all = grid.Shoot(false, prefix + v.name + "-all", allTriangles);
        ASSERT_EQ(culled.rgba.size(), all.rgba.size());
        ASSERT_FALSE(all.rgba.empty());
        EXPECT_LT(culledTriangles, allTriangles) << v.name;
        // Within a small tolerance: a few pixels of sub-pixel parts and far beam pieces, and of the guardrails'
        // wires and fence poles from 40 m on (farther on a sharper picture), which their coarse copies leave
        // out; at the desktop quality, without the merged coarse copies, fewer still.
        int changed = 0;
        double sum = 0.0;
        for (size_t k = 0; k + 3 < all.rgba.size(); k += 4) {
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(culled.rgba[k + c]) - int(all.rgba[k + c]));
                worst = std::max(worst, d);
                sum += d;
            }
            changed += worst > 24;
        }
        const double pixels = static_cast<double>(all.rgba.size() / 4);
        EXPECT_LT(changed / pixels, desktop ? 0.002 : 0.003) << v.name << ": " << changed << " pixels";
        EXPECT_LT(sum / (pixels * 3.0), 0.25) << v.name;
        std::printf("%s%s: %lld of %lld triangles, %d pixels changed, mean difference %.3f\n", prefix.c_str(),
                    v.name, static_cast<long long>(culledTriangles), static_cast<long long>(allTriangles), changed,
                    sum / (pixels * 3.0));
    }
}

TEST(SmallObjectCulling, TheGridLooksTheSameWithFewerTriangles) {
    CulledLooksTheSame(false);
    CulledLooksTheSame(true);
}

// The circuit's static scenery casts into the cached depth: down the grid, on the frame that draws the cache
// and a few metres on, where it is reused, the shadows are the ones drawn anew.
TEST(StaticShadowCache, TheGridsShadowsAreTheSameFromTheCache) {
    Grid grid;
    ASSERT_TRUE(grid.circuit);
    int64_t triangles = 0;
    for (auto [from, builds] : {std::pair{-80.0f, 1}, {-74.0f, 0}}) {
        grid.Look(from, from + 40.0f, 0.0f, 2.6f);
        engine::Quality::SetStaticShadowCache(true);
        const Image cached = grid.Shoot(true, "cache", triangles);
        EXPECT_EQ(engine::RenderPipeline::LastFrame().shadowCacheBuilds, builds) << from;
        engine::Quality::SetStaticShadowCache(false);
        const Image fresh = grid.Shoot(true, "fresh", triangles);
        ASSERT_EQ(cached.rgba.size(), fresh.rgba.size());
        size_t differ = 0;
        for (size_t k = 0; k < cached.rgba.size(); k += 4)
            differ += cached.rgba[k] != fresh.rgba[k] || cached.rgba[k + 1] != fresh.rgba[k + 1] ||
                      cached.rgba[k + 2] != fresh.rgba[k + 2];
        // The cache is rasterised at another scale and offset: a texel's edge or depth may round the other
        // way here and there (a few dozen pixels of 1.44 million).
        EXPECT_LT(differ, cached.rgba.size() / 4 / 10000) << from;
    }
    engine::Quality::SetStaticShadowCache(true);
}

}  // namespace
}  // namespace KagiroRacing

int main(int argc, char** argv) {
    return engine::testing::GlTestMain(argc, argv, "culling-gl", 1600, 900);
}
