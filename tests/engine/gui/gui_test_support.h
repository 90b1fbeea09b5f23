/*
 * Runs GUI code without a window: a test passes a lambda, which is wrapped in one pass for one
 * event, and the drawing ends up in a recorder for inspection. Mouse helpers feed the same pass,
 * so a click takes a Down and then an Up over the same lambda. The Gui state is static, hence the
 * reset on both sides of a test.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "engine/gui/fixed_glyph_source.h"
#include "engine/gui/gui.h"
#include "engine/gui/gui_pass.h"
#include "engine/gui/recording_gui_renderer.h"

namespace engine::testing {

// Headless GUI: a 1600 x 900 screen, fixed glyph metrics and a recording renderer.
class GuiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Gui::Reset();
        GuiPass::Reset();
        Gui::SetScreenSize({1600.0f, 900.0f});
        Gui::SetRenderer(&recorder);
        Gui::SetGlyphSourceOverride(&glyphs);
    }
    void TearDown() override {
        Gui::Reset();
        GuiPass::Reset();
    }

    // One pass of one component's OnGui over event.
    void Pass(const Event& event, const std::function<void()>& onGui) {
        bool repaint = event.Type() == EventType::Repaint;
        // Mouse passes leave the recorded frame alone; a repaint replaces it.
        if (repaint) recorder.BeginFrame(Gui::ScreenSize());
        Gui::BeginPass(event);
        Gui::BeginComponent(1);
        onGui();
        Gui::EndComponent();
        Gui::EndPass();
    }
    // The default pointer lies far off screen, over no control.
    void Repaint(const std::function<void()>& onGui, Vector2 pointer = {-1e6f, -1e6f}) {
        Event e(EventType::Repaint);
        e.SetScreenMousePosition(pointer);
        Pass(e, onGui);
    }
    void Down(Vector2 p, const std::function<void()>& onGui) {
        Pass(Event::Mouse(EventType::MouseDown, p), onGui);
    }
    void Up(Vector2 p, const std::function<void()>& onGui) {
        Pass(Event::Mouse(EventType::MouseUp, p), onGui);
    }
    void Drag(Vector2 p, const std::function<void()>& onGui) {
        Pass(Event::Mouse(EventType::MouseDrag, p), onGui);
    }

    FixedGlyphSource glyphs;
    RecordingGuiRenderer recorder;
};

}  // namespace engine::testing
