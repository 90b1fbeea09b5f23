#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/racing_game.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/gui/fixed_glyph_source.h"
#include "engine/gui/gui.h"
#include "engine/gui/gui_pass.h"
#include "engine/gui/recording_gui_renderer.h"
#include "engine/input/input.h"
#include "engine/input/input_system.h"
#include "engine/input/scripted_input.h"
#include "race/race_car.h"
#include "race/ers_controller.h"
#include "services/account_client.h"
#include "services/tuning_client.h"
#include "tests/common/offline_web.h"
#include "tests/common/temp_dir.h"
#include "ui/mobile_drive.h"
#include "ui/race_hud.h"

namespace KagiroRacing::Testing {

// A headless game at 1600 x 900 whose GUI passes draw into a recorder.
class HUDTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::App::Init(std::vector<std::string>{"kagiro", "-headless", "-data-dir", dataDir.Path().string()});
        engine::Log::SetQuiet(true);
        engine::Time::Reset();
        engine::Gui::Reset();
        engine::GuiPass::Reset();
        engine::Gui::SetScreenSize({1600.0f, 900.0f});
        engine::Gui::SetRenderer(&recorder);
        engine::Gui::SetGlyphSourceOverride(&glyphs);
        scene = std::make_unique<engine::Scene>();
        game = CreateGame(*scene->CreateObject("Session"));
        Step();
        Step();
        hud = game->hud;
        // The session check fails offline; the player goes on as a guest, to the race set-up page.
        for (int i = 0; i < 10 && !game->accounts->Ready; ++i) Step();
        game->accounts->Guest();
    }
    void TearDown() override {
        scene.reset();
        engine::Gui::Reset();
        engine::GuiPass::Reset();
        engine::App::CancelQuit();
        engine::Log::SetQuiet(false);
    }
    // The session component; a fixture may add a variant of it.
    virtual RacingGame* CreateGame(engine::SceneObject& object) { return object.AddComponent<RacingGame>(); }
    void Step() { scene->Step(1.0f / 60.0f); }
    void Repaint() { engine::GuiPass::Run(*scene); }
    // A click at the centre of a drawn text, then a repaint.
    void Click(const std::string& label) {
        Repaint();
        const engine::RecordedText* found = recorder.FindText(label);
        ASSERT_NE(found, nullptr) << label;
        ClickAt(found->rect.x + found->rect.width / 2, found->rect.y + found->rect.height / 2);
    }
    void ClickAt(float x, float y) {
        engine::GuiPass::QueueClick({x * hud->scale, y * hud->scale});
        engine::GuiPass::Run(*scene);
    }
    const engine::RecordedText* Text(const std::string& exact) {
        Repaint();
        return recorder.FindText(exact);
    }
    RaceSession& session() { return game->session; }
    RaceCar& player() { return *game->session.cars[0]; }
    // Runs frames until the race is on.
    void RunToRacing() {
        for (int i = 0; i < 600 && session().state != RaceState::Racing; ++i) Step();
        ASSERT_EQ(session().state, RaceState::Racing);
    }
    // The tuning document the next race starts with offers the boost after exactly ERSOfferSeconds
    // (the shortest window a document may set), so a test reaches the offer in a few hundred frames.
    static constexpr float ERSOfferSeconds = 5.0f;
    void ShortenTheERSWait() { game->tuning->Latest.ersOpportunitySeconds = {ERSOfferSeconds, ERSOfferSeconds}; }
    // Runs the race to its first boost offer: not offered before the delay the controller drew at the
    // start, offered from that race time on (the race's circuit has ERS).
    void RunToTheERSOffer() {
        const ERSController& ers = session().ers[0];
        ASSERT_TRUE(ers.Enabled) << "the race's circuit has ERS";
        ASSERT_FLOAT_EQ(ers.next, ERSOfferSeconds) << "the document's window reaches the controller";
        while (session().raceTime + 1.0f / 60.0f < ers.next) {
            ASSERT_FALSE(ERSPresentation::Ready(&session(), 0)) << "offered early at " << session().raceTime;
            ASSERT_FALSE(game->ERSReady(0));
            Step();
            ASSERT_EQ(session().state, RaceState::Racing);
        }
        for (int i = 0; i < 3 && !ERSPresentation::Ready(&session(), 0); ++i) Step();
        ASSERT_TRUE(ERSPresentation::Ready(&session(), 0)) << "the boost is offered from its delay on";
        ASSERT_TRUE(game->ERSReady(0));
        ASSERT_GE(session().raceTime, ers.next - 1e-3f);
    }

    // Each test's stored settings start empty and go with it.
    engine::testing::TempDir dataDir{"ui"};
    OfflineWeb web;
    engine::FixedGlyphSource glyphs;
    engine::RecordingGuiRenderer recorder;
    std::unique_ptr<engine::Scene> scene;
    RacingGame* game = nullptr;
    RaceHUD* hud = nullptr;
};

// Whole frames with keys and mouse through the scripted input backend and the installed GUI pass.
class ScriptedHUDTest : public HUDTest {
protected:
    void SetUp() override {
        HUDTest::SetUp();
        engine::Input::Reset();  // nothing held over from an earlier test
        script = &engine::InputSystem::InstallScripted();
        engine::GuiPass::Install();
    }
    void TearDown() override {
        engine::GuiPass::Uninstall();
        engine::InputSystem::Uninstall();
        engine::Input::Reset();
        HUDTest::TearDown();
    }
    void Hold(engine::KeyCode key, bool down) {
        bool& held = keys[key];
        if (held == down) return;
        held = down;
        if (down)
            script->PressKey(key);
        else
            script->ReleaseKey(key);
    }
    void ReleaseAll() {
        for (auto& [key, held] : keys)
            if (held) Hold(key, false);
    }
    void Tap(engine::KeyCode key) {
        script->PressKey(key);
        Step();
        script->ReleaseKey(key);
        Step();
    }
    // A click on the drawn text of a button, in two frames.
    void ClickButton(const std::string& label) {
        Step();
        const engine::RecordedText* found = recorder.FindText(label);
        ASSERT_NE(found, nullptr) << label;
        const engine::Vector2 at = found->screenRect.Center();
        script->MouseDown(0, at);
        Step();
        script->MouseUp(0, at);
        Step();
    }

    engine::ScriptedInput* script = nullptr;
    std::map<engine::KeyCode, bool> keys;
};

}  // namespace KagiroRacing::Testing
