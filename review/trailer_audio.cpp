/*
 * Mixes a film's stereo soundtrack one video frame at a time from engine synths, one-shot crash
 * clips, a looping scrape and pulsed service noise. Impact queues a voice; Frame advances what is
 * sounding and appends left and right samples to output, which Encode turns into 16-bit WAV data.
 * Calls must follow film order, because cursors, synths and the noise generator carry their state
 * from one to the next. Voices point into the clip map, so its entries must outlive them.
 */
#include "review/trailer_audio.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_codec.h"
#include "engine/io/files.h"
#include "presentation/crash_sound.h"
#include "presentation/engine_sound.h"

namespace KagiroRacing {

namespace {

// Only reserves memory; a longer film still grows the buffer.
constexpr size_t FilmValues = 2880000;  // 30 s of stereo
// Also sizes the pan and gain arrays in Frame, so cars after the third have no engine sound.
constexpr int EngineVoices = 3;

}  // namespace

TrailerAudio::TrailerAudio(ClipSource clipSource) : source(std::move(clipSource)) {
    if (!source) source = [](const std::string& name) { return engine::AudioClip::Load(name); };
    output.reserve(FilmValues);
    // Without this clip engines stays empty, and the minimum taken in Frame drops the engine part
    // of the mix.
    if (const Clip* core = Load("EngineCore")) {
        engines.reserve(EngineVoices);
        for (int i = 0; i < EngineVoices; ++i) engines.emplace_back(core->samples, Rate, core->rate);
    }
    // Loading up front records an absent clip in missing at once. The scrape depends on it, as
    // Frame only looks that clip up and does not load it.
    for (const char* name : {"GuardrailScrape", "CrashTap", "CrashLight", "CrashMedium", "CrashImpact"}) Load(name);
}

// Loaded clips are cached, failures are not, so a failed name is asked for again. missing keeps
// only the first failed name.
const TrailerAudio::Clip* TrailerAudio::Load(const std::string& name) {
    if (auto it = clips.find(name); it != clips.end()) return &it->second;
    std::shared_ptr<engine::AudioClip> clip = source(name);
    if (!clip || clip->Frames() <= 0) {
        if (missing.empty()) missing = name;
        return nullptr;
    }
    Clip& loaded = clips[name];
    loaded.samples = clip->MonoSamples();
    loaded.rate = clip->Frequency();
    return &loaded;
}

// Interpolates linearly: position 2.25 between samples of 0.4 and 0.8 gives 0.5. The negated test
// also turns NaN into silence, and the last sample is held because it has no successor.
float TrailerAudio::Sample(const Clip& clip, double position) {
    const std::vector<float>& s = clip.samples;
    const long long n = static_cast<long long>(s.size());
    if (!(position >= 0.0)) return 0.0f;
    const long long i = static_cast<long long>(position);
    if (i >= n) return 0.0f;
    const long long next = std::min(i + 1, n - 1);
    const float t = std::clamp(static_cast<float>(position - static_cast<double>(i)), 0.0f, 1.0f);
    return s[i] + t * (s[next] - s[i]);
}

float TrailerAudio::Noise() { return EngineSynth::XorShiftWhite(random); }

void TrailerAudio::Impact(const ImpactSoundEvent& impact) {
    const Clip* clip = Load(CrashSound::ImpactClip(impact.grade));
    if (clip == nullptr) return;
    // Dividing by 3.6 converts km/h to m/s, so 90 becomes 25. The volume is capped at 1.1.
    voices.push_back({clip, 0.0, std::min(CrashSound::ImpactVolume(impact.relativeKph / 3.6f), 1.1f)});
}

void TrailerAudio::Frame(const Scene& scene, engine::Vector3 cameraPosition, engine::Vector3 cameraRight,
                         bool cockpit, float playback) {
    // Per car: pan from the camera's right, loudness falling with the square of the distance.
    const size_t n = std::min({static_cast<size_t>(EngineVoices), scene.cars.size(), engines.size()});
    float pans[EngineVoices] = {};
    float gains[EngineVoices] = {};
    for (size_t i = 0; i < n; ++i) {
        const CarVoice& car = scene.cars[i];
        const engine::Vector3 d = car.position - cameraPosition;
        pans[i] = std::clamp(0.65f * engine::Vector3::Dot(d.Normalized(), cameraRight), -0.7f, 0.7f);
        const float falloff = d.SqrMagnitude() / 700.0f + 1.0f;
        // Car 0 is the lead voice, and in the cockpit its gain ignores distance. Outside, a
        // squared distance of 700 gives a falloff of 2 and a gain of 0.275.
        gains[i] = i == 0 ? (cockpit ? 0.65f : 0.55f / falloff) : 0.28f / falloff;
        if (car.retired) gains[i] = 0.0f;
    }

    // Per block.
    const float scrapeGain = 0.6f * scene.scrapeGain;
    // The -1 means no service and fails the range test below. With 3 s left of 12, service is
    // 0.75.
    float service = -1.0f;
    if (scene.servicing && scene.serviceDuration > 0.0f)
        service = 1.0f - scene.serviceRemaining / scene.serviceDuration;
    const bool serviceNoise = service > 0.12f && service < 0.82f;
    const float beat = 8.0f * service;
    // Eight pulses span the whole service, each open for its first 38 percent: at 0.3 the beat is
    // 2.4, and its fraction 0.4 is closed.
    const float gate = std::clamp(beat - std::floor(beat), 0.0f, 1.0f) < 0.38f ? 1.0f : 0.0f;
    const bool slow = playback < 1.0f;
    const float rpmFactor = slow ? 0.8f : 1.0f;
    const double voiceRate = slow ? 0.7 : 1.0;
    const float cabin = cockpit ? 1.0f : 0.0f;
    auto scrape = clips.find("GuardrailScrape");
    const Clip* scrapeClip = scrape != clips.end() ? &scrape->second : nullptr;

    for (int frame = 0; frame < FramesPerVideoFrame; ++frame) {
        float left = 0.0f;
        float right = 0.0f;
        for (size_t i = 0; i < n; ++i) {
            const CarVoice& car = scene.cars[i];
            const float speed = std::clamp(car.groundSpeed / EngineSound::FullSpeed, 0.0f, 1.0f);
            const float s = engines[i].Sample(rpmFactor * car.rpm, car.load, speed, gains[i], car.cut, cabin);
            // Panning only lowers the far side: a pan of 0.5 halves the left and leaves the right
            // at full level.
            left += s * (1.0f - std::max(pans[i], 0.0f));
            right += s * (1.0f + std::min(pans[i], 0.0f));
        }
        for (Voice& voice : voices) {
            const float v = Sample(*voice.clip, voice.cursor) * voice.gain * 0.8f;
            left += v;
            right += v;
            // The cast avoids integer division. A clip at half of Rate moves 0.5 samples per
            // output sample, or 0.35 in slow playback.
            voice.cursor += static_cast<double>(voice.clip->rate) / Rate * voiceRate;
        }
        if (scrapeClip != nullptr && !scrapeClip->samples.empty()) {
            const float v = Sample(*scrapeClip, scrapeAt) * scrapeGain;
            left += v;
            right += v;
            scrapeAt += static_cast<double>(scrapeClip->rate) / Rate * scene.scrapePitch;
            const double length = static_cast<double>(scrapeClip->samples.size());
            // Subtracting the length instead of resetting to 0 keeps the fractional position, so
            // the loop does not shift.
            if (scrapeAt >= length) scrapeAt -= length;
        }
        if (serviceNoise) {
            const float v = Noise() * 0.09f * gate;
            left += v;
            right += v;
        }
        // tanh bends loud sums smoothly into the range -1 to 1. Left goes before right, the order
        // the two-channel encoding expects.
        output.push_back(std::tanh(left));
        output.push_back(std::tanh(right));
    }
    // Finished voices are removed after the block; until then Sample returns 0 for them.
    std::erase_if(voices, [](const Voice& voice) {
        return voice.cursor >= static_cast<double>(voice.clip->samples.size());
    });
}

int16_t TrailerAudio::Quantise(float value) {
    // Infinities become full scale and NaN becomes 0, so neither reaches the integer cast.
    if (!std::isfinite(value)) return value < 0.0f ? -FullScale : (value > 0.0f ? FullScale : 0);
    if (value < -1.0f) return -FullScale;
    return static_cast<int16_t>(std::min(value, 1.0f) * static_cast<float>(FullScale));
}

std::vector<uint8_t> TrailerAudio::Encode() const {
    std::vector<int16_t> values(output.size());
    std::transform(output.begin(), output.end(), values.begin(), Quantise);
    return engine::AudioCodec::EncodeWavPcm16(values, 2, Rate);
}

bool TrailerAudio::Save(const std::string& path) const {
    return engine::Files::WriteBytes(path, Encode());
}

}  // namespace KagiroRacing
