#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/audio/audio_mixer.h"

namespace engine {

enum class AudioBackend { None, Device, Headless };

// The process-wide audio output: an SDL2 device (48 kHz float stereo where the device allows), or a
// headless mixer rendered by the frame clock or on demand. Output continues while the application
// is in the background.
class Audio {
public:
    static constexpr int DefaultSampleRate = 48000;
    static constexpr int DefaultChannels = 2;
    static constexpr int DefaultBufferFrames = 1024;

    // Starts the output once: the headless mixer (driven by the frame clock) with "-headless" on the
    // command line or when no device opens, else the SDL device.
    static void Init();
    // Opens the SDL device; false (and nothing changed) when none opens.
    static bool InitDevice(int sampleRate = DefaultSampleRate, int channels = DefaultChannels,
                           int bufferFrames = DefaultBufferFrames);
    // The headless mixer. With frameClock the end of every frame renders the frame's real time
    // (and discards it after the listener taps); otherwise only Render advances it.
    static void InitHeadless(int sampleRate = DefaultSampleRate, int channels = DefaultChannels,
                             bool frameClock = false);
    // Closes the output. Sources made before keep working as silent sources.
    static void Shutdown();
    static bool IsInitialized();
    static AudioBackend Backend();

    static int OutputSampleRate();
    static int OutputChannels();

    // Headless only: mixes out.size() / OutputChannels() frames. False with a device backend.
    static bool Render(std::span<float> out);
    static std::vector<float> Render(int frames);

    // Global mute and volume (0..1) of the mix; kept across Init.
    static void SetMuted(bool muted);
    static bool IsMuted();
    static void SetVolume(float volume);
    static float Volume();

    // Pass-through callbacks on the audio thread that see each mixed output buffer once,
    // interleaved, with its channel count. Removing returns once the tap can no longer run.
    static int AddListenerTap(AudioMixer::Tap tap);
    static void RemoveListenerTap(int id);

    // Device buffers that took longer to mix than they last.
    static uint64_t UnderrunCount();
    static uint64_t RenderedFrames();

    // The current mixer, starting the output with Init when there is none.
    static std::shared_ptr<AudioMixer> Mixer();
};

}  // namespace engine
