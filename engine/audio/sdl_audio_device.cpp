/*
 * Opens an SDL output device and fills its buffers by pulling samples from an AudioMixer. Open
 * leaves the device paused, Start attaches the mixer and unpauses it, and from then on SDL calls
 * Callback until the destructor closes the device. The callback and Start share the mixer pointer,
 * so the swap happens under SDL's device lock.
 */
#include "engine/audio/sdl_audio_device.h"

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <string>

#include "engine/core/log.h"

namespace engine {

std::unique_ptr<SdlAudioDevice> SdlAudioDevice::Open(int sampleRate, int channels, int bufferFrames) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning(std::string("Audio: no audio subsystem: ") + SDL_GetError());
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = static_cast<Uint16>(bufferFrames);
    want.callback = &SdlAudioDevice::Callback;
    std::unique_ptr<SdlAudioDevice> device(new SdlAudioDevice());
    // The callback gets this raw pointer, which stays valid when the unique_ptr is moved to the
    // caller because the object itself does not move.
    want.userdata = device.get();
    SDL_AudioSpec have{};
    // Only rate and channel count may differ from the request; SDL converts the sample format
    // itself, so Callback can rely on float. The values in have, not want, are the ones to keep.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(
        nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (id == 0) {
        Log::Warning(std::string("Audio: no output device: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // device_ is still 0 here, so the destructor would skip the cleanup; it has to be done by
    // hand.
    if (have.channels < 1 || have.channels > AudioMixer::MaxChannels) {
        SDL_CloseAudioDevice(id);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    device->device_ = id;
    device->sampleRate_ = have.freq;
    device->channels_ = have.channels;
    const char* driver = SDL_GetCurrentAudioDriver();
    Log::Info("Audio: device " + std::string(driver ? driver : "?") + " " + std::to_string(have.freq) +
              " Hz, " + std::to_string(have.channels) + " channels, " + std::to_string(have.samples) +
              " frames");
    return device;
}

SdlAudioDevice::~SdlAudioDevice() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);  // waits for a running callback
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SdlAudioDevice::Start(std::shared_ptr<AudioMixer> mixer) {
    SDL_LockAudioDevice(device_);
    mixer_ = std::move(mixer);
    SDL_UnlockAudioDevice(device_);
    SDL_PauseAudioDevice(device_, 0);
}

void SdlAudioDevice::Callback(void* user, uint8_t* stream, int length) {
    auto* self = static_cast<SdlAudioDevice*>(user);
    if (!self->mixer_) {
        std::memset(stream, 0, static_cast<size_t>(length));
        return;
    }
    // Length is in bytes: 4096 bytes of stereo float are 4096 / 8 = 512 frames.
    const int frames = length / static_cast<int>(sizeof(float) * self->channels_);
    auto begin = std::chrono::steady_clock::now();
    self->mixer_->Render(reinterpret_cast<float*>(stream), frames);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    // A buffer must render faster than it plays: 512 frames at 48000 Hz leave about 10.7 ms, and a
    // longer render counts as an underrun.
    if (took.count() > static_cast<double>(frames) / self->sampleRate_)
        self->underruns_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace engine
