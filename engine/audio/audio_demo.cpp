/*
 * Renders a short engine-and-crash sound scene offline and saves it as a stereo 16-bit WAV. A
 * looping source whose filter resamples a mono copy of the engine clip glides up and down in
 * pitch, while a second source fires one-shots at set times. Each 1/60 s step sets the pitch
 * target, starts due shots, steps the scene and then pulls exactly one step of audio from the
 * headless mixer. The scene is gone before the output shuts down, and the file is written last.
 */
#include "engine/audio/audio_demo.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_codec.h"
#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"

namespace engine {

namespace {

constexpr int Rate = 48000;
// 48000 / 60 is exactly 800, so steps and audio stay aligned with no remainder to carry.
constexpr int FramesPerStep = Rate / 60;

struct OneShot {
    float at;
    const char* clip;
    float volume;
};

// Reads the loop at a gliding rate; all of it belongs to the audio thread but the target.
struct SweepState {
    std::shared_ptr<AudioClip> core;
    std::vector<float> mono;
    // Fractional read position in mono, in clip frames.
    double cursor = 0;
    float pitch = 1;
    // Atomic because the step loop writes it while the filter reads it.
    std::atomic<float> targetPitch{1};
};

}  // namespace

bool AudioDemo::RenderToFile(const std::filesystem::path& path, float seconds) {
    auto core = AudioClip::Load("EngineCore");
    if (!core || core->Frames() < 2) {
        Log::Error("Audio demo: the clip EngineCore is missing");
        return false;
    }
    // Leaves the frame clock off, so only the explicit Render calls below advance the mix; a
    // clocked mixer would also consume audio at frame ends.
    Audio::InitHeadless(Rate, 2);
    bool ok = true;
    std::vector<float> mix;
    {
        Scene scene;
        auto state = std::make_unique<SweepState>();
        state->core = core;
        // Mix the loop down to one channel.
        const int channels = core->Channels();
        state->mono.resize(static_cast<size_t>(core->Frames()));
        for (int i = 0; i < core->Frames(); ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) sum += core->Data()[static_cast<size_t>(i * channels + c)];
            state->mono[static_cast<size_t>(i)] = sum / static_cast<float>(channels);
        }
        // Clip frames per output frame at pitch 1: a 44100 Hz clip gives 0.91875.
        const double step = static_cast<double>(core->Frequency()) / Audio::OutputSampleRate();

        AudioSource* engine = scene.CreateObject("Demo engine")->AddComponent<AudioSource>();
        // The clip is silent because the filter overwrites every sample with its own.
        engine->SetClip(AudioClip::Create("Dynamic demo engine", Rate, 1, Rate));
        engine->SetLoop(true);
        engine->SetPriority(90);
        engine->SetFilter([s = state.get(), step](std::span<float> data, int outChannels) {
            const float target = s->targetPitch.load(std::memory_order_relaxed);
            const double n = static_cast<double>(s->mono.size());
            for (size_t i = 0; i < data.size(); i += static_cast<size_t>(outChannels)) {
                // Closes 0.15% of the gap per output frame, so after one 800-frame step about 30%
                // of it remains and pitch changes stay smooth.
                s->pitch += (target - s->pitch) * 0.0015f;
                size_t i0 = static_cast<size_t>(s->cursor);
                float f = static_cast<float>(s->cursor - static_cast<double>(i0));
                // The last sample blends into the first, which joins the loop's ends.
                float a = s->mono[i0], b = s->mono[(i0 + 1) % s->mono.size()];
                float v = 0.6f * (a + (b - a) * f);
                for (int c = 0; c < outChannels; ++c) data[i + static_cast<size_t>(c)] = v;
                s->cursor += s->pitch * step;
                // Subtracting the length instead of resetting to zero keeps the fractional
                // position across the loop point.
                if (s->cursor >= n) s->cursor -= n;
            }
        });
        engine->Play();

        AudioSource* effects = scene.CreateObject("Demo one-shots")->AddComponent<AudioSource>();
        effects->SetPriority(25);
        const OneShot shots[] = {{0.5f, "CrashTap", 1.0f},
                                 {1.0f, "CrashLight", 1.2f},
                                 {1.6f, "DamageAlarm", 0.6f},
                                 {2.35f, "CrashMedium", 1.1f}};
        size_t nextShot = 0;

        // Rounds up to whole steps: 2.01 s becomes 121 steps. A negative duration gives none.
        const int steps = static_cast<int>(std::ceil(std::max(0.0f, seconds) * 60));
        mix.reserve(static_cast<size_t>(steps) * FramesPerStep * 2);
        for (int k = 0; k < steps; ++k) {
            float t = static_cast<float>(k) / 60;
            // Runs from 0 up to 1 at half time and back to 0, taking the pitch target from 0.72 to
            // 1.45 and back. The lower bound avoids dividing by zero.
            float sweep =
                0.5f - 0.5f * std::cos(2 * std::numbers::pi_v<float> * t / std::max(seconds, 0.001f));
            state->targetPitch.store(0.72f + (1.45f - 0.72f) * sweep, std::memory_order_relaxed);
            // Relies on the shots being in time order. A missing clip is skipped but still
            // counted, so it cannot hold up later ones.
            while (nextShot < std::size(shots) && shots[nextShot].at <= t) {
                if (auto clip = AudioClip::Load(shots[nextShot].clip))
                    effects->PlayOneShot(clip, shots[nextShot].volume);
                ++nextShot;
            }
            scene.Step(1.0f / 60);
            std::vector<float> block = Audio::Render(FramesPerStep);
            mix.insert(mix.end(), block.begin(), block.end());
        }
        // The filter holds a raw pointer to state, which is destroyed at the end of this block
        // before the scene is, so it has to be detached first.
        engine->ClearFilter();
    }
    Audio::Shutdown();
    if (!AudioCodec::WriteWav16(path, mix, 2, Rate)) {
        Log::Error("Audio demo: cannot write " + path.string());
        ok = false;
    } else {
        Log::Info("Audio demo: wrote " + path.string());
    }
    return ok;
}

}  // namespace engine
