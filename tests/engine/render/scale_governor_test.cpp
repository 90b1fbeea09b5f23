#include "engine/render/scale_governor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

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

TEST(ScaleGovernor, SlowFramesStepTheScaleDownToTheLowestAndFastOnesBackUp) {
    ScaleGovernor g;
    g.Configure(Budget, 0.5f, 0.75f);
    EXPECT_FLOAT_EQ(g.Scale(), 0.75f);
    // Frames that grow with the pixels, over the budget at every scale: one step each decision, never below
    // the lowest.
    for (float expected : {0.7f, 0.65f, 0.6f, 0.55f, 0.5f, 0.5f}) {
        Feed(g, ScaleGovernor::Frames, [](float s) { return 200.0f * s * s; });
        EXPECT_NEAR(g.Scale(), expected, 1e-5f);
    }
    // Frames with room to spare at every scale: back up a step a decision, never above the highest.
    for (float expected : {0.55f, 0.6f, 0.65f, 0.7f, 0.75f, 0.75f}) {
        Feed(g, ScaleGovernor::Frames, [](float) { return 12.0f; });
        EXPECT_NEAR(g.Scale(), expected, 1e-5f);
    }
}

TEST(ScaleGovernor, OneSlowFrameOrNoBudgetChangesNothing) {
    ScaleGovernor g;
    g.Configure(Budget, 0.5f, 0.75f);
    for (int i = 0; i < 10 * ScaleGovernor::Frames; ++i)
        g.Frame(i % ScaleGovernor::Frames == 2 ? 2000.0f : 30.0f);
    EXPECT_FLOAT_EQ(g.Scale(), 0.75f);

    ScaleGovernor off;
    off.Configure(0.0f, 0.5f, 0.75f);
    Feed(off, 60, [](float) { return 500.0f; });
    EXPECT_FLOAT_EQ(off.Scale(), 0.75f);
}

TEST(ScaleGovernor, FramesHeldUpByMoreThanThePixelsKeepTheScale) {
    // 40 ms that no scale changes: a step down saves under 1 %, so it is taken back, and tried again only
    // after Retry decisions.
    ScaleGovernor g;
    g.Configure(Budget, 0.5f, 0.75f);
    auto at = Feed(g, 1200, [](float s) { return 40.0f + 4.0f * s * s; });
    EXPECT_EQ(at.size(), 2u);
    EXPECT_GT(at[70], 0);
    EXPECT_LE(at[70], 1200 / (ScaleGovernor::Retry + 1) + ScaleGovernor::Frames);
}

TEST(ScaleGovernor, SettlesOnTheLargestScaleThatFitsAndTriesTheNextOneRarely) {
    // Frames whose time grows with the pixels: 0.75 runs over the budget (34.05 ms), 0.7 fits with room
    // (29.7 ms), but not so much that the step up would fit for certain.
    const auto cost = [](float s) { return 0.3f + 60.0f * s * s; };
    ScaleGovernor g;
    g.Configure(Budget, 0.5f, 0.75f);
    Feed(g, 60, cost);
    auto at = Feed(g, 1200, cost);
    EXPECT_EQ(at.count(65), 0u);
    EXPECT_EQ(at.count(60), 0u);
    // 0.75 is tried again once every Retry decisions, and given up after one.
    EXPECT_GT(at[75], 0);
    EXPECT_LE(at[75], 1200 / (ScaleGovernor::Retry + 1) + ScaleGovernor::Frames);
    EXPECT_GE(at[70], 1200 - at[75]);
}

TEST(ScaleGovernor, ABusySpellThatEndsGivesTheFullScaleBack) {
    bool busy = true;
    const auto cost = [&](float s) { return (busy ? 10.0f : 6.0f) + (busy ? 80.0f : 30.0f) * s * s; };
    ScaleGovernor g;
    g.Configure(Budget, 0.5f, 0.75f);
    Feed(g, 120, cost);
    EXPECT_FLOAT_EQ(g.Scale(), 0.5f);  // 30 ms at 0.5, 34.2 at 0.55
    busy = false;                      // 22.9 ms at 0.75
    Feed(g, 200, cost);
    EXPECT_FLOAT_EQ(g.Scale(), 0.75f);
}

TEST(ScaleGovernor, QualityDrawsAtTheGovernedScaleUnderTheRenderScale) {
    Quality::Reset();
    Quality::SetRenderScale(0.75f);
    EXPECT_FLOAT_EQ(Quality::DrawnScale(), 0.75f);  // no budget: the render scale
    for (int i = 0; i < 50; ++i) Quality::FrameDrawn(100.0f);
    EXPECT_FLOAT_EQ(Quality::DrawnScale(), 0.75f);

    Quality::SetFrameBudget(Budget, 0.5f);
    for (int i = 0; i < 2 * ScaleGovernor::Frames; ++i)
        Quality::FrameDrawn(i < ScaleGovernor::Frames ? 100.0f : 80.0f);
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
