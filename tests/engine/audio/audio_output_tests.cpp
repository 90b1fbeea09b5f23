#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/audio/audio_listener.h"
#include "engine/core/app.h"
#include "tests/engine/audio/audio_test_support.h"

namespace engine::testing {
namespace {

using AudioOutputTest = AudioFixture;

TEST_F(AudioOutputTest, ListenerTapSeesEveryMixedBufferOnce) {
    struct Seen {
        int calls = 0;
        std::vector<float> samples;
    } seen;
    int id = AudioListener::AddTap([&](std::span<const float> data, int channels) {
        EXPECT_EQ(channels, 2);
        seen.calls++;
        seen.samples.insert(seen.samples.end(), data.begin(), data.end());
    });
    ASSERT_GE(id, 0);
    AudioSource* source = NewSource();
    source->SetClip(RampClip(48000));
    source->Play();
    std::vector<float> all;
    for (int frames : {1, 100, 512, 513, 2000}) {
        std::vector<float> out = Audio::Render(frames);
        all.insert(all.end(), out.begin(), out.end());
    }
    EXPECT_EQ(seen.calls, 5);
    EXPECT_EQ(seen.samples, all);
    AudioListener::RemoveTap(id);
    Audio::Render(100);
    EXPECT_EQ(seen.calls, 5);
}

TEST_F(AudioOutputTest, TapSeesTheMutedMix) {
    float peak = 1;
    int id = Audio::AddListenerTap([&](std::span<const float> data, int) {
        peak = 0;
        for (float v : data) peak = std::max(peak, std::abs(v));
    });
    AudioSource* source = NewSource();
    source->SetClip(ConstantClip(0.5f));
    source->SetLoop(true);
    source->Play();
    Audio::SetMuted(true);
    Audio::Render(4800);
    EXPECT_LT(peak, 1e-4f);
    Audio::SetMuted(false);
    Audio::Render(4800);
    EXPECT_FLOAT_EQ(peak, 0.5f);
    Audio::RemoveListenerTap(id);
}

TEST_F(AudioOutputTest, FrameClockRendersTheRealTimeOfEachFrame) {
    Audio::InitHeadless(48000, 2, true);
    int64_t frames = 0;
    int id = Audio::AddListenerTap([&](std::span<const float> data, int channels) {
        frames += static_cast<int64_t>(data.size()) / channels;
    });
    scene->Step(0.1f);
    EXPECT_EQ(frames, 4800);
    scene->Step(1.0f / 60);
    scene->Step(1.0f / 60);
    scene->Step(1.0f / 60);
    EXPECT_NEAR(static_cast<double>(frames), 4800 + 2400, 1);
    scene->Step(2.0f);  // a long stall renders at most a quarter second
    EXPECT_NEAR(static_cast<double>(frames), 4800 + 2400 + 12000, 1);
    Audio::RemoveListenerTap(id);
}

TEST_F(AudioOutputTest, HeadlessArgumentSelectsTheHeadlessMixer) {
    Audio::Shutdown();
    App::SetPersistentDataPath(std::filesystem::temp_directory_path() / "kagiro-audio-tests");
    App::Init(std::vector<std::string>{"kagiro", "-headless"});
    Audio::Init();
    EXPECT_EQ(Audio::Backend(), AudioBackend::Headless);
    EXPECT_EQ(Audio::OutputSampleRate(), 48000);
    EXPECT_EQ(Audio::OutputChannels(), 2);
    Audio::Init();  // a second call keeps the running output
    EXPECT_EQ(Audio::Backend(), AudioBackend::Headless);
    App::Init(std::vector<std::string>{"kagiro"});
}

TEST_F(AudioOutputTest, SourcesOutliveTheOutput) {
    AudioSource* source = NewSource();
    source->SetClip(ConstantClip(0.5f));
    source->Play();
    Audio::Shutdown();
    source->Play();
    source->Stop();
    EXPECT_FALSE(source->IsPlaying());
    scene->DestroyImmediate(&source->Object());
}

// SDL's dummy driver stands in for a sound card in CI (any real device works too).
TEST(AudioDeviceTest, EngineLoopThroughAProceduralSourcePlaysTwoSecondsWithoutUnderruns) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Audio::Shutdown();
    if (!Audio::InitDevice()) GTEST_SKIP() << "no audio device opens here";
    ASSERT_EQ(Audio::Backend(), AudioBackend::Device);
    std::vector<float> probe(64);
    EXPECT_FALSE(Audio::Render(std::span<float>(probe)));  // the device owns the mixing

    auto scene = std::make_unique<Scene>();
    AudioSource* source = scene->CreateObject("Player 1 engine")->AddComponent<AudioSource>();
    const int rate = Audio::OutputSampleRate();
    auto loop = ConstantClip(0.25f, rate, rate);
    std::atomic<int> calls{0};
    std::atomic<float> peak{0};
    source->SetClip(AudioClip::Create("Dynamic", rate, 1, rate));
    source->SetLoop(true);
    double cursor = 0;  // audio thread only
    auto data = loop->Data();
    source->SetFilter([&, data](std::span<float> buffer, int channels) {
        float p = 0;
        for (size_t i = 0; i < buffer.size(); i += static_cast<size_t>(channels)) {
            float s = data[static_cast<size_t>(cursor)];
            cursor += 1.1;
            if (cursor >= static_cast<double>(data.size())) cursor -= static_cast<double>(data.size());
            for (int c = 0; c < channels; ++c) buffer[i + static_cast<size_t>(c)] = s;
            p = std::max(p, std::abs(s));
        }
        peak = std::max(peak.load(), p);
        calls++;
    });
    source->Play();
    int tap = Audio::AddListenerTap([](std::span<const float>, int) {});
    auto start = std::chrono::steady_clock::now();
    uint64_t startFrames = Audio::RenderedFrames();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t frames = Audio::RenderedFrames() - startFrames;
    source->ClearFilter();
    Audio::RemoveListenerTap(tap);
    EXPECT_GT(calls.load(), 0);
    EXPECT_FLOAT_EQ(peak.load(), 0.25f);
    EXPECT_GT(static_cast<double>(frames), 0.5 * seconds * rate);
    EXPECT_EQ(Audio::UnderrunCount(), 0u);
    scene.reset();
    Audio::Shutdown();
}

}  // namespace
}  // namespace engine::testing
