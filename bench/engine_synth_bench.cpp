// The engine voice's cost per audio buffer: two players' synthesisers filling a 1024-frame stereo buffer
// (21.3 ms of sound at 48 kHz), alone and through the headless mixer with two engine components.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/scene.h"
#include "presentation/engine_sound.h"
#include "presentation/engine_synth.h"

namespace {

using KagiroRacing::EngineSound;
using KagiroRacing::EngineSynth;

// Both benchmarks and SetBufferRate share these two values, so one buffer stays 1024 / 48000 =
// 21.3 ms of sound wherever the cost is worked out.
constexpr int Rate = 48000;
constexpr int BufferFrames = 1024;

// Reads the first channel of the clip as mono. When the clip does not load, the result is empty
// and frequency keeps the caller's value, which is why the caller sets it to Rate beforehand.
std::vector<float> Recording(int& frequency) {
    std::shared_ptr<engine::AudioClip> clip = engine::AudioClip::Load("EngineCore");
    if (!clip) return {};
    frequency = clip->Frequency();
    std::vector<float> mono(static_cast<size_t>(clip->Frames()));
    // Samples are interleaved, so frame f starts at f times the channel count: in a stereo clip,
    // frame 3 is read from index 6.
    for (size_t f = 0; f < mono.size(); ++f) mono[f] = clip->Data()[f * static_cast<size_t>(clip->Channels())];
    return mono;
}

// The share of the buffer's own duration that one iteration takes, in percent.
void SetBufferRate(benchmark::State& state) {
    // The library turns the value into a rate per second and inverts it, giving seconds per
    // iteration divided by 1024 / 4,800,000. An iteration of 0.213 ms therefore shows as 1, and
    // 100 would mean that the sound takes as long to make as to play.
    state.counters["buffer_share_percent"] =
        benchmark::Counter(BufferFrames / (Rate * 100.0), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}

void TwoSynthsPerBuffer(benchmark::State& state) {
    int frequency = Rate;
    const std::vector<float> recording = Recording(frequency);
    EngineSynth one(recording, Rate, frequency);
    EngineSynth two(recording, Rate, frequency);
    std::vector<float> buffer(BufferFrames * 2);
    float rpm = 6000.0f;
    for (auto _ : state) {
        // The speed climbs by 13 a buffer from 6000 until it passes 12000, then restarts at 5000,
        // so the synthesisers are not timed at one fixed pitch.
        rpm = rpm > 12000.0f ? 5000.0f : rpm + 13.0f;
        for (int i = 0; i < BufferFrames; ++i) {
            const float a = one.Sample(rpm, 0.8f, 0.6f, 0.58f, 1.0f, 0.0f);
            const float b = two.Sample(rpm * 0.8f, 0.3f, 0.4f, 0.58f, 1.0f, 1.0f);
            // Each voice is at full level on its own side and at 0.3 on the other, left samples at
            // even indices and right ones at odd.
            buffer[2 * i] = a * 1.0f + b * 0.3f;
            buffer[2 * i + 1] = a * 0.3f + b * 1.0f;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    SetBufferRate(state);
}
BENCHMARK(TwoSynthsPerBuffer);

// The mixer's buffer with two engine components on it.

void TwoEngineSoundsThroughTheMixer(benchmark::State& state) {
    engine::Audio::InitHeadless(Rate, 2);
    {
        // The inner block destroys the scene and its sound components before Audio::Shutdown runs.
        engine::Scene scene;
        std::vector<EngineSound*> sounds;
        for (int slot = 0; slot < 2; ++slot) {
            EngineSound* sound = scene.CreateObject("Player engine")->AddComponent<EngineSound>();
            sound->playerIndex = slot;
            sounds.push_back(sound);
        }
        // The scene is stepped once, after the player indices are set, and not again in the timed
        // loop, so that loop measures Audio::Render alone.
        scene.Step(1.0f / 60.0f);
        for (EngineSound* sound : sounds) {
            sound->targetGain = 0.58f;
            sound->targetLoad = 0.8f;
            sound->targetRpm = 9000.0f;
            sound->targetSpeed = 0.6f;
            sound->targetPan = sound->playerIndex == 0 ? -0.7f : 0.7f;
        }
        std::vector<float> buffer(BufferFrames * 2);
        for (auto _ : state) {
            engine::Audio::Render(buffer);
            benchmark::DoNotOptimize(buffer.data());
        }
        SetBufferRate(state);
    }
    engine::Audio::Shutdown();
}
BENCHMARK(TwoEngineSoundsThroughTheMixer);

}  // namespace
