/*
 * Measures the engine voice itself: its pitch, loudness, loop seam, parameter glide and bounds,
 * and that rendering it allocates no memory. Most tests feed the recorded loop, mixed down to
 * mono, into a synthesiser, let it settle under constant settings and then analyse the samples
 * that follow. The last test runs two engine components through the headless mixer instead. For
 * that one, allocations are counted by hooks that cover the whole program but count only on a
 * thread that has raised its own flag.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/scene.h"
#include "presentation/engine_sound.h"
#include "presentation/engine_synth.h"
#include "race/race_context.h"
#include "sound_test_support.h"
#include "stadium.h"

// Allocations made by the thread under watch: through the sanitizer's allocation hook in sanitizer
// builds, through a replaced operator new otherwise.
namespace {
// One flag per thread, so allocations made elsewhere during the watch are not counted. It starts
// as a plain constant and can be read by allocations that happen before main.
thread_local bool watching = false;
std::atomic<long> watchedAllocations{0};
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand because no sanitizer header is included; the signature must match the
// runtime's.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
void CountAllocation(const volatile void*, size_t) {
    if (watching) watchedAllocations.fetch_add(1);
}
void IgnoreFree(const volatile void*) {}
// The value is not used: initialising this constant is what installs the hooks, before main runs.
const int hooked = __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree);
}  // namespace
#else
// The replaced pair allocates with malloc and frees with free; the compiler cannot see they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (watching) watchedAllocations.fetch_add(1);
    // malloc may return null for zero bytes, which would be taken for a failure and throw, so at
    // least one byte is requested.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Forwards to the single form, which counts the allocation once.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The compiler may call the sized or the unsized form, so both have to free what malloc gave.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace KagiroRacing {
namespace {

using Testing::DominantFrequency;
using Testing::FakeSoundSession;

constexpr int Rate = 48000;

// The recorded loop as the game loads it.
std::vector<float> EngineCoreMono(int& frequency) {
    std::shared_ptr<engine::AudioClip> clip = engine::AudioClip::Load("EngineCore");
    // An empty result stands for a missing clip; SetUp turns it into a failure.
    if (!clip) return {};
    frequency = clip->Frequency();
    const int channels = clip->Channels();
    std::vector<float> mono(static_cast<size_t>(clip->Frames()));
    for (size_t f = 0; f < mono.size(); ++f) {
        float sum = 0.0f;
        // Samples are interleaved: in stereo, frame 3 is at 6 and 7. The sum is divided by the
        // channel count, so the level does not grow with more channels.
        for (int c = 0; c < channels; ++c) sum += clip->Data()[f * channels + c];
        mono[f] = sum / channels;
    }
    return mono;
}

class EngineSynthTest : public ::testing::Test {
protected:
    void SetUp() override {
        recording = EngineCoreMono(recordingRate);
        // Two samples are the least the loop can play with; a shorter one leaves the procedural
        // voice, as tested below. A failure here also skips the test body.
        ASSERT_GE(recording.size(), 2u) << "the generated clip EngineCore is missing";
    }
    // Steady settings for a while, then seconds of output.
    std::vector<float> Render(EngineSynth& synth, float rpm, float load, float seconds, float speed = 0.5f) {
        // These samples are thrown away: a quarter second lets the gliding parameters reach their
        // targets before the measurement.
        for (int i = 0; i < Rate / 4; ++i) synth.Sample(rpm, load, speed, 1.0f, 1.0f, 0.0f);
        std::vector<float> out(static_cast<size_t>(seconds * Rate));
        for (float& s : out) s = synth.Sample(rpm, load, speed, 1.0f, 1.0f, 0.0f);
        return out;
    }
    std::vector<float> recording;
    int recordingRate = 0;
};

TEST_F(EngineSynthTest, TheCombustionCyclePeaksAtExactlyOne) {
    EngineSynth synth(recording, Rate, recordingRate);
    float peak = 0.0f;
    for (float w : synth.combustion) peak = std::max(peak, std::fabs(w));
    // An exact comparison works because dividing the largest value by itself gives precisely 1.
    EXPECT_EQ(peak, 1.0f);
    EXPECT_EQ(synth.rate, Rate);
    EXPECT_EQ(synth.sourceRate, static_cast<float>(recordingRate));
}

TEST_F(EngineSynthTest, ThePitchFollowsTheFiringRateOfSixCylinders) {
    for (float rpm : {4200.0f, 6000.0f, 8400.0f, 12500.0f}) {
        for (float load : {0.0f, 1.0f}) {
            EngineSynth synth(recording, Rate, recordingRate);
            const std::vector<float> out = Render(synth, rpm, load, 0.5f);
            // Six cylinders fire three times per turn, so the rate is rpm / 60 * 3: 4200 rpm gives
            // 210 Hz.
            const double firing = rpm / 20.0;
            // The range reaches past the highest firing rate, 625 Hz at 12500 rpm, so an overtone
            // louder than the firing tone would be found and fail the test.
            const double found = DominantFrequency(out, Rate, 60.0, 1500.0, 2.0);
            EXPECT_NEAR(found, firing, 0.03 * firing) << rpm << " rpm, load " << load;
        }
    }
}

TEST_F(EngineSynthTest, LoadMakesTheVoiceLouder) {
    EngineSynth idle(recording, Rate, recordingRate);
    EngineSynth full(recording, Rate, recordingRate);
    auto rms = [](const std::vector<float>& v) {
        double sum = 0.0;
        for (float x : v) sum += static_cast<double>(x) * x;
        return std::sqrt(sum / static_cast<double>(v.size()));
    };
    const double quiet = rms(Render(idle, 8000.0f, 0.0f, 0.5f));
    const double loud = rms(Render(full, 8000.0f, 1.0f, 0.5f));
    // Load 0 must still be heard; with silence there, the ratio below would prove nothing.
    EXPECT_GT(quiet, 0.01);
    EXPECT_GT(loud, quiet * 1.3);
}

TEST_F(EngineSynthTest, TheLoopSeamMakesNoClick) {
    // At 4200 rpm the loop plays at its own pitch: three seconds cross its seam several times.
    for (float rpm : {4200.0f, 9100.0f}) {
        EngineSynth synth(recording, Rate, recordingRate);
        for (int i = 0; i < Rate / 4; ++i) synth.Sample(rpm, 0.6f, 0.4f, 1.0f, 1.0f, 0.0f);
        std::vector<float> out;
        std::vector<size_t> seams;
        double previousCursor = synth.coreCursor;
        for (int i = 0; i < 3 * Rate; ++i) {
            out.push_back(synth.Sample(rpm, 0.6f, 0.4f, 1.0f, 1.0f, 0.0f));
            // The cursor runs forward and falls back just at the wrap, so a smaller value marks
            // the output sample at the seam.
            if (synth.coreCursor < previousCursor) seams.push_back(out.size() - 1);
            previousCursor = synth.coreCursor;
        }
        ASSERT_GE(seams.size(), 2u) << rpm;
        float seamStep = 0.0f;
        float otherStep = 0.0f;
        for (size_t i = 1; i < out.size(); ++i) {
            const float step = std::fabs(out[i] - out[i - 1]);
            // Marks the 31 samples on each side of a seam: for a seam at 1000, those from 969 to
            // 1031. Adding 32 to both sides avoids an unsigned i - 32 wrapping around near the
            // start.
            const bool nearSeam = std::any_of(seams.begin(), seams.end(),
                                              [&](size_t s) { return i + 32 > s && i < s + 32; });
            (nearSeam ? seamStep : otherStep) = std::max(nearSeam ? seamStep : otherStep, step);
        }
        EXPECT_GT(otherStep, 0.0f);
        // A click would be a jump between neighbouring samples larger than the voice makes
        // anywhere else.
        EXPECT_LE(seamStep, otherStep) << rpm << " rpm";
    }
}

TEST_F(EngineSynthTest, ParametersGlideWithA14MillisecondTimeConstant) {
    EngineSynth synth(recording, Rate, recordingRate);
    for (int i = 0; i < Rate; ++i) synth.Sample(4200.0f, 0.0f, 0.0f, 0.85f, 1.0f, 0.0f);
    ASSERT_NEAR(synth.gain, 0.85f, 1e-4f);
    // 672 samples are 14 ms at 48000 Hz, one time constant, after which e^-1 or 0.368 of the gain
    // is left: 0.85 falls to about 0.313.
    for (int i = 0; i < 672; ++i) synth.Sample(4200.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_NEAR(synth.gain / 0.85f, std::exp(-1.0f), 0.002f);
}

TEST_F(EngineSynthTest, ATooShortRecordingLeavesTheProceduralVoice) {
    const std::vector<float> one{0.5f};
    EngineSynth synth(one, Rate, Rate);
    const std::vector<float> out = Render(synth, 6000.0f, 1.0f, 0.25f);
    // One sample is not a loop, so the cursor never moves; the tone at 6000 / 20 = 300 Hz comes
    // from the synthesised part alone.
    EXPECT_EQ(synth.coreCursor, 0.0);
    EXPECT_NEAR(DominantFrequency(out, Rate, 60.0, 1500.0, 2.0), 300.0, 9.0);
}

TEST_F(EngineSynthTest, AWildRpmTargetNeverReadsPastTheLoop) {
    EngineSynth synth(recording, Rate, recordingRate);
    for (int i = 0; i < 2000; ++i) {
        // This is over a million times the 4200 rpm at which the loop plays at its own pitch.
        // Taking off a single loop length per sample could not contain such a step, so the cursor
        // is checked after each one.
        synth.Sample(5.0e9f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f);
        ASSERT_GE(synth.coreCursor, 0.0);
        ASSERT_LT(synth.coreCursor, static_cast<double>(recording.size()));
    }
}

// Two engine components rendered by the headless mixer, as the audio thread runs them.
class EngineAudioThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Audio::SetMuted(false);
        engine::Audio::InitHeadless(Rate, 2);
        scene = std::make_unique<engine::Scene>();
    }
    void TearDown() override {
        // The components go before the mixer that calls them.
        scene.reset();
        engine::Audio::Shutdown();
    }
    std::unique_ptr<engine::Scene> scene;
};

TEST_F(EngineAudioThreadTest, RenderingTheEnginesAllocatesNothing) {
    std::unique_ptr<Circuit> circuit = Testing::Stadium();
    RaceContext context{*circuit};
    RaceCar first{context, 1, 1};
    RaceCar second{context, 2, 2};
    FakeSoundSession session;
    session.cars = {&first, &second};
    session.players = 2;
    session.engines[&first].SetRpm(9000.0f);
    session.engines[&second].SetRpm(6000.0f);
    first.speed = 50.0f;
    second.speed = 30.0f;
    std::vector<EngineSound*> sounds;
    for (int slot = 0; slot < 2; ++slot) {
        EngineSound* sound = scene->CreateObject("Player engine")->AddComponent<EngineSound>();
        sound->game = &session;
        sound->playerIndex = slot;
        sounds.push_back(sound);
    }
    // The synthesisers are made in this step, so their allocations fall before the watch.
    scene->Step(1.0f / 60.0f);
    ASSERT_TRUE(sounds[0]->synth && sounds[1]->synth);

    std::vector<float> buffer(1024 * 2);
    engine::Audio::Render(buffer);  // the voices start
    watching = true;
    watchedAllocations = 0;
    float peak = 0.0f;
    for (int i = 0; i < 50; ++i) {
        // The buffer is reused and the call is made on the watching thread; rendering on another
        // thread would go uncounted.
        engine::Audio::Render(buffer);
        for (float x : buffer) peak = std::max(peak, std::fabs(x));
    }
    // The flag is lowered before the checks, since a failure message allocates too.
    watching = false;
    EXPECT_EQ(watchedAllocations.load(), 0);
    EXPECT_GT(peak, 0.05f);  // it was the engines that rendered
}

}  // namespace
}  // namespace KagiroRacing
