#include "engine/gui/gui_demo.h"

#include <gtest/gtest.h>

#include "engine/core/scene.h"
#include "engine/gui/gui_pass.h"
#include "engine/render/texture2d.h"
#include "tests/engine/gui/gui_test_support.h"

namespace engine {
namespace {

class GuiDemoTest : public testing::GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        Gui::SetScreenSize({2400, 1350});
        demo = scene.CreateObject("demo")->AddComponent<GuiDemo>(1.5f);
    }
    Scene scene;
    GuiDemo* demo = nullptr;
};

TEST_F(GuiDemoTest, DrawsEveryPartOfTheScreen) {
    GuiPass::Run(scene);
    const RecordedText* title = recorder.FindText("开始比赛");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->fontSize, 57);
    EXPECT_FLOAT_EQ(title->pixelSize, 57 * 1.5f);
    EXPECT_EQ(title->screenRect.y, GuiDemo::TitleRect.y * 1.5f);
    // Latin sizes and alignments.
    ASSERT_NE(recorder.FindTextContaining("12 - upper left"), nullptr);
    EXPECT_EQ(recorder.FindTextContaining("12 - upper left")->alignment, TextAnchor::UpperLeft);
    EXPECT_EQ(recorder.FindText("圈速 1:23.456")->alignment, TextAnchor::MiddleRight);
    // The paragraph wraps into several lines.
    const RecordedText* paragraph = recorder.FindTextContaining("Long Latin words");
    ASSERT_NE(paragraph, nullptr);
    EXPECT_TRUE(paragraph->wordWrap);
    EXPECT_GE(paragraph->lines.size(), 3u);
    // The chat starts at the bottom: 9 lines of 30 + 8, plus 10 = 352 high content in 184 -> 168.
    EXPECT_EQ(demo->ChatScroll(), Vector2(0, 168));
    EXPECT_EQ(recorder.FindText("玩家1：第 1 圈进站"), nullptr);  // scrolled out of view
    ASSERT_NE(recorder.FindText("玩家9：第 9 圈进站"), nullptr);
    // Plain, mirrored and turned arrows.
    auto arrows = recorder.QuadsWithTexture(demo->Arrow());
    ASSERT_EQ(arrows.size(), 3u);
    EXPECT_EQ(arrows[0]->uv, Rect(0, 0, 1, 1));
    EXPECT_EQ(arrows[1]->uv, Rect(1, 0, -1, 1));
    EXPECT_NEAR(arrows[2]->matrix(0, 1), -1.5f, 1e-5f);  // 90 degrees under the 1.5 canvas scale
    // The long label in the clipping group is cut at the group's right edge.
    const RecordedText* clipped = recorder.FindTextContaining("Clipping group");
    ASSERT_NE(clipped, nullptr);
    EXPECT_EQ(clipped->clip, Rect(1100 * 1.5f, 520 * 1.5f, 300 * 1.5f, 120 * 1.5f));
    // The disabled button is dimmed.
    const RecordedText* locked = recorder.FindText("已锁定");
    ASSERT_NE(locked, nullptr);
    EXPECT_FLOAT_EQ(locked->color.a, 0.5f);
}

TEST_F(GuiDemoTest, StartButtonClicksThroughTheCanvasScale) {
    Vector2 centre = GuiDemo::StartButtonRect.Center() * 1.5f;
    GuiPass::QueueEvent(Event::Mouse(EventType::MouseDown, centre));
    GuiPass::Run(scene);
    GuiPass::QueueEvent(Event::Mouse(EventType::MouseUp, centre));
    GuiPass::Run(scene);
    EXPECT_EQ(demo->StartClicks(), 1);
    // The same point in canvas units (unscaled) misses.
    Vector2 unscaled = GuiDemo::StartButtonRect.Center() * 0.5f;
    GuiPass::QueueClick(unscaled);
    GuiPass::Run(scene);
    EXPECT_EQ(demo->StartClicks(), 1);
}

}  // namespace
}  // namespace engine
