#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/audio.h"
#include "presentation/crash_sound.h"
#include "review/rail_audio_runtime_probe.h"
#include "tests/session/session_fixture.h"

namespace KagiroRacing {
namespace {

// The rail audio harness in a headless scene: its waits are real time, so the frames are paced.
class RailAudioRun : public Testing::SessionTest {
protected:
    std::string Folder() const { return (dataDir.Path() / "rail").string(); }
    std::vector<std::string> ReportLines() const {
        std::ifstream in(dataDir.Path() / "rail" / "audio-runtime.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    RailAudioRuntimeProbe* Probe() const { return game->Object().GetComponent<RailAudioRuntimeProbe>(); }
    // Steps frames until the process is quitting (or a minute has passed); each frame, first.
    void RunUntilQuit(const std::function<void()>& each = {}) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!engine::App::IsQuitting() && std::chrono::steady_clock::now() < end) {
            if (each) each();
            scene->Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }
};

// A mix that never reaches the listener fails the run at its first recording: exit 1, no check line
// and no pass marker (it does not wait for ever).
TEST_F(RailAudioRun, AListenerThatDeliversNothingEndsTheRunWithExitOne) {
    Testing::LogRecorder log;
    StartSession({"-verify-rail-audio", Folder()});
    // A mixer that is never rendered.
    engine::Audio::InitHeadless(48000, 2, false);
    RunUntilQuit();
    ASSERT_TRUE(engine::App::IsQuitting());
    EXPECT_EQ(engine::App::ExitCode(), 1);
    EXPECT_TRUE(log.Has("Listener did not deliver mixer PCM"));
    EXPECT_TRUE(ReportLines().empty());
    EXPECT_EQ(log.CountStartingWith("RAIL_AUDIO_RUNTIME_PASS"), 0);
    engine::Audio::Shutdown();
}

// A crash sound whose trigger count goes back during the light impact fails the first check.
TEST_F(RailAudioRun, AFailedCheckWritesItsFailLineAndExitsWithOne) {
    Testing::LogRecorder log;
    StartSession({"-verify-rail-audio", Folder()});
    bool tampered = false;
    RunUntilQuit([&] {
        RailAudioRuntimeProbe* probe = Probe();
        if (tampered || probe == nullptr || probe->recorder == nullptr || !probe->recorder->recording) return;
        game->crashSound->TriggerCount -= 1000;
        tampered = true;
    });
    ASSERT_TRUE(tampered);
    ASSERT_TRUE(engine::App::IsQuitting());
    EXPECT_EQ(engine::App::ExitCode(), 1);
    const std::vector<std::string> lines = ReportLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("FAIL Mixer output from 8 m/s impact: peak=", 0), 0u) << lines[0];
    EXPECT_EQ(log.CountStartingWith("RAIL_AUDIO_RUNTIME_PASS"), 0);
}

}  // namespace
}  // namespace KagiroRacing
