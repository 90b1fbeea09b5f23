/*
 * Drives buttons, labels, boxes and textures with hand-made events and checks what they return and
 * what a recorder sees drawn. Controls are immediate mode: the same callback runs again for each
 * event, so a mouse-down makes a button active, a mouse-up over it yields the click, and a repaint
 * draws and settles which control is hot. The active id is Gui-wide state that lasts between
 * passes, which is what lets press and release arrive in separate frames.
 */
#include <gtest/gtest.h>

#include "engine/gui/gui.h"
#include "engine/render/texture2d.h"
#include "tests/engine/gui/gui_test_support.h"

namespace engine {
namespace {

using testing::GuiFixture;

// Holds the button under test and a click total that keeps adding up across Frame calls, so later
// checks in a test see the running sum.
class GuiButtonTest : public GuiFixture {
protected:
    // Runs the button over one event (plus the frame's repaint) and counts true results.
    void Frame(std::initializer_list<Event> events, Vector2 pointer) {
        // The button is called for each event and again for the repaint, and every true is added,
        // so a click reported in two passes would show up as 2.
        for (const Event& e : events) Pass(e, [&] { clicks += Gui::Button(rect, "开始比赛") ? 1 : 0; });
        Repaint([&] { clicks += Gui::Button(rect, "开始比赛") ? 1 : 0; }, pointer);
    }
    Rect rect{0.0f, 0.0f, 100.0f, 40.0f};
    int clicks = 0;
};

TEST_F(GuiButtonTest, PressAndReleaseInsideClicksOnceOverAllPasses) {
    Frame({Event::Mouse(EventType::MouseDown, {10, 10}), Event::Mouse(EventType::MouseUp, {10, 10})},
          {10, 10});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Gui::ActiveControl(), 0);
}

TEST_F(GuiButtonTest, PressAndReleaseInTwoFramesIsOneClick) {
    Frame({Event::Mouse(EventType::MouseDown, {10, 10})}, {10, 10});
    EXPECT_EQ(clicks, 0);
    // The press outlives its frame: the id stays active until the mouse-up arrives.
    EXPECT_NE(Gui::ActiveControl(), 0);
    // A frame without events runs only the repaint, which must not end the press.
    Frame({}, {12, 12});
    // The pointer has moved but (15, 12) is still inside the 100 x 40 rectangle, so the drag does
    // not cancel the click.
    Frame({Event::Mouse(EventType::MouseDrag, {15, 12}), Event::Mouse(EventType::MouseUp, {15, 12})},
          {15, 12});
    EXPECT_EQ(clicks, 1);
}

TEST_F(GuiButtonTest, ReleaseOutsideDoesNotClickAndFreesThePress) {
    Frame({Event::Mouse(EventType::MouseDown, {10, 10}), Event::Mouse(EventType::MouseUp, {300, 10})},
          {300, 10});
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(Gui::ActiveControl(), 0);
    // Pressing outside and releasing inside is no click either.
    Frame({Event::Mouse(EventType::MouseDown, {300, 10}), Event::Mouse(EventType::MouseUp, {10, 10})},
          {10, 10});
    EXPECT_EQ(clicks, 0);
}

TEST_F(GuiButtonTest, DisabledButtonNeverFiresAndDrawsDimmed) {
    auto disabled = [&] {
        // The flag is Gui-wide and not an argument of the button, so it is set back right after
        // the call.
        Gui::SetEnabled(false);
        clicks += Gui::Button(rect, "x") ? 1 : 0;
        Gui::SetEnabled(true);
    };
    Down({10, 10}, disabled);
    Up({10, 10}, disabled);
    Repaint(disabled, {10, 10});
    EXPECT_EQ(clicks, 0);
    ASSERT_FALSE(recorder.Quads().empty());
    EXPECT_FLOAT_EQ(recorder.Quads()[0].color.a, 0.5f);
    // Disabled between press and release: no click.
    Down({10, 10}, [&] { clicks += Gui::Button(rect, "x") ? 1 : 0; });
    Up({10, 10}, disabled);
    EXPECT_EQ(clicks, 0);
}

TEST_F(GuiButtonTest, OnlyTheLeftButtonPresses) {
    // The third argument is the mouse button; the other tests leave it out and get the left one.
    Frame({Event::Mouse(EventType::MouseDown, {10, 10}, 1), Event::Mouse(EventType::MouseUp, {10, 10}, 1)},
          {10, 10});
    EXPECT_EQ(clicks, 0);
}

TEST_F(GuiButtonTest, UsedEventIsNotSeenByLaterControls) {
    int first = 0, second = 0;
    // Starts at a value other than Used, so the check below fails if the callback does not run.
    EventType seenBySecond = EventType::Ignore;
    auto onGui = [&] {
        first += Gui::Button(rect, "a") ? 1 : 0;
        seenBySecond = Event::Current().Type();
        second += Gui::Button(rect, "b") ? 1 : 0;  // same place, drawn over the first
    };
    // The first button uses the mouse-down, so the second one, called later in the same pass, has
    // no press to take. The release then counts for the first alone.
    Down({10, 10}, onGui);
    EXPECT_EQ(seenBySecond, EventType::Used);
    Up({10, 10}, onGui);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(GuiButtonTest, HotAndActiveFollowThePointer) {
    int64_t firstId = 0;
    auto onGui = [&] {
        // Ids are handed out in call order, so the next control gets this one plus 1 and the
        // second button firstId + 1. Taking the id inside the callback keeps the numbering equal
        // from pass to pass.
        firstId = Gui::GetControlId() + 1;  // the id the button below takes
        Gui::Button(rect, "a");
        Gui::Button(Rect(200, 0, 100, 40), "b");
    };
    // The pointer passed to the repaint settles the hot control: (10, 10) is in the first button,
    // (210, 10) in the second, which spans x from 200 to 300, and (500, 500) in neither, which
    // gives 0.
    Repaint(onGui, {10, 10});
    EXPECT_EQ(Gui::HotControl(), firstId);
    Repaint(onGui, {210, 10});
    EXPECT_EQ(Gui::HotControl(), firstId + 1);
    Repaint(onGui, {500, 500});
    EXPECT_EQ(Gui::HotControl(), 0);

    Down({10, 10}, onGui);
    EXPECT_EQ(Gui::ActiveControl(), firstId);
    // While pressed, the other button does not light up and the pressed one shows its active state.
    Repaint(onGui, {210, 10});
    // Quads come in call order and belong to the latest repaint, so index 0 is the held button and
    // index 1 the other.
    ASSERT_GE(recorder.Quads().size(), 2u);
    const GuiSkin& skin = Gui::Skin();
    EXPECT_EQ(recorder.Quads()[0].texture, skin.button.normal.background);  // pressed, pointer outside
    EXPECT_EQ(recorder.Quads()[1].texture,
              skin.button.normal.background);  // not hovered while another is held
    Repaint(onGui, {10, 10});
    EXPECT_EQ(recorder.Quads()[0].texture, skin.button.active.background);
}

TEST_F(GuiButtonTest, StateColoursAndBackgroundTint) {
    GuiStyle style = Gui::Skin().button;
    // Only the normal background and the two text colours are replaced. The hover background stays
    // the one copied from the skin, which the last check relies on.
    style.normal.background = Gui::WhiteTexture();
    style.normal.textColor = Color(0, 0, 0, 1);
    style.hover.textColor = Color(1, 1, 1, 1);
    style.fontSize = 22;
    Color orange(1.0f, 0.48f, 0.05f, 1.0f);
    auto onGui = [&] {
        Gui::SetBackgroundColor(orange);
        Gui::Button(rect, "开始", style);
        Gui::SetBackgroundColor(Color::White());
    };
    Repaint(onGui);
    ASSERT_EQ(recorder.Quads().size(), 1u);
    EXPECT_EQ(recorder.Quads()[0].texture, Gui::WhiteTexture());
    EXPECT_EQ(recorder.Quads()[0].color, orange);
    ASSERT_EQ(recorder.Texts().size(), 1u);
    // The background tint reaches the quad only; the text keeps the style's own black.
    EXPECT_EQ(recorder.Texts()[0].color, Color(0, 0, 0, 1));
    EXPECT_EQ(recorder.Texts()[0].fontSize, 22);
    Repaint(onGui, {10, 10});
    EXPECT_EQ(recorder.Texts()[0].color, Color(1, 1, 1, 1));
    // Hover has no background of its own in the skin? It does; the text colour is the hover one.
    EXPECT_EQ(recorder.Quads()[0].texture, style.hover.background);
}

TEST_F(GuiButtonTest, RepeatButtonFiresOnEachRepaintWhileHeld) {
    int repeats = 0;
    auto onGui = [&] { repeats += Gui::RepeatButton(rect, "+") ? 1 : 0; };
    // The total of 2 comes from the two repaints at (10, 10) while held. The repaint at x = 300
    // and the passes from the release on add nothing.
    Down({10, 10}, onGui);
    Repaint(onGui, {10, 10});
    Repaint(onGui, {10, 10});
    Repaint(onGui, {300, 10});  // slid off: not while outside
    Up({10, 10}, onGui);
    Repaint(onGui, {10, 10});
    EXPECT_EQ(repeats, 2);
}

TEST_F(GuiButtonTest, InvisibleButtonClicksAndDrawsNothing) {
    int hits = 0;
    auto onGui = [&] { hits += Gui::InvisibleButton(rect) ? 1 : 0; };
    // The last whole point inside the 100 x 40 rectangle, the counterpart to x = 100 further down.
    Down({99, 39}, onGui);
    Up({99, 39}, onGui);
    Repaint(onGui, {50, 20});
    EXPECT_EQ(hits, 1);
    EXPECT_TRUE(recorder.Quads().empty());
    EXPECT_TRUE(recorder.Texts().empty());
    // Right and bottom edges are outside.
    Down({100, 20}, onGui);
    Up({100, 20}, onGui);
    EXPECT_EQ(hits, 1);
}

TEST_F(GuiFixture, LabelAndBoxDrawOnlyOnRepaint) {
    auto onGui = [] {
        Gui::Label(Rect(10, 20, 200, 30), "圈速");
        Gui::Box(Rect(0, 0, 50, 50), "");
    };
    Down({5, 5}, onGui);
    EXPECT_TRUE(recorder.Texts().empty());
    Repaint(onGui);
    ASSERT_EQ(recorder.Texts().size(), 1u);
    EXPECT_EQ(recorder.Texts()[0].text, "圈速");
    // The label brings no background quad and the box's empty string no text, so one of each is
    // recorded.
    ASSERT_EQ(recorder.Quads().size(), 1u);
    EXPECT_EQ(recorder.Quads()[0].kind, GuiQuadKind::Background);
}

TEST_F(GuiFixture, ColourTintsTexturesAndTextContentColourOnlyText) {
    Texture2D texture(8, 4);
    GuiStyle style = Gui::Skin().label;
    style.normal.textColor = Color(1, 1, 1, 1);
    Repaint([&] {
        Gui::SetColor(Color(1, 0, 0, 0.5f));
        Gui::SetContentColor(Color(0, 1, 1, 1));
        Gui::DrawTexture(Rect(0, 0, 10, 10), &texture);
        Gui::Label(Rect(0, 0, 100, 20), "a", style);
        Gui::SetColor(Color::White());
        Gui::DrawTexture(Rect(0, 0, 10, 10), &texture, ScaleMode::StretchToFill, true, 0.0f,
                         Color(0, 1, 0, 1));
    });
    ASSERT_EQ(recorder.Quads().size(), 2u);
    // The content colour has red 0 and would have blackened this quad; textures take the global
    // colour alone.
    EXPECT_EQ(recorder.Quads()[0].color, Color(1, 0, 0, 0.5f));
    EXPECT_EQ(recorder.Quads()[1].color, Color(0, 1, 0, 1));
    ASSERT_EQ(recorder.Texts().size(), 1u);
    // Style, content and global colour multiply per channel: (1, 1, 1, 1) x (0, 1, 1, 1) x (1, 0,
    // 0, 0.5) gives (0, 0, 0, 0.5).
    EXPECT_EQ(recorder.Texts()[0].color, Color(0, 0, 0, 0.5f));
    // Quads and texts are kept in separate lists; order is what relates them, here texture, label,
    // texture as called.
    EXPECT_LT(recorder.Quads()[0].order, recorder.Texts()[0].order);
    EXPECT_LT(recorder.Texts()[0].order, recorder.Quads()[1].order);
}

TEST_F(GuiFixture, WhiteTextureIsPlainWhite) {
    Texture2D* white = dynamic_cast<Texture2D*>(Gui::WhiteTexture());
    ASSERT_NE(white, nullptr);
    // Repeated calls must return the same object, since other checks compare textures by pointer.
    EXPECT_EQ(Gui::WhiteTexture(), Gui::WhiteTexture());
    for (int y = 0; y < white->Height(); ++y)
        for (int x = 0; x < white->Width(); ++x) EXPECT_EQ(white->GetPixel(x, y), Color::White());
}

TEST_F(GuiFixture, StyleCopiesAreIndependent) {
    GuiStyle a = Gui::Skin().label;
    a.fontSize = 40;
    a.normal.textColor = Color(1, 0, 0, 1);
    a.padding = RectOffset(12, 12, 5, 5);
    EXPECT_NE(Gui::Skin().label.fontSize, 40);
    EXPECT_NE(Gui::Skin().label.padding, a.padding);
    GuiStyle field = Gui::Skin().textField;
    field.fontSize = 25;
    field.padding = RectOffset(12, 12, 5, 5);
    Repaint([&] { Gui::Button(Rect(0, 0, 300, 50), "点击输入", field); });
    ASSERT_EQ(recorder.Texts().size(), 1u);
    // The padding comes off the 300 x 50 rectangle: 300 - 12 - 12 = 276 wide and 50 - 5 - 5 = 40
    // high.
    EXPECT_EQ(recorder.Texts()[0].rect, Rect(12, 5, 276, 40));
    EXPECT_EQ(recorder.Texts()[0].fontSize, 25);
}

}  // namespace
}  // namespace engine
