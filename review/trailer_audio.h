#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/vector3.h"
#include "presentation/engine_synth.h"
#include "race/impact_sound_event.h"

namespace engine {
class AudioClip;
}

namespace KagiroRacing {

// The trailer's sound track, mixed offline in step with the filmed frames: 1/30 s of 48 kHz stereo a
// video frame from the engines of the first three cars, the impacts, the player's guardrail scrape and
// the pit-service noise; written as one 16-bit WAV at the end. No audio device, main thread only.
class TrailerAudio {
public:
    static constexpr int Rate = 48000;
    static constexpr int FramesPerVideoFrame = Rate / 30;
    static constexpr int FullScale = 32760;

    // A loaded sound mixed down to one channel.
    struct Clip {
        std::vector<float> samples;
        int rate = Rate;
    };
    // An impact sound playing.
    struct Voice {
        const Clip* clip = nullptr;
        double cursor = 0.0;
        float gain = 0.0f;
    };
    // What one car gives the mix for a video frame.
    struct CarVoice {
        engine::Vector3 position;
        float groundSpeed = 0.0f;
        bool retired = false;
        float rpm = 4200.0f;
        float load = 0.0f;
        float cut = 1.0f;
    };
    // The race as the mix hears it for a video frame: the cars in grid order (the player first), the
    // player's rail scrape at race time and its pit stop.
    struct Scene {
        std::vector<CarVoice> cars;
        float scrapeGain = 0.0f;
        float scrapePitch = 1.0f;
        bool servicing = false;
        float serviceDuration = 0.0f;
        float serviceRemaining = 0.0f;
    };
    // Finds a sound by asset name; null when there is none.
    using ClipSource = std::function<std::shared_ptr<engine::AudioClip>(const std::string&)>;

    // Loads the engine recording and the scrape and impact sounds through the source (the game's
    // audio assets by default). Failed() tells whether one of them is missing.
    explicit TrailerAudio(ClipSource source = {});
    // The engine voices read the recording in place.
    TrailerAudio(const TrailerAudio&) = delete;
    TrailerAudio& operator=(const TrailerAudio&) = delete;

    std::vector<float> output;
    std::vector<EngineSynth> engines;
    std::map<std::string, Clip> clips;
    std::vector<Voice> voices;
    double scrapeAt = 0.0;
    uint32_t random = 16437u;

    // The name of the first sound that could not be loaded; empty when every one was found.
    const std::string& Missing() const { return missing; }
    bool Failed() const { return !missing.empty(); }

    // The cached clip, or the named sound loaded and mixed down; null when it cannot be found.
    const Clip* Load(const std::string& name);
    // Starts an impact voice.
    void Impact(const ImpactSoundEvent& impact);
    // Appends one video frame (1600 stereo sample frames), heard from a camera.
    void Frame(const Scene& scene, engine::Vector3 cameraPosition, engine::Vector3 cameraRight, bool cockpit,
               float playback);
    // The WAV file's bytes, and the file written in place of any earlier one.
    std::vector<uint8_t> Encode() const;
    bool Save(const std::string& path) const;

    // Linear reading between source samples; 0 past the end.
    static float Sample(const Clip& clip, double position);
    // The next value of the noise generator, -1..1.
    float Noise();
    // One output value in the file: -32760 below -1, else min(value, 1) x 32760 truncated.
    static int16_t Quantise(float value);

private:
    ClipSource source;
    std::string missing;
};

}  // namespace KagiroRacing
