// Keys and clicks that come and go within one slow frame: each is handled on the next frame and none is
// lost (a software-rendered frame can take a quarter of a second or more).
#include "tests/ui/hud_fixture.h"

#include <string>

#include "engine/render/graphics.h"
#include "engine/render/quality.h"
#include "track/track_catalog.h"

namespace KagiroRacing::Testing {
namespace {

using engine::KeyCode;

class SlowFrames : public ScriptedHUDTest {
protected:
    // One frame a quarter of a second long.
    void SlowStep() { scene->Step(0.25f); }
    void StartRace() {
        ClickButton("下一步：赛车与轮胎  →");
        ClickButton("开始比赛  →");
        ASSERT_EQ(session().state, RaceState::Countdown);
        RunToRacing();
    }
};

TEST_F(SlowFrames, ATapShorterThanTheFrameStillDrives) {
    StartRace();
    const float before = player().speed;
    // Pressed and let go between two frames: the frame's race steps still see the throttle.
    script->PressKey(KeyCode::UpArrow);
    script->ReleaseKey(KeyCode::UpArrow);
    SlowStep();
    EXPECT_GT(player().speed, before + 0.5f);
    // The release counts too: the next frame coasts.
    const float after = player().speed;
    SlowStep();
    EXPECT_LE(player().speed, after + 0.05f);
}

TEST_F(SlowFrames, PauseAndAClickWithinOneFrameEachTakeEffect) {
    StartRace();
    script->PressKey(KeyCode::Escape);
    script->ReleaseKey(KeyCode::Escape);
    SlowStep();
    ASSERT_EQ(session().state, RaceState::Paused);
    SlowStep();
    const engine::RecordedText* quit = recorder.FindText("退出本场 / 返回设置");
    ASSERT_NE(quit, nullptr);
    const engine::Vector2 at = quit->screenRect.Center();
    script->MoveMouse(at);
    script->MouseDown(0, at);
    script->MouseUp(0, at);
    SlowStep();
    EXPECT_EQ(session().state, RaceState::Menu);
}

// F2 on a software renderer switches between the shadows the game chose there (hard) and none, but never
// to the dearer soft filter nor to multisampling: a multisampled target takes such a renderer minutes a frame.
TEST_F(SlowFrames, F2OnASoftwareRendererCyclesItsOwnShadowsAndLeavesMultisamplingOff) {
    StartRace();
    const engine::GraphicsDeviceType type = engine::Graphics::DeviceType();
    const std::string name = engine::Graphics::DeviceName();
    engine::Graphics::SetDevice(engine::GraphicsDeviceType::OpenGLCore, "llvmpipe (LLVM 15.0.6, 256 bits)");
    // The circuit's scenery chooses the quality as it is built.
    game->CircuitLoaded(TrackCatalog::Get(session().setup.trackId));
    EXPECT_EQ(engine::Quality::Samples(), 0);
    EXPECT_EQ(engine::Quality::Shadows(), engine::ShadowQuality::HardOnly);
    for (int round = 0; round < 2; ++round) {
        Tap(KeyCode::F2);
        EXPECT_EQ(engine::Quality::AntiAliasing(), 0);
        EXPECT_EQ(engine::Quality::Shadows(), engine::ShadowQuality::Disable);
        Tap(KeyCode::F2);
        EXPECT_EQ(engine::Quality::AntiAliasing(), 4);
        EXPECT_EQ(engine::Quality::Samples(), 0);
        EXPECT_EQ(engine::Quality::Shadows(), engine::ShadowQuality::HardOnly);
    }
    engine::Graphics::SetDevice(type, name);
    engine::Quality::Reset();
}

}  // namespace
}  // namespace KagiroRacing::Testing
