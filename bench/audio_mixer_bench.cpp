// Cost of mixing one 1024-frame stereo device buffer (21.3 ms of sound at 48 kHz).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"

namespace {

// One second of mono sine at amplitude 0.1. A step of 0.05 radians per sample at 48 kHz gives
// about 382 Hz.
std::shared_ptr<engine::AudioClip> Tone() {
    std::vector<float> samples(48000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.1f * std::sin(static_cast<float>(i) * 0.05f);
    return engine::AudioClip::FromSamples("Tone", std::move(samples), 1, 48000);
}

void BM_MixClipSources(benchmark::State& state) {
    engine::AudioMixer mixer(48000, 2);
    auto clip = Tone();
    // Play receives a raw pointer, so this local keeps the samples alive while the mixer reads
    // them.
    auto buffer = clip->Buffer();
    for (int i = 0; i < state.range(0); ++i) {
        int id = mixer.AllocateSource();
        // Without looping, the source at pitch 0.72 would reach the clip's end after about 65
        // renders, and later iterations would time silence.
        mixer.SetLoop(id, true);
        // Each source gets its own pitch, from 0.72 up to 1.19 with 48 sources, so nearly all of
        // them read the clip at a fractional rate.
        mixer.SetPitch(id, 0.72f + 0.01f * static_cast<float>(i));
        mixer.SetPan(id, 0.3f);
        mixer.Play(id, buffer.get());
    }
    std::vector<float> out(1024 * 2);
    for (auto _ : state) {
        mixer.Render(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    // Items are frames, not single samples, so the reported rate divided by 48000 tells how many
    // times faster than real time the mixing runs.
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_MixClipSources)->Arg(1)->Arg(16)->Arg(48);

void BM_MixProceduralSource(benchmark::State& state) {
    engine::AudioMixer mixer(48000, 2);
    auto silent = engine::AudioClip::Create("Dynamic", 48000, 1, 48000);
    auto buffer = silent->Buffer();
    int id = mixer.AllocateSource();
    mixer.SetLoop(id, true);
    float phase = 0;
    // The filter writes the same value to every channel of a frame, replacing what the clip
    // supplied. The phase is captured by reference, so the wave continues smoothly from one render
    // to the next.
    mixer.SetFilter(id, [&phase](std::span<float> data, int channels) {
        for (size_t i = 0; i < data.size(); i += static_cast<size_t>(channels)) {
            phase += 0.02f;
            float s = 0.3f * std::tanh(1.65f * std::sin(phase));
            for (int c = 0; c < channels; ++c) data[i + static_cast<size_t>(c)] = s;
        }
    });
    mixer.Play(id, buffer.get());
    std::vector<float> out(1024 * 2);
    for (auto _ : state) {
        mixer.Render(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_MixProceduralSource);

}  // namespace
