// Cost of the GUI pass for a screen of the size the front end draws: 150 labels, 40 buttons and a chat
// scroll view of 30 wrapped lines, over one input event and the repaint.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/gui/fixed_glyph_source.h"
#include "engine/gui/font_glyph_source.h"
#include "engine/gui/gui.h"
#include "engine/gui/recording_gui_renderer.h"
#include "engine/gui/sprite_batch_gui_renderer.h"
#include "engine/render/sprite_batch.h"

using namespace engine;

namespace {

// Lays out a 1600 x 900 page, which the 1.5 scale stretches over the 2400 x 1350 screen: label 149
// sits at x = 9 * 160 = 1440, y = 14 * 60 = 840. RunFrame calls it in both passes, and an
// immediate-mode GUI needs the same controls in the same order each time.
void Screen() {
    Gui::SetMatrix(GuiGeometry::TranslateScale({0, 0}, 1.5f));
    GuiStyle text = Gui::Skin().label;
    for (int i = 0; i < 150; ++i) {
        // Sizes run from 14 to 43 and the alignment goes through nine values, so the text does not
        // share a single style.
        text.fontSize = 14 + i % 30;
        text.alignment = static_cast<TextAnchor>(i % 9);
        Gui::Label(Rect(static_cast<float>(i % 10) * 160, static_cast<float>(i / 10) * 60, 150, 50),
                   "圈速 1:23." + std::to_string(i), text);
    }
    for (int i = 0; i < 40; ++i)
        Gui::Button(Rect(static_cast<float>(i % 8) * 200, 600 + static_cast<float>(i / 8) * 50, 190, 44),
                    "开始比赛");
    // Static, so the position returned by one pass is handed to the next. It starts far beyond the
    // content, which is 30 * 38 = 1140 high.
    static Vector2 scroll(0, 100000);
    // Copied after the label loop, so the chat lines inherit the last label's alignment, 149 % 9 =
    // 5, while the size is set anew.
    GuiStyle line = text;
    line.wordWrap = true;
    line.fontSize = 19;
    scroll = Gui::BeginScrollView(Rect(1000, 100, 452, 184), scroll, Rect(0, 0, 432, 30 * 38));
    for (int i = 0; i < 30; ++i)
        Gui::Label(Rect(10, static_cast<float>(i) * 38, 414, 30),
                   "玩家" + std::to_string(i) + "：这是一条比较长的聊天消息 with words", line);
    Gui::EndScrollView();
}

void RunFrame() {
    // The click lies outside the 2400 x 1350 screen, so the controls process the event without one
    // being pressed.
    Gui::BeginPass(Event::Mouse(EventType::MouseDown, {5000, 5000}));
    Gui::BeginComponent(1);
    Screen();
    Gui::EndComponent();
    Gui::EndPass();
    Event repaint(EventType::Repaint);
    repaint.SetScreenMousePosition({300, 300});
    // Only the repaint draws, so the renderer's frame begins here and not before the mouse event.
    if (Gui::Renderer()) Gui::Renderer()->BeginFrame({2400, 1350});
    Gui::BeginPass(repaint);
    Gui::BeginComponent(1);
    Screen();
    Gui::EndComponent();
    Gui::EndPass();
}

void BM_GuiFrameRecording(benchmark::State& state) {
    Gui::Reset();
    Gui::SetScreenSize({2400, 1350});
    FixedGlyphSource glyphs;
    RecordingGuiRenderer recorder;
    Gui::SetGlyphSourceOverride(&glyphs);
    Gui::SetRenderer(&recorder);
    for (auto _ : state) RunFrame();
    // Gui holds the addresses of the two local objects, so it is reset before they go out of
    // scope.
    Gui::Reset();
}
BENCHMARK(BM_GuiFrameRecording)->Unit(benchmark::kMicrosecond);

void BM_GuiFrameSpriteBatch(benchmark::State& state) {
    Gui::Reset();
    Gui::SetScreenSize({2400, 1350});
    if (!FontGlyphSource::Default()) {
        state.SkipWithError("no interface font");
        return;
    }
    Gui::SetRenderer(&SpriteBatchGuiRenderer::Shared());
    RunFrame();  // rasterise the glyphs once
    for (auto _ : state) {
        RunFrame();
        // Flushing inside the loop counts the submission of the batched sprites as part of the
        // frame.
        SpriteBatch::Flush(2400, 1350);
    }
    Gui::Reset();
}
BENCHMARK(BM_GuiFrameSpriteBatch)->Unit(benchmark::kMicrosecond);

}  // namespace
