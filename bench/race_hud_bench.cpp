// Cost of the interface's GUI pass over the full in-race HUD of two players (both header, tyre, order,
// notice, speed and minimap panels, the touch controls with the ERS button and the pause button):
// one input event and the repaint, drawn into the recording renderer, and through the sprite batch with
// the interface font.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/racing_game.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/gui/fixed_glyph_source.h"
#include "engine/gui/font_glyph_source.h"
#include "engine/gui/gui.h"
#include "engine/gui/gui_pass.h"
#include "engine/gui/recording_gui_renderer.h"
#include "engine/gui/sprite_batch_gui_renderer.h"
#include "engine/render/sprite_batch.h"
#include "services/account_client.h"
#include "tests/common/offline_web.h"
#include "ui/mobile_drive.h"

using namespace KagiroRacing;

namespace {

// A racing session of two players with the boost offered to both.
std::unique_ptr<engine::Scene> TwoPlayerRace(bool touch) {
    const auto data = std::filesystem::temp_directory_path() / "kagiro-ui-bench";
    engine::App::Init(std::vector<std::string>{"kagiro", "-headless", "-data-dir", data.string()});
    engine::Log::SetQuiet(true);
    engine::Gui::Reset();
    engine::GuiPass::Reset();
    engine::Gui::SetScreenSize({1600.0f, 900.0f});
    MobileDrive::ReviewEnabled = touch;
    auto scene = std::make_unique<engine::Scene>();
    RacingGame* game = scene->CreateObject("Session")->AddComponent<RacingGame>();
    scene->Step(1.0f / 60.0f);
    scene->Step(1.0f / 60.0f);
    // Offline, as a guest: the race starts from the set-up page.
    for (int i = 0; i < 10 && !game->accounts->Ready; ++i) scene->Step(1.0f / 60.0f);
    game->accounts->Guest();
    game->session.BeginRace();
    for (int i = 0; i < 600 && game->session.state != RaceState::Racing; ++i) scene->Step(1.0f / 60.0f);
    game->session.racePlayers = 2;
    for (ERSController& ers : game->session.ers) {
        ers.Enabled = true;
        ers.Available = true;
        ers.started = -1.0f;
    }
    return scene;
}

void Frame(engine::Scene& scene) {
    engine::GuiPass::QueueEvent(engine::Event::Mouse(engine::EventType::MouseDown, {5000, 5000}));
    engine::GuiPass::Run(scene);
}

void Finish(std::unique_ptr<engine::Scene>& scene) {
    scene.reset();
    MobileDrive::ReviewEnabled = false;
    engine::Gui::Reset();
    engine::GuiPass::Reset();
}

void BM_RaceHUDTwoPlayers(benchmark::State& state) {
    Testing::OfflineWeb web;
    engine::FixedGlyphSource glyphs;
    engine::RecordingGuiRenderer recorder;
    auto scene = TwoPlayerRace(state.range(0) != 0);
    engine::Gui::SetRenderer(&recorder);
    engine::Gui::SetGlyphSourceOverride(&glyphs);
    for (auto _ : state) Frame(*scene);
    Finish(scene);
}
BENCHMARK(BM_RaceHUDTwoPlayers)->Arg(0)->Arg(1)->ArgName("touch")->Unit(benchmark::kMicrosecond);

void BM_RaceHUDTwoPlayersSpriteBatch(benchmark::State& state) {
    Testing::OfflineWeb web;
    auto scene = TwoPlayerRace(true);
    if (!engine::FontGlyphSource::Default()) {
        state.SkipWithError("no interface font");
        Finish(scene);
        return;
    }
    engine::Gui::SetRenderer(&engine::SpriteBatchGuiRenderer::Shared());
    Frame(*scene);  // rasterise the glyphs once
    for (auto _ : state) {
        Frame(*scene);
        engine::SpriteBatch::Flush(1600, 900);
    }
    Finish(scene);
}
BENCHMARK(BM_RaceHUDTwoPlayersSpriteBatch)->Unit(benchmark::kMicrosecond);

}  // namespace
