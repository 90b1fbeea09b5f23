/*
 * Keeps the process's single audio output in one locked state and swaps whole outputs in and out
 * of it. Starting either backend closes the old output, builds a fresh mixer and puts the
 * remembered mute and volume on it, so those settings outlive any one mixer. Calls that need a
 * mixer go through Mixer(), which starts the output on first use. Rendering and tap removal copy
 * the mixer pointer under the lock and work after releasing it.
 */
#include "engine/audio/audio.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "engine/audio/sdl_audio_device.h"
#include "engine/core/app.h"
#include "engine/core/frame_hooks.h"
#include "engine/core/log.h"
#include "engine/core/time.h"

namespace engine {

namespace {

struct AudioState {
    // Recursive because public methods call each other while holding it: Mixer() calls Init(),
    // which calls InitDevice() or InitHeadless(), and each locks again.
    std::recursive_mutex mutex;
    AudioBackend backend = AudioBackend::None;
    std::shared_ptr<AudioMixer> mixer;
    std::unique_ptr<SdlAudioDevice> device;
    // Frame hook id; negative means no hook is registered, as with a device or a headless mixer
    // without the frame clock.
    int hook = -1;
    // Fraction of a sample frame left over from earlier game frames, carried so that rounding down
    // never loses time.
    double pendingFrames = 0;
    std::vector<float> scratch;
    bool muted = false;
    float volume = 1;
};

AudioState& S() {
    static AudioState state;
    return state;
}

// The caller must hold the mutex. Mute and volume are left alone on purpose, since Configure hands
// them to the next mixer.
void CloseLocked(AudioState& s) {
    if (s.hook >= 0) {
        FrameHooks::Remove(s.hook);
        s.hook = -1;
    }
    s.device.reset();
    s.mixer.reset();
    s.backend = AudioBackend::None;
    s.pendingFrames = 0;
}

void Configure(AudioState& s, AudioMixer& mixer) {
    mixer.SetMuted(s.muted);
    mixer.SetMasterVolume(s.volume);
}

// Renders the real time of the frame just ended, so the headless mix keeps pace with the game.
void RenderFrameTime() {
    AudioState& s = S();
    std::shared_ptr<AudioMixer> mixer;
    int frames = 0;
    {
        std::lock_guard lock(s.mutex);
        if (s.backend != AudioBackend::Headless || !s.mixer) return;
        mixer = s.mixer;
        // A long stall counts as at most a quarter of a second, so at 48000 Hz one call renders no
        // more than 12000 new frames plus the carried fraction.
        double seconds = std::clamp(static_cast<double>(Time::UnscaledDeltaTime()), 0.0, 0.25);
        s.pendingFrames += seconds * mixer->SampleRate();
        // At 48000 Hz a game frame of 1/144 s is worth 333.33 frames: 333 are rendered and 0.33 is
        // carried, so about every third call renders 334.
        frames = static_cast<int>(std::floor(s.pendingFrames));
        s.pendingFrames -= frames;
        size_t need = static_cast<size_t>(frames) * mixer->Channels();
        if (s.scratch.size() < need) s.scratch.resize(need);
    }
    if (frames > 0) mixer->Render(s.scratch.data(), frames);
}

}  // namespace

void Audio::Init() {
    AudioState& s = S();
    std::lock_guard lock(s.mutex);
    if (s.backend != AudioBackend::None) return;
    if (!App::HasArgument("-headless") && !App::HasArgument("--headless") && InitDevice()) return;
    InitHeadless(DefaultSampleRate, DefaultChannels, true);
}

bool Audio::InitDevice(int sampleRate, int channels, int bufferFrames) {
    AudioState& s = S();
    std::lock_guard lock(s.mutex);
    // Opened before the old output is closed, so a failure leaves the current output running.
    std::unique_ptr<SdlAudioDevice> device = SdlAudioDevice::Open(sampleRate, channels, bufferFrames);
    if (!device) return false;
    CloseLocked(s);
    // Uses the rate and channel count the device reports, which may differ from those requested.
    s.mixer = std::make_shared<AudioMixer>(device->SampleRate(), device->Channels());
    // Must come before Start, or the first buffers could play without the stored mute and volume.
    Configure(s, *s.mixer);
    s.device = std::move(device);
    s.device->Start(s.mixer);
    s.backend = AudioBackend::Device;
    return true;
}

void Audio::InitHeadless(int sampleRate, int channels, bool frameClock) {
    AudioState& s = S();
    std::lock_guard lock(s.mutex);
    CloseLocked(s);
    s.mixer = std::make_shared<AudioMixer>(sampleRate, channels);
    Configure(s, *s.mixer);
    s.backend = AudioBackend::Headless;
    if (frameClock) s.hook = FrameHooks::Add(FramePhase::EndOfFrame, 100, [](Scene&) { RenderFrameTime(); });
    Log::Info("Audio: headless mixer " + std::to_string(s.mixer->SampleRate()) + " Hz, " +
              std::to_string(s.mixer->Channels()) + " channels");
}

void Audio::Shutdown() {
    AudioState& s = S();
    std::lock_guard lock(s.mutex);
    CloseLocked(s);
}

bool Audio::IsInitialized() {
    std::lock_guard lock(S().mutex);
    return S().backend != AudioBackend::None;
}

AudioBackend Audio::Backend() {
    std::lock_guard lock(S().mutex);
    return S().backend;
}

int Audio::OutputSampleRate() {
    return Mixer()->SampleRate();
}
int Audio::OutputChannels() {
    return Mixer()->Channels();
}

bool Audio::Render(std::span<float> out) {
    std::shared_ptr<AudioMixer> mixer;
    {
        AudioState& s = S();
        std::lock_guard lock(s.mutex);
        if (s.backend != AudioBackend::Headless) return false;
        mixer = s.mixer;
    }
    // Counts whole frames only: 1001 floats in stereo ask for 500 frames.
    int frames = static_cast<int>(out.size() / static_cast<size_t>(mixer->Channels()));
    mixer->Render(out.data(), frames);
    return true;
}

std::vector<float> Audio::Render(int frames) {
    // OutputChannels() starts the output if there is none. A negative count becomes zero, and a
    // device backend gives an empty vector.
    std::vector<float> out(static_cast<size_t>(std::max(0, frames)) * OutputChannels(), 0.0f);
    if (!Render(std::span<float>(out))) out.clear();
    return out;
}

void Audio::SetMuted(bool muted) {
    AudioState& s = S();
    std::lock_guard lock(s.mutex);
    s.muted = muted;
    if (s.mixer) s.mixer->SetMuted(muted);
}

bool Audio::IsMuted() {
    std::lock_guard lock(S().mutex);
    return S().muted;
}

void Audio::SetVolume(float volume) {
    AudioState& s = S();
    std::lock_guard lock(s.mutex);
    s.volume = std::clamp(volume, 0.0f, 1.0f);
    if (s.mixer) s.mixer->SetMasterVolume(s.volume);
}

float Audio::Volume() {
    std::lock_guard lock(S().mutex);
    return S().volume;
}

// The tap belongs to the current mixer; a later restart builds a new mixer that does not carry it
// over.
int Audio::AddListenerTap(AudioMixer::Tap tap) {
    return Mixer()->AddTap(std::move(tap));
}

void Audio::RemoveListenerTap(int id) {
    std::shared_ptr<AudioMixer> mixer;
    {
        // The lock is released before RemoveTap, which waits until the tap can no longer run; a
        // tap calling into Audio would otherwise block on this lock. No output is started just to
        // remove a tap.
        std::lock_guard lock(S().mutex);
        mixer = S().mixer;
    }
    if (mixer) mixer->RemoveTap(id);
}

uint64_t Audio::UnderrunCount() {
    std::lock_guard lock(S().mutex);
    return S().device ? S().device->Underruns() : 0;
}

uint64_t Audio::RenderedFrames() {
    std::lock_guard lock(S().mutex);
    return S().mixer ? S().mixer->RenderedFrames() : 0;
}

std::shared_ptr<AudioMixer> Audio::Mixer() {
    AudioState& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.mixer) Init();
    return s.mixer;
}

}  // namespace engine
