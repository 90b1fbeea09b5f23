// Cost of the interface's GUI pass over the full in-race HUD of two players: one input event and the
// repaint, drawn into the recording renderer.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/racing_game.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/gui/fixed_glyph_source.h"
#include "engine/gui/gui.h"
#include "engine/gui/gui_pass.h"
#include "engine/gui/recording_gui_renderer.h"
#include "services/account_client.h"
#include "tests/common/offline_web.h"

using namespace KagiroRacing;

namespace {

void BM_RaceHUDTwoPlayers(benchmark::State& state) {
    const auto data = std::filesystem::temp_directory_path() / "kagiro-ui-bench";
    engine::App::Init(std::vector<std::string>{"kagiro", "-headless", "-data-dir", data.string()});
    engine::Log::SetQuiet(true);
    engine::Gui::Reset();
    engine::GuiPass::Reset();
    engine::FixedGlyphSource glyphs;
    engine::RecordingGuiRenderer recorder;
    engine::Gui::SetScreenSize({1600.0f, 900.0f});
    engine::Gui::SetRenderer(&recorder);
    engine::Gui::SetGlyphSourceOverride(&glyphs);
    KagiroRacing::Testing::OfflineWeb web;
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
    for (auto _ : state) {
        engine::GuiPass::QueueEvent(engine::Event::Mouse(engine::EventType::MouseDown, {5000, 5000}));
        engine::GuiPass::Run(*scene);
    }
    scene.reset();
    engine::Gui::Reset();
    engine::GuiPass::Reset();
}
BENCHMARK(BM_RaceHUDTwoPlayers)->Unit(benchmark::kMicrosecond);

}  // namespace
