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
#include "online/online_client.h"
#include "services/account_client.h"
#include "tests/common/offline_web.h"
#include "tests/online/fake_socket.h"
#include "ui/mobile_drive.h"
#include "ui/race_hud.h"

using namespace KagiroRacing;

namespace {

// A headless game on the set-up page, offline, once its session check has failed.
RacingGame* StartGame(std::unique_ptr<engine::Scene>& scene, bool touch) {
    const auto data = std::filesystem::temp_directory_path() / "kagiro-ui-bench";
    engine::App::Init(std::vector<std::string>{"kagiro", "-headless", "-data-dir", data.string()});
    engine::Log::SetQuiet(true);
    engine::Gui::Reset();
    engine::GuiPass::Reset();
    engine::Gui::SetScreenSize({1600.0f, 900.0f});
    MobileDrive::ReviewEnabled = touch;
    scene = std::make_unique<engine::Scene>();
    RacingGame* game = scene->CreateObject("Session")->AddComponent<RacingGame>();
    scene->Step(1.0f / 60.0f);
    scene->Step(1.0f / 60.0f);
    for (int i = 0; i < 10 && !game->accounts->Ready; ++i) scene->Step(1.0f / 60.0f);
    return game;
}

// A racing session of two players with the boost offered to both.
std::unique_ptr<engine::Scene> TwoPlayerRace(bool touch) {
    std::unique_ptr<engine::Scene> scene;
    RacingGame* game = StartGame(scene, touch);
    // As a guest: the race starts from the set-up page.
    game->accounts->Guest();
    game->session.BeginRace();
    for (int i = 0; i < 600 && game->session.state != RaceState::Racing; ++i) scene->Step(1.0f / 60.0f);
    game->session.SetRacePlayers(2);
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

// The online portal with a full room lobby: five friends, a direct chat, four members and a room chat
// of sixty lines, on a scripted connection.
void BM_OnlineLobby(benchmark::State& state) {
    Testing::OfflineWeb web;
    engine::FixedGlyphSource glyphs;
    engine::RecordingGuiRenderer recorder;
    std::unique_ptr<engine::Scene> scene;
    RacingGame* game = StartGame(scene, false);
    scene->Destroy(game->online);
    auto socket = std::make_shared<Testing::FakeSocket>();
    OnlineClient* online = game->Object().AddComponent<OnlineClient>([socket] { return socket; },
                                                                     OnlineClocks::Engine(), false);
    online->game = game;
    game->online = online;
    game->session.AttachOnline(online);
    game->accounts->User.emplace();
    game->accounts->User->id = "ann";
    game->accounts->Page = PortalPage::Online;
    for (int i = 0; i < 2000 && !online->transport.Connected(); ++i) scene->Step(1.0f / 60.0f);
    OnlinePacket p;
    p.type = "hello";
    p.id = "ann";
    p.protocol = OnlineProtocolVersion;
    p.weatherSupported = true;
    online->Receive(OnlineWire::Serialize(p));
    if (!online->Connected()) {
        state.SkipWithError("no connection");
        Finish(scene);
        return;
    }
    OnlinePacket social;
    social.type = "social";
    const auto person = [](const char* id) {
        OnlinePerson p;
        p.id = id;
        p.online = true;
        p.tyre = 1;
        return p;
    };
    for (const char* id : {"bob", "cid", "dan", "eve", "fay"}) social.friends.push_back(person(id));
    online->Receive(OnlineWire::Serialize(social));
    OnlineRoom room;
    room.code = "R7K2";
    room.host = "ann";
    room.state = "lobby";
    room.laps = 5;
    for (const char* id : {"ann", "bob", "cid", "dan"}) room.members.push_back(person(id));
    OnlinePacket update;
    update.type = "room";
    update.room = room;
    online->Receive(OnlineWire::Serialize(update));
    for (int i = 0; i < 60; ++i) {
        online->RoomChat.push_back("bob：第 " + std::to_string(i) + " 条大厅消息，稍长一些以便换行显示在聊天框里");
        online->DirectChats["bob"].push_back("bob：私聊 " + std::to_string(i));
    }
    game->hud->netPeer = "bob";
    engine::Gui::SetRenderer(&recorder);
    engine::Gui::SetGlyphSourceOverride(&glyphs);
    for (auto _ : state) Frame(*scene);
    Finish(scene);
}
BENCHMARK(BM_OnlineLobby)->Unit(benchmark::kMicrosecond);

}  // namespace
