#include <gtest/gtest.h>

#include <cmath>

#include "engine/gui/gui.h"
#include "engine/gui/gui_geometry.h"
#include "tests/engine/gui/gui_test_support.h"

namespace engine {
namespace {

using testing::GuiFixture;

void ExpectNear(Vector2 a, Vector2 b, float tolerance = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

TEST_F(GuiFixture, GroupOffsetAndMatrixScaleMapTheMouseToLocal) {
    Vector2 local;
    Pass(Event::Mouse(EventType::MouseDown, {250, 30}), [&] {
        Gui::SetMatrix(GuiGeometry::TranslateScale({0, 0}, 1.5f));
        Gui::BeginGroup(Rect(100, 0, 500, 500));
        local = Event::Current().MousePosition();
        Gui::EndGroup();
    });
    ExpectNear(local, {66.6667f, 20.0f});
}

TEST_F(GuiFixture, CanvasTransformWithSafeAreaOffset) {
    // Area at (40, 0) of a 1600 x 900 screen, 800 high, scale 0.5 from the bottom-left area origin.
    float screenH = 900, areaY = 20, areaH = 800;
    Matrix4x4 canvas = GuiGeometry::TranslateScale({40, screenH - (areaY + areaH)}, 0.5f);
    Vector2 local;
    Pass(Event::Mouse(EventType::MouseDown, {140, 280}), [&] {
        Gui::SetMatrix(canvas);
        local = Event::Current().MousePosition();
    });
    ExpectNear(local, {200, 400});
}

TEST_F(GuiFixture, RotationAboutAPivotMapsCorners) {
    // 90 degrees clockwise (y down) about c = (50, 30).
    Matrix4x4 r = GuiGeometry::RotationAbout(90.0f, {50, 30});
    struct Case {
        Vector2 in, out;
    } cases[] = {
        {{50, 30}, {50, 30}},  // the pivot stays
        {{60, 30}, {50, 40}},  // right of c goes below c
        {{50, 20}, {60, 30}},  // above c goes right of c
        {{40, 20}, {60, 20}},  // top-left corner of a 20 x 20 box about c
        {{60, 40}, {40, 40}},  // bottom-right corner
    };
    for (const Case& c : cases) ExpectNear(GuiGeometry::Apply(r, c.in), c.out);
    ExpectNear(GuiGeometry::Apply(GuiGeometry::RotationAbout(180.0f, {50, 30}), {60, 35}), {40, 25});
}

TEST_F(GuiFixture, ClickThroughRotatedAndScaledMatrixUsesTheInverse) {
    // Canvas scale 2 with a 10 px offset, then a 90 degree turn about the button's centre (inside a group).
    Rect button(20, 10, 40, 20);  // centre (40, 20) in group coordinates
    int clicks = 0;
    auto onGui = [&] {
        Gui::SetMatrix(GuiGeometry::TranslateScale({10, 10}, 2.0f));
        Gui::BeginGroup(Rect(100, 50, 400, 400));
        Matrix4x4 saved = Gui::Matrix();
        Gui::RotateAroundPivot(90.0f, button.Center());
        clicks += Gui::Button(button, "") ? 1 : 0;
        Gui::SetMatrix(saved);
        Gui::EndGroup();
    };
    // The turned button covers 30..50 x 0..40 in group units, i.e. GUI x 130..150, y 50..90,
    // i.e. screen x 270..310, y 110..190. A point left of centre in the rotated frame:
    // local (35, 20) is 5 left of the centre -> turned: 5 above it -> group (40, 15) -> screen (290, 140).
    Vector2 local;
    Pass(Event::Mouse(EventType::MouseDown, {290, 140}), [&] {
        Gui::SetMatrix(GuiGeometry::TranslateScale({10, 10}, 2.0f));
        Gui::BeginGroup(Rect(100, 50, 400, 400));
        Gui::RotateAroundPivot(90.0f, button.Center());
        local = Event::Current().MousePosition();
        Gui::EndGroup();
    });
    ExpectNear(local, {35, 20});

    // Inside the turned button but outside the unturned one: clicks.
    Down({300, 180}, onGui);
    Up({300, 180}, onGui);
    EXPECT_EQ(clicks, 1);
    // Inside the unturned one only (group (22, 12) -> screen (254, 134)): no click.
    Down({254, 134}, onGui);
    Up({254, 134}, onGui);
    EXPECT_EQ(clicks, 1);
}

TEST_F(GuiFixture, MirroredTextureAboutACentreWithScale) {
    // Drawing under scale(-1, 1) about the centre puts the quad back in place with a flipped matrix.
    Texture* white = Gui::WhiteTexture();
    Repaint([&] {
        Gui::ScaleAroundPivot({-1, 1}, {150, 50});
        Gui::DrawTexture(Rect(100, 0, 100, 100), white);
    });
    ASSERT_EQ(recorder.Quads().size(), 1u);
    EXPECT_EQ(recorder.Quads()[0].screenRect, Rect(100, 0, 100, 100));
    EXPECT_FLOAT_EQ(recorder.Quads()[0].matrix(0, 0), -1.0f);
}

TEST_F(GuiFixture, NestedGroupsOffsetAndClip) {
    Repaint([&] {
        Gui::BeginGroup(Rect(100, 100, 400, 300));
        Gui::BeginGroup(Rect(350, 50, 200, 100));  // runs 150 past the outer group's right edge
        EXPECT_EQ(Gui::ClipRect(), Rect(450, 150, 50, 100));
        Gui::DrawTexture(Rect(10, 10, 20, 20), Gui::WhiteTexture());
        Gui::DrawTexture(Rect(100, 10, 20, 20), Gui::WhiteTexture());  // wholly outside the clip
        Gui::EndGroup();
        EXPECT_EQ(Gui::ClipRect(), Rect(100, 100, 400, 300));
        Gui::Label(Rect(0, 0, 100, 20), "内");
        Gui::EndGroup();
        EXPECT_EQ(Gui::ClipRect(), Rect(0, 0, 1600, 900));
    });
    ASSERT_EQ(recorder.Quads().size(), 1u);
    EXPECT_EQ(recorder.Quads()[0].rect, Rect(460, 160, 20, 20));
    EXPECT_EQ(recorder.Quads()[0].clip, Rect(450, 150, 50, 100));
    ASSERT_EQ(recorder.Texts().size(), 1u);
    EXPECT_EQ(recorder.Texts()[0].rect.Position(), Vector2(100, 100));
    EXPECT_EQ(recorder.Texts()[0].clip, Rect(100, 100, 400, 300));
}

TEST_F(GuiFixture, GroupClipUnderScaleIsInScreenPixels) {
    Repaint([&] {
        Gui::SetMatrix(GuiGeometry::TranslateScale({40, 10}, 0.5f));
        Gui::BeginGroup(Rect(400, 0, 1600, 900));
        EXPECT_EQ(Gui::ClipRect(), Rect(240, 10, 800, 450));
        Gui::EndGroup();
    });
}

TEST_F(GuiFixture, ControlsOutsideTheVisibleClipDoNotReact) {
    int clicks = 0;
    auto onGui = [&] {
        Gui::BeginGroup(Rect(0, 0, 100, 100));
        clicks += Gui::Button(Rect(80, 80, 50, 50), "") ? 1 : 0;  // partly outside the group
        Gui::EndGroup();
    };
    Down({110, 110}, onGui);  // on the button's hidden part
    Up({110, 110}, onGui);
    EXPECT_EQ(clicks, 0);
    Down({90, 90}, onGui);
    Up({90, 90}, onGui);
    EXPECT_EQ(clicks, 1);
}

TEST_F(GuiFixture, DrawStateIsFreshForEachComponentCall) {
    Pass(Event(EventType::Repaint), [] {
        Gui::SetColor(Color(1, 0, 0, 1));
        Gui::SetEnabled(false);
        Gui::SetMatrix(GuiGeometry::TranslateScale({5, 5}, 2.0f));
        Gui::BeginGroup(Rect(10, 10, 10, 10));  // left open: closed for us, with a warning
    });
    Pass(Event(EventType::Repaint), [] {
        EXPECT_EQ(Gui::Color(), Color::White());
        EXPECT_TRUE(Gui::Enabled());
        EXPECT_EQ(Gui::Matrix(), Matrix4x4::Identity());
        EXPECT_EQ(Gui::ClipRect(), Rect(0, 0, 1600, 900));
    });
}

TEST(GuiGeometryTest, SingularMatrixIsRefused) {
    Gui::Reset();
    Gui::SetMatrix(GuiGeometry::TranslateScale({0, 0}, 0.0f));
    EXPECT_EQ(Gui::Matrix(), Matrix4x4::Identity());
    Gui::Reset();
}

}  // namespace
}  // namespace engine
