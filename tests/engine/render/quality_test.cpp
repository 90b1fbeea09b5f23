/*
 * Checks how quality settings are clamped, bounded and described in text, and which renderer names
 * count as software. Graphics and Quality hold process-wide state, so each test starts with a
 * DeviceGuard that puts the device back and resets the settings on exit. Within a test the
 * settings add up: later expected descriptions still contain what earlier lines set.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/render/graphics.h"
#include "engine/render/quality.h"

namespace engine {
namespace {

// The member initialisers record the device when the guard is built, so it must be declared before
// the first change. The destructor also runs when an ASSERT returns early or a test fails, which
// keeps one test's settings out of the next.
struct DeviceGuard {
    GraphicsDeviceType type = Graphics::DeviceType();
    std::string name = Graphics::DeviceName();
    ~DeviceGuard() {
        Graphics::SetDevice(type, name);
        Quality::Reset();
    }
};

TEST(Quality, SoftwareRenderersAreKnownByTheirRendererString) {
    DeviceGuard guard;
    struct Case {
        GraphicsDeviceType type;
        const char* name;
        bool software;
    };
    // The vendor word alone decides nothing: one Mesa row is software and another is an Intel GPU.
    // The null device does not count as software either.
    const Case cases[] = {
        {GraphicsDeviceType::OpenGLCore, "llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {GraphicsDeviceType::OpenGLCore, "softpipe", true},
        {GraphicsDeviceType::OpenGLCore, "Mesa swrast", true},
        {GraphicsDeviceType::OpenGLCore, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {GraphicsDeviceType::OpenGLCore, "NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {GraphicsDeviceType::Null, "Null Device", false},
    };
    for (const Case& c : cases) {
        Graphics::SetDevice(c.type, c.name);
        EXPECT_EQ(Graphics::IsSoftwareRenderer(), c.software) << c.name;
        // A desktop build takes the lighter quality only on a software renderer.
        EXPECT_EQ(Quality::LighterPlatform(), c.software) << c.name;
    }
}

TEST(Quality, AnisotropyCapIsClampedAndDescribed) {
    DeviceGuard guard;
    // Expects the default, which holds only because other tests reset what they changed.
    EXPECT_EQ(Quality::MaxAnisotropy(), 16);
    // Values are clamped to 1 to 16, so 0 becomes 1 and 64 becomes 16. The first entry spells out
    // std::pair to give the bare braces after it their type.
    for (auto [set, expected] : {std::pair{0, 1}, {1, 1}, {2, 2}, {16, 16}, {64, 16}}) {
        Quality::SetMaxAnisotropy(set);
        EXPECT_EQ(Quality::MaxAnisotropy(), expected) << set;
    }
    // Pins the settings that the description prints, so the expected text does not hang on their
    // defaults.
    Quality::SetAntiAliasing(0);
    Quality::SetShadowCascades(1);
    Quality::SetShadowDistance(85.0f);
    Quality::SetShadowResolution(1024);
    Quality::SetMaxAnisotropy(1);
    EXPECT_EQ(Quality::Describe(),
              "anti-aliasing off, shadows all, 1 cascade, 85 m, 1024 texels, anisotropy on up to 1x");
    // The coarse copy part appears only for a size above zero; the clamped -2 below makes it
    // vanish again from the next description.
    Quality::SetCoarsePixels(1.5f);
    EXPECT_EQ(Quality::Describe(), "anti-aliasing off, shadows all, 1 cascade, 85 m, 1024 texels, anisotropy on up "
                                   "to 1x, coarse copies under 1.5 px");
    Quality::SetCoarsePixels(-2.0f);
    EXPECT_EQ(Quality::CoarsePixels(), 0.0f);
    // Clamped to 0.25 to 1: 0.1 rises to 0.25 and 3 falls to 1.
    for (auto [set, expected] : {std::pair{0.0f, 0.25f}, {0.1f, 0.25f}, {0.75f, 0.75f}, {1.0f, 1.0f}, {3.0f, 1.0f}}) {
        Quality::SetRenderScale(set);
        EXPECT_EQ(Quality::RenderScale(), expected) << set;
    }
    // The scale is named only when it is below 1; the descriptions above, at full scale, leave it
    // out.
    Quality::SetRenderScale(0.75f);
    EXPECT_EQ(Quality::Describe(), "anti-aliasing off, shadows all, 1 cascade, 85 m, 1024 texels, anisotropy on up "
                                   "to 1x, scene drawn at 0.75 scale");
    Quality::SetFlushTriangles(-5);
    EXPECT_EQ(Quality::FlushTriangles(), 0);
    // Zero means no flushing and is not described; a positive count adds a last part to the text.
    Quality::SetFlushTriangles(40000);
    EXPECT_EQ(Quality::Describe(), "anti-aliasing off, shadows all, 1 cascade, 85 m, 1024 texels, anisotropy on up "
                                   "to 1x, scene drawn at 0.75 scale, flushed every 40000 triangles");
    Quality::Reset();
    EXPECT_EQ(Quality::FlushTriangles(), 0);
    EXPECT_EQ(Quality::MaxAnisotropy(), 16);
}

TEST(Quality, TheSampleBoundHoldsWhateverIsAsked) {
    DeviceGuard guard;
    struct Case {
        int asked, bound, samples;
        const char* described;
    };
    // The samples used are the smaller of asked and bound: 8 asked within 2 gives 2. The text adds
    // what was asked only where the bound changed it.
    const Case cases[] = {
        {4, 8, 4, "anti-aliasing 4x, "},
        {4, 0, 0, "anti-aliasing off (4x asked), "},
        {8, 2, 2, "anti-aliasing 2x (8x asked), "},
        {2, 4, 2, "anti-aliasing 2x, "},
        {0, 0, 0, "anti-aliasing off, "},
    };
    for (const Case& c : cases) {
        Quality::SetAntiAliasing(c.asked);
        Quality::SetMaxAntiAliasing(c.bound);
        // What was asked stays asked: a switch that flips it still reads its own setting.
        EXPECT_EQ(Quality::AntiAliasing(), c.asked);
        EXPECT_EQ(Quality::Samples(), c.samples) << c.asked << " within " << c.bound;
        // Searching backwards from position 0 can match only there, so this tests that the
        // description starts with the text.
        EXPECT_EQ(Quality::Describe().rfind(c.described, 0), 0u) << Quality::Describe();
    }
    // 3 is not a usable sample count and falls to the next lower one, 2.
    Quality::SetMaxAntiAliasing(3);
    EXPECT_EQ(Quality::MaxAntiAliasing(), 2);
    Quality::Reset();
    EXPECT_EQ(Quality::MaxAntiAliasing(), 8);
}

TEST(Quality, TheShadowBoundHoldsWhateverIsAsked) {
    DeviceGuard guard;
    using S = ShadowQuality;
    struct Case {
        S asked, bound, drawn;
        const char* described;
    };
    // The more modest of the two wins: All within HardOnly draws hard shadows, while Disable stays
    // off under any bound listed here.
    const Case cases[] = {
        {S::All, S::All, S::All, "shadows all, "},         {S::All, S::HardOnly, S::HardOnly, "shadows hard, "},
        {S::HardOnly, S::All, S::HardOnly, "shadows hard, "}, {S::Disable, S::HardOnly, S::Disable, "shadows off, "},
        {S::All, S::Disable, S::Disable, "shadows off, "},
    };
    for (const Case& c : cases) {
        Quality::SetShadows(c.asked);
        Quality::SetMaxShadows(c.bound);
        // Unlike AntiAliasing, this getter returns the bounded value, not the one asked for.
        EXPECT_EQ(Quality::Shadows(), c.drawn);
        // The shadow part follows the anti-aliasing part, so it is looked for anywhere in the text
        // rather than at its start.
        EXPECT_NE(Quality::Describe().find(c.described), std::string::npos) << Quality::Describe();
    }
    Quality::Reset();
    EXPECT_EQ(Quality::MaxShadows(), S::All);
}

}  // namespace
}  // namespace engine
