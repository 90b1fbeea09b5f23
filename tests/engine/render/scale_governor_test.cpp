#include "engine/render/scale_governor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/quality.h"

namespace engine {
namespace {

constexpr float Budget = 1000.0f / 30.0f;

// Feeds `frames` frames whose time the cost gives at the scale in force; counts the frames at each scale.
std::map<int, int> Feed(ScaleGovernor& g, int frames, const std::function<float(float)>& cost) {
    std::map<int, int> at;
    for (int i = 0; i < frames; ++i) {
        ++at[static_cast<int>(std::lround(g.Scale() * 100.0f))];
        g.Frame(cost(g.Scale()));
    }
    return at;
}

// The cost with uniform noise of +-noise of it, from a fixed seed.
std::function<float(float)> Noisy(std::function<float(float)> cost, float noise, unsigned seed) {
    auto rng = std::make_shared<std::mt19937>(seed);
    return [=](float s) {
        std::uniform_real_distribution<float> d(-noise, noise);
        return cost(s) * (1.0f + d(*rng));
    };
}

TEST(ScaleGovernor, SlowFramesStepTheScaleDownToTheLowestAndFastOnesBackUp) {
    ScaleGovernor g;
    g.Configure(Budget, 0.5f, 0.75f);
    EXPECT_FLOAT_EQ(g.Scale(), 0.75f);
    // Frames that grow with the pixels, over the budget at every scale: one step each two decisions, never
    // below the lowest.
    for (float expected : {0.7f, 0.65f, 0.6f, 0.55f, 0.5f, 0.5f}) {
        Feed(g, 2 * ScaleGovernor::Frames, [](float s) { return 200.0f * s * s; });
        EXPECT_NEAR(g.Scale(), expected, 1e-5f);
    }
    // Frames with room to spare at every scale: back up a step a decision, never above the highest.
    for (float expected : {0.55f, 0.6f, 0.65f, 0.7f, 0.75f, 0.75f}) {
        Feed(g, ScaleGovernor::Frames, [](float) { return 12.0f; });
        EXPECT_NEAR(g.Scale(), expected, 1e-5f);
    }
    EXPECT_EQ(g.Changes(), 10);
}

TEST(ScaleGovernor, SlowFramesOnTheirOwnFramesNearTheBudgetOrNoBudgetChangeNothing) {
    ScaleGovernor g;
    g.Configure(Budget, 0.5f, 0.75f);
    // One frame in six far over the budget.
    for (int i = 0; i < 10 * ScaleGovernor::Frames; ++i) g.Frame(i % 6 == 2 ? 2000.0f : 30.0f);
    EXPECT_FLOAT_EQ(g.Scale(), 0.75f);
    // Just over the budget, and just under it at the lower scale: inside the band both ways.
    Feed(g, 50 * ScaleGovernor::Frames, [](float) { return Budget * 1.02f; });
    g.Configure(Budget, 0.5f, 0.7f);
    g.Configure(Budget, 0.5f, 0.75f);
    EXPECT_FLOAT_EQ(g.Scale(), 0.7f);
    Feed(g, 50 * ScaleGovernor::Frames, [](float) { return Budget * 0.9f; });
    EXPECT_FLOAT_EQ(g.Scale(), 0.7f);
    EXPECT_EQ(g.Changes(), 0);

    ScaleGovernor off;
    off.Configure(0.0f, 0.5f, 0.75f);
    Feed(off, 60, [](float) { return 500.0f; });
    EXPECT_FLOAT_EQ(off.Scale(), 0.75f);
}

TEST(ScaleGovernor, FramesHeldUpByMoreThanThePixelsKeepTheScaleThroughNoise) {
    // Frames of 38 to 39 ms that hardly depend on the scale, with +-10 % and +-15 % noise: a step down saves
    // nothing clear, so it is taken back, and tried again ever more rarely; one kept by chance is undone when
    // the larger scale is tried again.
    struct Case {
        float noise;
        unsigned seed;
    };
    for (const Case c : {Case{0.0f, 1}, Case{0.10f, 1}, Case{0.10f, 2}, Case{0.15f, 3}, Case{0.15f, 4},
                         Case{0.15f, 5}, Case{0.15f, 6}}) {
        SCOPED_TRACE("noise " + std::to_string(c.noise) + " seed " + std::to_string(c.seed));
        ScaleGovernor g;
        g.Configure(Budget, 0.5f, 0.75f);
        auto at = Feed(g, 3000, Noisy([](float s) { return 38.0f + 2.0f * s * s; }, c.noise, c.seed));
        EXPECT_FLOAT_EQ(g.Scale(), 0.75f);
        EXPECT_GE(at[75], 3000 - 16 * ScaleGovernor::Frames);
        EXPECT_EQ(at.count(60), 0u);
        EXPECT_LE(g.Changes(), 16);
    }
}

TEST(ScaleGovernor, FramesThatGrowWithThePixelsSettleWithFewChanges) {
    // 0.3 + 64 s^2: 36.3 ms at 0.75 (clearly over), 31.7 at 0.7 (within the budget), 27.3 at 0.65.
    for (float noise : {0.0f, 0.1f, 0.15f})
        for (unsigned seed : {7u, 8u, 9u}) {
            SCOPED_TRACE("noise " + std::to_string(noise) + " seed " + std::to_string(seed));
            ScaleGovernor g;
            g.Configure(Budget, 0.5f, 0.75f);
            auto at = Feed(g, 3000, Noisy([](float s) { return 0.3f + 64.0f * s * s; }, noise, seed));
            EXPECT_LE(g.Changes(), 8);
            EXPECT_GE(at[70], 3000 - 12 * ScaleGovernor::Frames);
            EXPECT_EQ(at.count(55), 0u);
            EXPECT_NEAR(g.Scale(), 0.7f, 0.051f);
        }
}

TEST(ScaleGovernor, ABusySpellThatEndsGivesTheFullScaleBack) {
    bool busy = true;
    const auto cost = [&](float s) { return (busy ? 12.0f : 6.0f) + (busy ? 80.0f : 30.0f) * s * s; };
    ScaleGovernor g;
    g.Configure(Budget, 0.5f, 0.75f);
    Feed(g, 20 * ScaleGovernor::Frames, cost);
    EXPECT_FLOAT_EQ(g.Scale(), 0.5f);  // 32 ms at 0.5, 36.2 at 0.55
    busy = false;                      // 22.9 ms at 0.75
    Feed(g, 20 * ScaleGovernor::Frames, cost);
    EXPECT_FLOAT_EQ(g.Scale(), 0.75f);
}

TEST(ScaleGovernor, EachChangeIsLoggedWithTheMedian) {
    std::vector<std::string> lines;
    const int id = Log::AddListener([&](LogLevel, std::string_view line) {
        if (line.rfind("Render scale", 0) == 0) lines.emplace_back(line);
    });
    ScaleGovernor g;
    g.Configure(Budget, 0.5f, 0.75f);
    Feed(g, 2 * ScaleGovernor::Frames, [](float) { return 40.0f; });  // over: a step down
    Feed(g, 2 * ScaleGovernor::Frames, [](float) { return 40.0f; });  // it saved nothing: back
    Log::RemoveListener(id);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Render scale 0.75 -> 0.70: frames' median 40.0 ms over the 33 ms budget");
    EXPECT_EQ(lines[1],
              "Render scale 0.70 -> 0.75: frames' median 40.0 ms against 40.0 ms at 0.75 (too little saved), over the "
              "33 ms budget");
    EXPECT_FLOAT_EQ(g.LastMedian(), 40.0f);
}

TEST(ScaleGovernor, QualityDrawsAtTheGovernedScaleUnderTheRenderScale) {
    Quality::Reset();
    Quality::SetRenderScale(0.75f);
    EXPECT_FLOAT_EQ(Quality::DrawnScale(), 0.75f);  // no budget: the render scale
    for (int i = 0; i < 50; ++i) Quality::FrameDrawn(100.0f);
    EXPECT_FLOAT_EQ(Quality::DrawnScale(), 0.75f);

    Quality::SetFrameBudget(Budget, 0.5f);
    for (int i = 0; i < 4 * ScaleGovernor::Frames; ++i)
        Quality::FrameDrawn(i < 2 * ScaleGovernor::Frames ? 100.0f : 80.0f);
    EXPECT_NEAR(Quality::DrawnScale(), 0.65f, 1e-5f);
    // A lower render scale is a ceiling for the governed one; a higher one keeps it where it is.
    Quality::SetRenderScale(0.6f);
    EXPECT_NEAR(Quality::DrawnScale(), 0.6f, 1e-5f);
    Quality::SetRenderScale(0.75f);
    EXPECT_NEAR(Quality::DrawnScale(), 0.6f, 1e-5f);
    EXPECT_NE(Quality::Describe().find(", scene drawn at 0.75 scale, down to 0.5 over 33 ms frames"), std::string::npos)
        << Quality::Describe();
    Quality::Reset();
    EXPECT_FLOAT_EQ(Quality::DrawnScale(), 1.0f);
    EXPECT_FLOAT_EQ(Quality::FrameBudget(), 0.0f);
}

}  // namespace
}  // namespace engine
