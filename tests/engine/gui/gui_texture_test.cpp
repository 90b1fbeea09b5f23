/*
 * Checks how a texture is fitted into a rect, first as plain arithmetic and then through the draw
 * calls. The arithmetic needs no fixture, as a rect, an aspect and a mode go in and a drawn rect
 * with its uv comes out. The other tests draw inside a repaint and read back the recorded quads,
 * whose rects already include the group offset.
 */
#include <gtest/gtest.h>

#include "engine/gui/gui.h"
#include "engine/gui/gui_geometry.h"
#include "engine/render/texture2d.h"
#include "tests/engine/gui/gui_test_support.h"

namespace engine {
namespace {

using testing::GuiFixture;

TEST(GuiGeometryTest, PlaceTextureByScaleMode) {
    // Fitting aspect 1 into 200 x 100 gives a 100 x 100 square at x (200 - 100) / 2 = 50. Cropping
    // keeps the whole rect and trims the uv instead: half the texture's height shows, from 0.25 to
    // 0.75.
    struct Case {
        Rect rect;
        float aspect;
        ScaleMode mode;
        Rect drawn, uv;
    } cases[] = {
        {{0, 0, 200, 100}, 1.0f, ScaleMode::StretchToFill, {0, 0, 200, 100}, {0, 0, 1, 1}},
        {{0, 0, 200, 100}, 1.0f, ScaleMode::ScaleToFit, {50, 0, 100, 100}, {0, 0, 1, 1}},
        {{10, 20, 100, 200}, 2.0f, ScaleMode::ScaleToFit, {10, 95, 100, 50}, {0, 0, 1, 1}},
        {{0, 0, 200, 100}, 1.0f, ScaleMode::ScaleAndCrop, {0, 0, 200, 100}, {0, 0.25f, 1, 0.5f}},
        {{0, 0, 100, 100}, 4.0f, ScaleMode::ScaleAndCrop, {0, 0, 100, 100}, {0.375f, 0, 0.25f, 1}},
        // Negative width: the same place, mirrored.
        {{200, 0, -200, 100}, 1.0f, ScaleMode::StretchToFill, {0, 0, 200, 100}, {1, 0, -1, 1}},
        {{200, 0, -200, 100}, 1.0f, ScaleMode::ScaleToFit, {50, 0, 100, 100}, {1, 0, -1, 1}},
        {{0, 100, 50, -100}, 1.0f, ScaleMode::StretchToFill, {0, 0, 50, 100}, {0, 1, 1, -1}},
    };
    for (const Case& c : cases) {
        TexturePlacement p = GuiGeometry::PlaceTexture(c.rect, c.aspect, c.mode);
        EXPECT_EQ(p.rect, c.drawn) << static_cast<int>(c.mode) << " " << c.rect.x << "," << c.rect.width;
        EXPECT_EQ(p.uv, c.uv) << static_cast<int>(c.mode) << " " << c.rect.x << "," << c.rect.width;
    }
}

TEST_F(GuiFixture, DrawTextureUsesTheTextureAspectAndMirrors) {
    Texture2D joystick(256, 128);
    Repaint([&] {
        Gui::BeginGroup(Rect(100, 0, 800, 800));
        Gui::DrawTexture(Rect(0, 0, 136, 136), &joystick, ScaleMode::ScaleToFit);
        // Steer right: the left-arrow artwork mirrored about its centre.
        Rect r(300, 700, 159, 159);
        // The rect starts at its right edge, 459, and runs back 159, so it covers the same place
        // as r.
        Gui::DrawTexture(Rect(r.XMax(), r.y, -r.width, r.height), &joystick);
        Gui::EndGroup();
    });
    ASSERT_EQ(recorder.Quads().size(), 2u);
    // The texture is 2:1, so 136 wide gives 68 high, centred at (136 - 68) / 2 = 34. The group
    // adds 100 to x.
    EXPECT_EQ(recorder.Quads()[0].rect, Rect(100, 34, 136, 68));
    EXPECT_EQ(recorder.Quads()[0].texture, &joystick);
    EXPECT_EQ(recorder.Quads()[1].rect, Rect(400, 700, 159, 159));
    EXPECT_EQ(recorder.Quads()[1].uv, Rect(1, 0, -1, 1));
}

TEST_F(GuiFixture, TextureDrawsOnlyOnRepaintAndSkipsNone) {
    Texture2D t(4, 4);
    Down({1, 1}, [&] { Gui::DrawTexture(Rect(0, 0, 10, 10), &t); });
    Repaint([&] {
        Gui::DrawTexture(Rect(0, 0, 10, 10), nullptr);
        Gui::DrawTexture(Rect(-100, -100, 10, 10), &t);  // off screen: culled
        Gui::DrawTextureWithTexCoords(Rect(0, 0, 10, 10), &t, Rect(0.5f, 0, 0.5f, 1));
    });
    // Neither the null texture nor the culled rect leaves a quad, so the one recorded is the
    // half-texture draw.
    ASSERT_EQ(recorder.Quads().size(), 1u);
    EXPECT_EQ(recorder.Quads()[0].uv, Rect(0.5f, 0, 0.5f, 1));
}

}  // namespace
}  // namespace engine
