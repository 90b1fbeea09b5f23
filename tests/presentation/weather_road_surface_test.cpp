// The wet road: material values at a wetness, writes only on changes, the exact dry look back, and which
// surface is current.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "engine/core/scene.h"
#include "engine/render/material.h"
#include "engine/render/shader.h"
#include "presentation/weather_road_surface.h"

namespace KagiroRacing {
namespace {

using engine::Color;

std::unique_ptr<engine::Material> Road(Color colour, float gloss, float metal) {
    auto m = std::make_unique<engine::Material>(engine::Shader::Find("Unlit"));
    m->SetMainColor(colour);
    m->SetFloat("_Glossiness", gloss);
    m->SetFloat("_Metallic", metal);
    return m;
}

// Owns the scene and the two dry materials that every surface of a test shares, so the last write
// to road decides what it shows. The destructor body runs before the members go, so Current does
// not carry a pointer into a destroyed scene over to the next test.
struct Scenery {
    engine::Scene scene;
    std::unique_ptr<engine::Material> road = Road({0.2f, 0.2f, 0.2f, 1.0f}, 0.3f, 0.0f);
    std::unique_ptr<engine::Material> glossy = Road({0.5f, 0.4f, 0.3f, 0.5f}, 0.9f, 0.2f);
    WeatherRoadSurface* Surface(const char* name) {
        auto* surface = scene.CreateObject(name)->AddComponent<WeatherRoadSurface>();
        surface->Configure(nullptr, {road.get(), glossy.get()});
        return surface;
    }
    ~Scenery() { WeatherRoadSurface::Current = nullptr; }
};

TEST(WeatherRoadSurfaceTest, WetnessDarkensAndGlossesFromTheDryValues) {
    Scenery s;
    WeatherRoadSurface* surface = s.Surface("scenery");
    struct Case {
        float asked;
        float applied;
        Color colour;
        float gloss;
        float metal;
    };
    // Full wetness scales the colour by 0.72, adds 0.53 gloss and 0.13 metal. Half wetness gives
    // 0.2 x 0.86 = 0.172, 0.3 + 0.265 = 0.565 and 0.065. One surface runs through the cases in
    // turn, so values built on the previous wetness instead of the dry ones would drift.
    for (const Case c : {Case{1.5f, 1.0f, {0.144f, 0.144f, 0.144f, 1.0f}, 0.83f, 0.13f},
                         Case{0.5f, 0.5f, {0.172f, 0.172f, 0.172f, 1.0f}, 0.565f, 0.065f},
                         Case{-0.2f, 0.0f, {0.2f, 0.2f, 0.2f, 1.0f}, 0.3f, 0.0f}}) {
        SCOPED_TRACE(c.asked);
        surface->Apply(c.asked);
        EXPECT_EQ(surface->AppliedWetness, c.applied);
        const Color got = s.road->GetMainColor();
        EXPECT_NEAR(got.r, c.colour.r, 1e-6f);
        EXPECT_NEAR(got.b, c.colour.b, 1e-6f);
        EXPECT_EQ(got.a, 1.0f);
        EXPECT_NEAR(s.road->GetFloat("_Glossiness"), c.gloss, 1e-6f);
        EXPECT_NEAR(s.road->GetFloat("_Metallic"), c.metal, 1e-6f);
        // A glossier, more metallic dry material keeps its values; alpha stays.
        EXPECT_NEAR(s.glossy->GetFloat("_Glossiness"), 0.9f, 1e-6f);
        EXPECT_NEAR(s.glossy->GetFloat("_Metallic"), 0.2f, 1e-6f);
        EXPECT_EQ(s.glossy->GetMainColor().a, 0.5f);
    }
}

TEST(WeatherRoadSurfaceTest, RepeatsWriteNothingAndDryRestoresExactly) {
    Scenery s;
    WeatherRoadSurface* surface = s.Surface("scenery");
    const auto batches = surface->MaterialWriteBatches;
    surface->Apply(0.4f);
    surface->Apply(0.4f);
    EXPECT_EQ(surface->MaterialWriteBatches, batches + 1);
    // Uneven wetness values would leave rounding errors if the dry look were computed back from
    // the wet one; the exact comparisons below need the saved values.
    for (float w : {0.13f, 0.77f, 1.0f, 0.31f, 0.999f}) surface->Apply(w);
    surface->Restore();
    EXPECT_EQ(s.road->GetMainColor(), Color(0.2f, 0.2f, 0.2f, 1.0f));
    EXPECT_EQ(s.road->GetFloat("_Glossiness"), 0.3f);
    EXPECT_EQ(s.glossy->GetMainColor(), Color(0.5f, 0.4f, 0.3f, 0.5f));
    // A material destroyed elsewhere is skipped; not-a-number reads as dry.
    s.glossy.reset();
    surface->Apply(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(surface->AppliedWetness, 0.0f);
    // With glossy gone the surviving material must still take the full wetness, 0.2 x 0.72 =
    // 0.144.
    surface->Apply(1.0f);
    EXPECT_NEAR(s.road->GetMainColor().r, 0.144f, 1e-6f);
}

TEST(WeatherRoadSurfaceTest, TheNewestSurfaceIsCurrentUntilItGoesAway) {
    Scenery s;
    WeatherRoadSurface* a = s.Surface("old circuit");
    WeatherRoadSurface* b = s.Surface("new circuit");
    EXPECT_EQ(WeatherRoadSurface::Current, b);
    b->Apply(1.0f);
    b->SetEnabled(false);
    EXPECT_EQ(WeatherRoadSurface::Current, nullptr);
    EXPECT_EQ(s.road->GetFloat("_Glossiness"), 0.3f);  // dried when disabled
    // Switching b off did not hand Current back to a, although a was enabled all along. It takes a
    // fresh enable to make a current, hence off and on again.
    a->SetEnabled(false);
    a->SetEnabled(true);
    EXPECT_EQ(WeatherRoadSurface::Current, a);
    a->Apply(0.8f);
    s.scene.Destroy(&a->Object());
    // The result of Destroy is checked only after a scene step. Like disabling, it must both clear
    // Current and dry the road, which stood at wetness 0.8.
    s.scene.Step(1.0f / 60.0f);
    EXPECT_EQ(WeatherRoadSurface::Current, nullptr);
    EXPECT_EQ(s.road->GetMainColor(), Color(0.2f, 0.2f, 0.2f, 1.0f));
    // An unconfigured surface does not become current.
    s.scene.CreateObject("bare")->AddComponent<WeatherRoadSurface>();
    EXPECT_EQ(WeatherRoadSurface::Current, nullptr);
}

}  // namespace
}  // namespace KagiroRacing
