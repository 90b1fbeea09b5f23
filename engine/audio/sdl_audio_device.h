#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/audio/audio_mixer.h"

namespace engine {

// An SDL2 output device whose callback renders the mixer.
class SdlAudioDevice {
public:
    // Opens the default device as float output; null when no device opens.
    static std::unique_ptr<SdlAudioDevice> Open(int sampleRate, int channels, int bufferFrames);
    ~SdlAudioDevice();
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    int SampleRate() const { return sampleRate_; }
    int Channels() const { return channels_; }
    // Attaches the mixer (with the device's rate and channels) and starts the callback.
    void Start(std::shared_ptr<AudioMixer> mixer);
    uint64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }

private:
    SdlAudioDevice() = default;
    static void Callback(void* user, uint8_t* stream, int length);

    uint32_t device_ = 0;
    int sampleRate_ = 0;
    int channels_ = 0;
    std::shared_ptr<AudioMixer> mixer_;
    std::atomic<uint64_t> underruns_{0};
};

}  // namespace engine
