#include <gtest/gtest.h>

#include "engine/gui/gui.h"
#include "tests/engine/gui/gui_test_support.h"

namespace engine {
namespace {

using testing::GuiFixture;

class ScrollViewTest : public GuiFixture {
protected:
    // The chat box shape: a 452 x 184 view over content 432 wide (w - 20) and 400 high.
    Rect view{69, 591, 452, 184};
    Rect content{0, 0, 432, 400};
    Vector2 scroll;
    std::function<void()> onGui = [this] {
        scroll = Gui::BeginScrollView(view, scroll, content);
        Gui::Label(Rect(10, 8, 414, 30), "第一行");
        Gui::EndScrollView();
    };
};

TEST_F(ScrollViewTest, ClampsTheIncomingPositionAndReturnsIt) {
    struct Case {
        Vector2 in, out;
    } cases[] = {
        {{0, 100000}, {0, 216}},  // "the bottom"
        {{0, -50}, {0, 0}},
        {{0, 100}, {0, 100}},
        {{500, 30}, {0, 30}},  // nothing to scroll sideways
    };
    for (const Case& c : cases) {
        scroll = c.in;
        Repaint(onGui);
        EXPECT_EQ(scroll, c.out) << c.in.x << "," << c.in.y;
    }
}

TEST_F(ScrollViewTest, ContentIsOffsetByTheScrollAndClippedToTheView) {
    scroll = {0, 20};
    Repaint(onGui);
    const RecordedText* line = recorder.FindText("第一行");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->rect.Position(), Vector2(69 + 10, 591 + 8 - 20));
    // The vertical scrollbar takes 20 units at the right: the content clip is 432 wide.
    EXPECT_EQ(line->clip, Rect(69, 591, 432, 184));
    // Scrolled to the bottom the first line lies wholly above the view and is not drawn.
    scroll = {0, 100000};
    Repaint(onGui);
    EXPECT_EQ(recorder.FindText("第一行"), nullptr);
}

TEST_F(ScrollViewTest, ShortContentHasNoScrollbarAndNoScroll) {
    content = Rect(0, 0, 432, 150);
    scroll = {0, 100000};
    Repaint(onGui);
    EXPECT_EQ(scroll, Vector2(0, 0));
    EXPECT_TRUE(recorder.Quads().empty());  // no track, no thumb
}

TEST_F(ScrollViewTest, WheelScrollsAndIsConsumed) {
    scroll = {0, 0};
    EventType after = EventType::Ignore;
    Pass(Event::Scroll({100, 600}, {0, 3}), [&] {
        onGui();
        after = Event::Current().Type();
    });
    EXPECT_EQ(scroll, Vector2(0, 60));
    EXPECT_EQ(after, EventType::Used);
    // Outside the view the wheel does nothing.
    Pass(Event::Scroll({10, 10}, {0, 3}), onGui);
    EXPECT_EQ(scroll, Vector2(0, 60));
    // Never past the end.
    Pass(Event::Scroll({100, 600}, {0, 30}), onGui);
    EXPECT_EQ(scroll, Vector2(0, 216));
}

TEST_F(ScrollViewTest, DraggingTheThumbScrollsProportionally) {
    // Track x 501..521, y 591..775; thumb 184 * 184 / 400 = 84.64 long, travel 99.36.
    scroll = {0, 0};
    Down({510, 600}, onGui);
    EXPECT_NE(Gui::ActiveControl(), 0);
    Drag({510, 600 + 49.68f}, onGui);
    EXPECT_NEAR(scroll.y, 108.0f, 0.01f);
    Drag({510, 900}, onGui);
    EXPECT_FLOAT_EQ(scroll.y, 216.0f);
    Up({510, 900}, onGui);
    EXPECT_EQ(Gui::ActiveControl(), 0);
    // A press on the track below the thumb pages down by one view height.
    scroll = {0, 0};
    Down({510, 770}, onGui);
    EXPECT_FLOAT_EQ(scroll.y, 184.0f);
}

TEST_F(ScrollViewTest, AFingerDragsTheContent) {
    scroll = {0, 0};
    auto touch = [](EventType type, Vector2 p) {
        Event e = Event::Mouse(type, p);
        e.SetTouch(true);
        return e;
    };
    Pass(touch(EventType::MouseDown, {200, 700}), onGui);
    Event drag = touch(EventType::MouseDrag, {200, 650});
    drag.SetScreenDelta({0, -50});
    Pass(drag, onGui);
    EXPECT_EQ(scroll, Vector2(0, 50));
    drag.SetScreenDelta({0, -1000});
    Pass(drag, onGui);
    EXPECT_EQ(scroll, Vector2(0, 216));
    Pass(touch(EventType::MouseUp, {200, 650}), onGui);
    EXPECT_EQ(Gui::ActiveControl(), 0);
    // A mouse press on the content does not drag it.
    Down({200, 700}, onGui);
    EXPECT_EQ(Gui::ActiveControl(), 0);
}

TEST_F(ScrollViewTest, ButtonsInsideFollowTheScroll) {
    scroll = {0, 100};
    int clicks = 0;
    auto withButton = [&] {
        scroll = Gui::BeginScrollView(view, scroll, content);
        clicks += Gui::Button(Rect(10, 150, 100, 30), "b") ? 1 : 0;  // at screen y 591 + 150 - 100 = 641
        Gui::EndScrollView();
    };
    Down({100, 650}, withButton);
    Up({100, 650}, withButton);
    EXPECT_EQ(clicks, 1);
    // Below the view's bottom edge the button is hidden and does not react.
    int hidden = 0;
    auto below = [&] {
        scroll = Gui::BeginScrollView(view, scroll, content);
        hidden += Gui::Button(Rect(10, 300, 100, 30), "b") ? 1 : 0;  // screen y 791..821 at scroll 100
        Gui::EndScrollView();
    };
    Down({100, 800}, below);
    Up({100, 800}, below);
    EXPECT_EQ(hidden, 0);
}

TEST_F(ScrollViewTest, BothScrollbarsWhenContentIsWideAndTall) {
    content = Rect(0, 0, 1000, 1000);
    scroll = {100000, 100000};
    Repaint(onGui);
    EXPECT_EQ(scroll, Vector2(1000 - 432, 1000 - 164));
}

}  // namespace
}  // namespace engine
