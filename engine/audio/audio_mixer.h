#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace engine {

// Decoded samples shared between a clip and the voices that play it. Immutable while any voice
// may read it (AudioClip copies on write).
struct ClipBuffer {
    std::vector<float> samples;  // interleaved
    int channels = 1;
    int frames = 0;
    int frequency = 48000;
};

// The mixer behind the audio layer. Main-thread calls address sources by slot id; they are
// serialised among themselves and never wait for the audio thread, except the detaching calls
// (FreeSource, SetFilter, RemoveTap), which return only once the audio thread can no longer touch
// what they detach. Render runs on the audio thread: it takes no lock, allocates nothing and
// never waits for the main thread.
class AudioMixer {
public:
    static constexpr int MaxSources = 256;
    static constexpr int MaxOneShots = 8;  // overlapping one-shots per source
    static constexpr int MaxTaps = 16;
    static constexpr int MaxChannels = 8;
    static constexpr int BlockFrames = 512;       // sources and filters see at most this many frames
    static constexpr int OutputWindow = 256;      // recent output samples kept per source
    static constexpr int MaxAudibleSources = 64;  // beyond this the least important are culled
    static constexpr int DefaultPriority = 128;

    // data holds frames x channels interleaved values.
    using Filter = std::function<void(std::span<float> data, int channels)>;
    using Tap = std::function<void(std::span<const float> data, int channels)>;

    AudioMixer(int sampleRate, int channels);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    int SampleRate() const { return sampleRate_; }
    int Channels() const { return channels_; }

    // --- main thread ---
    // A free slot, or -1 when all are taken.
    int AllocateSource();
    // Stops the source and detaches its filter; afterwards the audio thread ignores the slot.
    void FreeSource(int id);

    void SetVolume(int id, float volume);
    void SetPan(int id, float pan);
    void SetPitch(int id, float pitch);
    void SetLoop(int id, bool loop);
    void SetPriority(int id, int priority);

    void Play(int id, const ClipBuffer* clip);
    void Stop(int id);
    void Pause(int id);
    void Resume(int id);
    void PlayOneShot(int id, const ClipBuffer* clip, float volumeScale);

    // Replaces the source's filter (null removes it). Returns once the old one can no longer run.
    void SetFilter(int id, Filter filter);

    // True while commands sent to the source have not yet been taken by the audio thread.
    bool HasPendingCommands(int id) const;
    // Voices (clip and one-shots) the audio thread had running after its last buffer.
    int ActiveVoices(int id) const;
    // Copies the most recent output samples of channel 0 (after volume and pan), oldest first,
    // right-aligned into out (at most OutputWindow of them).
    void GetOutputData(int id, std::span<float> out) const;

    int AddTap(Tap tap);  // -1 when all tap slots are taken
    void RemoveTap(int id);

    void SetMasterVolume(float volume);
    float MasterVolume() const { return masterVolume_.load(std::memory_order_relaxed); }
    void SetMuted(bool muted) { muted_.store(muted, std::memory_order_relaxed); }
    bool Muted() const { return muted_.load(std::memory_order_relaxed); }

    // Waits until a buffer the audio thread may be rendering right now is finished.
    // Returns at once when called from inside Render (a filter or tap).
    void Sync() const;

    // --- audio thread ---
    // Mixes frames x Channels() values into out. Only one thread may render at a time.
    void Render(float* out, int frames);
    uint64_t RenderedFrames() const { return renderedFrames_.load(std::memory_order_relaxed); }

private:
    enum class CommandType : uint8_t { Play, Stop, Pause, Resume, OneShot };
    struct Command {
        CommandType type = CommandType::Stop;
        int16_t slot = 0;
        uint32_t generation = 0;
        const ClipBuffer* clip = nullptr;
        float scale = 1;
    };
    struct Voice {
        const ClipBuffer* clip = nullptr;
        double position = 0;
        float scale = 1;
        bool active = false;
    };
    // Written by the main thread, read by the audio thread.
    struct SharedSlot {
        std::atomic<uint32_t> generation{0};
        std::atomic<bool> attached{false};
        std::atomic<float> volume{1};
        std::atomic<float> pan{0};
        std::atomic<float> pitch{1};
        std::atomic<bool> loop{false};
        std::atomic<int> priority{DefaultPriority};
        std::atomic<bool> filterActive{false};
        Filter filter;  // changed only while filterActive is false and the audio thread synced
        // Written by the audio thread.
        std::atomic<uint64_t> consumed{0};
        std::atomic<int> voices{0};
        std::array<std::atomic<float>, OutputWindow> window{};
        std::atomic<uint32_t> windowHead{0};
    };
    // Owned by the audio thread.
    struct LocalSlot {
        uint32_t generation = 0;
        Voice main;
        std::array<Voice, MaxOneShots> shots;
        bool paused = false;
        int silentRun = OutputWindow;  // zeros written to the window since the last sound
    };
    struct TapSlot {
        std::atomic<bool> active{false};
        Tap tap;
    };

    void Submit(const Command& command);  // main mutex held
    void FlushOverflow();                 // main mutex held
    void DrainCommands();
    void PublishDrained();
    void Apply(const Command& command);
    void ResetLocal(LocalSlot& local, uint32_t generation);
    bool RenderVoice(Voice& voice, bool loop, double step, float* dst, int frames);
    void PushWindow(SharedSlot& slot, const float* data, int frames, float gain);
    void RenderBlock(float* out, int frames);

    const int sampleRate_;
    const int channels_;

    // Command ring: single producer (main, under mainMutex_), single consumer (audio thread).
    static constexpr uint32_t RingSize = 4096;
    std::vector<Command> ring_;
    std::atomic<uint32_t> ringHead_{0};  // next write (producer)
    std::atomic<uint32_t> ringTail_{0};  // next read (consumer)
    std::vector<Command> overflow_;      // main side, when the ring is full

    mutable std::mutex mainMutex_;
    std::vector<int> freeSlots_;
    std::array<uint64_t, MaxSources> submitted_{};
    std::atomic<int> slotCount_{0};  // slots in use are below this
    std::unique_ptr<SharedSlot[]> shared_;
    std::unique_ptr<LocalSlot[]> local_;
    std::array<TapSlot, MaxTaps> taps_;

    std::atomic<float> masterVolume_{1};
    std::atomic<bool> muted_{false};

    // Odd while a buffer is being rendered.
    std::atomic<uint64_t> renderCounter_{0};
    std::atomic<std::thread::id> renderThread_{};
    std::atomic<uint64_t> renderedFrames_{0};

    std::vector<float> scratch_;                  // one source's own buffer
    std::array<uint32_t, MaxSources> drained_{};  // commands taken this buffer, per slot
    bool anyDrained_ = false;
    std::array<int, 257> priorityCount_{};
};

}  // namespace engine
