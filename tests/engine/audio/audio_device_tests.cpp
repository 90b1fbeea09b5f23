/*
 * Runs a looping engine sound through a procedural source on a real or dummy output device for two
 * seconds. The filter callback does the resampling on the audio thread and reports through
 * atomics, while the main thread only sleeps and then compares frame count, peak and underruns.
 * The device must be opened before the clips are made, since the source clip takes its rate from
 * it. The filter must be detached before the locals it refers to go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/engine/audio/audio_test_support.h"

namespace engine::testing {
namespace {

// SDL's dummy driver stands in for a sound card in CI (any real device works too).
TEST(AudioDeviceTest, EngineLoopThroughAProceduralSourcePlaysTwoSecondsWithoutUnderruns) {
    // The final 0 keeps a driver already chosen in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Audio::Shutdown();
    if (!Audio::InitDevice()) GTEST_SKIP() << "no audio device opens here";
    ASSERT_EQ(Audio::Backend(), AudioBackend::Device);
    std::vector<float> probe(64);
    EXPECT_FALSE(Audio::Render(std::span<float>(probe)));  // the device owns the mixing

    auto scene = std::make_unique<Scene>();
    AudioSource* source = scene->CreateObject("Player 1 engine")->AddComponent<AudioSource>();
    const int rate = Audio::OutputSampleRate();
    auto loop = AudioClip::Load("EngineCore");
    ASSERT_TRUE(loop);
    std::atomic<int> calls{0};
    std::atomic<float> peak{0};
    source->SetClip(AudioClip::Create("Dynamic", rate, 1, rate));
    source->SetLoop(true);
    double cursor = 0;  // audio thread only
    // The span points into the loop clip's samples, so that clip has to stay alive as long as the
    // filter runs.
    auto data = loop->Data();
    source->SetFilter([&, data](std::span<float> buffer, int channels) {
        float p = 0;
        for (size_t i = 0; i < buffer.size(); i += static_cast<size_t>(channels)) {
            // The cursor splits into a whole index and a fraction: 10.25 reads a quarter of the
            // way from sample 10 to sample 11. After the last sample the neighbour is the first
            // one, so the loop has no click.
            size_t i0 = static_cast<size_t>(cursor);
            float f = static_cast<float>(cursor - static_cast<double>(i0));
            float s = data[i0] + (data[(i0 + 1) % data.size()] - data[i0]) * f;
            cursor += 1.1;
            // Subtracting the length keeps the fraction. With 1000 samples a cursor of 999.5 moves
            // to 1000.6 and wraps to 0.6, so the pitch stays steady across the seam.
            if (cursor >= static_cast<double>(data.size())) cursor -= static_cast<double>(data.size());
            for (int c = 0; c < channels; ++c) buffer[i + static_cast<size_t>(c)] = s;
            p = std::max(p, std::abs(s));
        }
        // Load and store are two separate steps, which is enough because only the audio thread
        // writes the peak.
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
    EXPECT_GT(peak.load(), 0.4f);
    EXPECT_LE(peak.load(), 0.51f);
    // Half of the expected frames is the limit, to allow for a busy machine: two seconds at 48000
    // Hz need more than 48000 frames.
    EXPECT_GT(static_cast<double>(frames), 0.5 * seconds * rate);
    EXPECT_EQ(Audio::UnderrunCount(), 0u);
    scene.reset();
    Audio::Shutdown();
}

}  // namespace
}  // namespace engine::testing
