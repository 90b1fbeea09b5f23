/*
 * Checks what leaves the mixer as a whole: listener taps, muting, the limits on the final samples,
 * the choice of output and the frame clock. Most tests render by hand on the headless mixer that
 * the fixture sets up and compare the returned buffer with what a tap saw. The frame clock test
 * lets Scene::Step do the rendering instead. The last two tests shut the output down themselves,
 * so they show what start-up and late calls do without it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/audio/audio_listener.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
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
    // The sizes run from a single frame to 2000, with 512 and 513 side by side. Each request must
    // reach the tap as one call, however the mixer divides it inside.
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
    // Starts at one, so the mute check fails if the tap is never called.
    float peak = 1;
    int id = Audio::AddListenerTap([&](std::span<const float> data, int) {
        // The peak starts afresh with each buffer, so it describes the latest render only.
        peak = 0;
        for (float v : data) peak = std::max(peak, std::abs(v));
    });
    AudioSource* source = NewSource();
    source->SetClip(ConstantClip(0.5f));
    source->SetLoop(true);
    source->Play();
    Audio::SetMuted(true);
    Audio::Render(4800);
    // The peak covers the whole buffer, so the mute has to hold from its first frame on.
    EXPECT_LT(peak, 1e-4f);
    Audio::SetMuted(false);
    Audio::Render(4800);
    EXPECT_FLOAT_EQ(peak, 0.5f);
    Audio::RemoveListenerTap(id);
}

TEST_F(AudioOutputTest, MixedOutputStaysFiniteAndInRange) {
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        std::vector<float> clip;
        bool nanFilter;
        float expected;
    };
    // Samples that are not a number must come out as silence, whether the clip or the filter
    // brought them in, and 3.0 is limited to full scale.
    const Case cases[] = {
        {"NaN clip", std::vector<float>(4800, nan), false, 0.0f},
        {"loud clip", std::vector<float>(4800, 3.0f), false, 1.0f},
        {"quiet clip, NaN filter", std::vector<float>(4800, 0.25f), true, 0.0f},
    };
    for (const Case& c : cases) {
        AudioSource* source = NewSource(c.what);
        source->SetClip(AudioClip::FromSamples(c.what, c.clip, 1, 48000));
        if (c.nanFilter)
            source->SetFilter(
                [nan](std::span<float> data, int) { std::fill(data.begin(), data.end(), nan); });
        source->Play();
        std::vector<float> out = Audio::Render(480);
        // The exact comparison also catches NaN in the output, because NaN equals nothing.
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], c.expected) << c.what << " " << i;
        // Earlier sources stay in the scene, so each one has to be silenced before the next case
        // is measured.
        source->Stop();
        source->ClearFilter();
    }
}

TEST_F(AudioOutputTest, FrameClockRendersTheRealTimeOfEachFrame) {
    // The third argument makes each scene step render its own share of audio, so this test never
    // calls Render.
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
    // Each sixtieth of a second is worth 800 frames at 48000 Hz, so three add 2400. One frame of
    // slack covers the fraction lost in the float step.
    EXPECT_NEAR(static_cast<double>(frames), 4800 + 2400, 1);
    scene->Step(2.0f);  // a long stall renders at most a quarter second
    // A quarter second is 12000 frames, where the full two seconds would have been 96000.
    EXPECT_NEAR(static_cast<double>(frames), 4800 + 2400 + 12000, 1);
    Audio::RemoveListenerTap(id);
}

TEST_F(AudioOutputTest, HeadlessArgumentSelectsTheHeadlessMixer) {
    // Init keeps an output that is already running, so the one from the fixture has to go before
    // the argument can have an effect.
    Audio::Shutdown();
    const std::string data = (std::filesystem::temp_directory_path() / "kagiro-audio-tests").string();
    App::Init(std::vector<std::string>{"kagiro", "-headless", "-data-dir", data});
    Audio::Init();
    EXPECT_EQ(Audio::Backend(), AudioBackend::Headless);
    EXPECT_EQ(Audio::OutputSampleRate(), 48000);
    EXPECT_EQ(Audio::OutputChannels(), 2);
    Audio::Init();  // a second call keeps the running output
    EXPECT_EQ(Audio::Backend(), AudioBackend::Headless);
    // Sets the arguments again without the headless flag, so that it does not carry over into
    // later tests.
    App::Init(std::vector<std::string>{"kagiro", "-data-dir", data});
    // The log is closed before the directory is removed, since some platforms do not delete open
    // files.
    Log::CloseFile();
    std::filesystem::remove_all(data);
}

TEST_F(AudioOutputTest, SourcesOutliveTheOutput) {
    AudioSource* source = NewSource();
    source->SetClip(ConstantClip(0.5f));
    source->Play();
    Audio::Shutdown();
    // With no output left, these calls still have to return normally, and so does destroying the
    // source at the end.
    source->Play();
    source->Stop();
    EXPECT_FALSE(source->IsPlaying());
    scene->DestroyImmediate(&source->Object());
}

}  // namespace
}  // namespace engine::testing
