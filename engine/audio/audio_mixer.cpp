/*
 * Mixes the voices of up to 256 source slots into one interleaved float buffer. Settings reach the
 * render side as atomics, read anew for each block, while play, stop and the like travel as
 * commands through a ring that Render drains before mixing. Each command carries its slot's
 * generation, so one meant for a former owner is dropped. Consumed counts, voice counts and a
 * window of recent samples travel back. Whatever the render side may be calling is detached in a
 * fixed order: clear the flag, Sync, then destroy.
 */
#include "engine/audio/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace engine {

namespace {

// The audio thread must never take a lock, not even inside an atomic.
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<std::thread::id>::is_always_lock_free);

// Also turns away the -1 of a failed AllocateSource, so callers may pass it on.
bool ValidSlot(int id) {
    return id >= 0 && id < AudioMixer::MaxSources;
}

}  // namespace

AudioMixer::AudioMixer(int sampleRate, int channels)
    : sampleRate_(std::max(1, sampleRate)),
      channels_(std::clamp(channels, 1, MaxChannels)),
      ring_(RingSize),
      shared_(new SharedSlot[MaxSources]),
      local_(new LocalSlot[MaxSources]),
      scratch_(static_cast<size_t>(BlockFrames) * MaxChannels, 0.0f) {
    freeSlots_.reserve(MaxSources);
    // Pushed in descending order so that back() yields slot 0 first; low ids keep slotCount_, and
    // with it the render loops, short.
    for (int i = MaxSources - 1; i >= 0; --i) freeSlots_.push_back(i);
    overflow_.reserve(64);
}

AudioMixer::~AudioMixer() = default;

int AudioMixer::AllocateSource() {
    std::lock_guard lock(mainMutex_);
    if (freeSlots_.empty()) return -1;
    int id = freeSlots_.back();
    freeSlots_.pop_back();
    SharedSlot& s = shared_[id];
    s.volume.store(1, std::memory_order_relaxed);
    s.pan.store(0, std::memory_order_relaxed);
    s.pitch.store(1, std::memory_order_relaxed);
    s.loop.store(false, std::memory_order_relaxed);
    s.priority.store(DefaultPriority, std::memory_order_relaxed);
    s.voices.store(0, std::memory_order_relaxed);
    for (auto& w : s.window) w.store(0, std::memory_order_relaxed);
    // Makes commands still queued for the previous owner mismatch in Apply. A new slot goes from 0
    // to 1, which leaves 0 to mean "no owner" in the local slot.
    s.generation.store(s.generation.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // Comes after the resets above: the release store publishes them together with the flag.
    s.attached.store(true, std::memory_order_release);
    // A high-water mark that never shrinks; freed slots below it are skipped by their attached
    // flag.
    if (id >= slotCount_.load(std::memory_order_relaxed)) slotCount_.store(id + 1, std::memory_order_release);
    return id;
}

// The filter is destroyed only after Sync, because a running buffer may be inside it. A second
// call for the same id stops at the attached check, which keeps the id from entering freeSlots_
// twice.
void AudioMixer::FreeSource(int id) {
    if (!ValidSlot(id)) return;
    std::lock_guard lock(mainMutex_);
    SharedSlot& s = shared_[id];
    if (!s.attached.load(std::memory_order_relaxed)) return;
    s.attached.store(false, std::memory_order_seq_cst);
    s.filterActive.store(false, std::memory_order_seq_cst);
    Sync();
    s.filter = nullptr;
    freeSlots_.push_back(id);
}

void AudioMixer::SetVolume(int id, float volume) {
    if (ValidSlot(id)) shared_[id].volume.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
}

void AudioMixer::SetPan(int id, float pan) {
    if (ValidSlot(id)) shared_[id].pan.store(std::clamp(pan, -1.0f, 1.0f), std::memory_order_relaxed);
}

// With no negative pitch a voice never moves backwards, so RenderVoice needs to check only the
// clip's end. At 0 the voice stays active on one spot.
void AudioMixer::SetPitch(int id, float pitch) {
    if (ValidSlot(id)) shared_[id].pitch.store(std::clamp(pitch, 0.0f, 3.0f), std::memory_order_relaxed);
}

void AudioMixer::SetLoop(int id, bool loop) {
    if (ValidSlot(id)) shared_[id].loop.store(loop, std::memory_order_relaxed);
}

// RenderBlock uses the priority as an index into priorityCount_, whose 257 entries match exactly
// this range.
void AudioMixer::SetPriority(int id, int priority) {
    if (ValidSlot(id)) shared_[id].priority.store(std::clamp(priority, 0, 256), std::memory_order_relaxed);
}

// The command is counted even if it has to wait in overflow_, so HasPendingCommands already
// reports it. It enters the ring directly only when overflow_ is empty; otherwise a Stop could
// overtake the Play sent before it.
void AudioMixer::Submit(const Command& command) {
    submitted_[command.slot]++;
    FlushOverflow();
    if (overflow_.empty()) {
        uint32_t head = ringHead_.load(std::memory_order_relaxed);
        uint32_t tail = ringTail_.load(std::memory_order_acquire);
        // Both indices run freely and wrap at 2^32, so the unsigned difference is the fill level:
        // head 5 and tail 4294967295 give 6.
        if (head - tail < RingSize) {
            ring_[head % RingSize] = command;
            ringHead_.store(head + 1, std::memory_order_release);
            return;
        }
    }
    overflow_.push_back(command);
}

// Moves waiting commands in order, as many as fit, and publishes them with one store of the head.
void AudioMixer::FlushOverflow() {
    size_t sent = 0;
    uint32_t head = ringHead_.load(std::memory_order_relaxed);
    uint32_t tail = ringTail_.load(std::memory_order_acquire);
    while (sent < overflow_.size() && head - tail < RingSize) {
        ring_[head % RingSize] = overflow_[sent++];
        ++head;
    }
    if (sent == 0) return;
    ringHead_.store(head, std::memory_order_release);
    overflow_.erase(overflow_.begin(), overflow_.begin() + static_cast<std::ptrdiff_t>(sent));
}

// A null clip is sent too: Apply then ends the main voice and starts nothing. Only the raw pointer
// travels, so the caller must keep the buffer alive until the command is consumed and its voice
// has ended.
void AudioMixer::Play(int id, const ClipBuffer* clip) {
    if (!ValidSlot(id)) return;
    std::lock_guard lock(mainMutex_);
    Submit({CommandType::Play, static_cast<int16_t>(id),
            shared_[id].generation.load(std::memory_order_relaxed), clip, 1});
}

void AudioMixer::Stop(int id) {
    if (!ValidSlot(id)) return;
    std::lock_guard lock(mainMutex_);
    Submit({CommandType::Stop, static_cast<int16_t>(id),
            shared_[id].generation.load(std::memory_order_relaxed), nullptr, 1});
}

void AudioMixer::Pause(int id) {
    if (!ValidSlot(id)) return;
    std::lock_guard lock(mainMutex_);
    Submit({CommandType::Pause, static_cast<int16_t>(id),
            shared_[id].generation.load(std::memory_order_relaxed), nullptr, 1});
}

void AudioMixer::Resume(int id) {
    if (!ValidSlot(id)) return;
    std::lock_guard lock(mainMutex_);
    Submit({CommandType::Resume, static_cast<int16_t>(id),
            shared_[id].generation.load(std::memory_order_relaxed), nullptr, 1});
}

void AudioMixer::PlayOneShot(int id, const ClipBuffer* clip, float volumeScale) {
    if (!ValidSlot(id) || !clip) return;
    std::lock_guard lock(mainMutex_);
    Submit({CommandType::OneShot, static_cast<int16_t>(id),
            shared_[id].generation.load(std::memory_order_relaxed), clip,
            std::clamp(volumeScale, 0.0f, 2.0f)});
}

// The flag stays down while the function is swapped; raising it with release order shows the audio
// thread a complete filter.
void AudioMixer::SetFilter(int id, Filter filter) {
    if (!ValidSlot(id)) return;
    std::lock_guard lock(mainMutex_);
    SharedSlot& s = shared_[id];
    s.filterActive.store(false, std::memory_order_seq_cst);
    Sync();
    s.filter = std::move(filter);
    if (s.filter && s.attached.load(std::memory_order_relaxed))
        s.filterActive.store(true, std::memory_order_release);
}

// Compares two running totals that survive a change of owner. The acquire load pairs with
// PublishDrained, so after a false result ActiveVoices already reflects the commands taken.
bool AudioMixer::HasPendingCommands(int id) const {
    if (!ValidSlot(id)) return false;
    std::lock_guard lock(mainMutex_);
    return shared_[id].consumed.load(std::memory_order_acquire) < submitted_[id];
}

int AudioMixer::ActiveVoices(int id) const {
    if (!ValidSlot(id)) return 0;
    return shared_[id].voices.load(std::memory_order_acquire);
}

void AudioMixer::GetOutputData(int id, std::span<float> out) const {
    std::fill(out.begin(), out.end(), 0.0f);
    if (!ValidSlot(id)) return;
    const SharedSlot& s = shared_[id];
    uint32_t head = s.windowHead.load(std::memory_order_acquire);
    size_t n = std::min<size_t>(out.size(), OutputWindow);
    size_t offset = out.size() - n;
    // With 4 values wanted and head at 2, this reads indices 254, 255, 0 and 1. Only single
    // samples are atomic, so a copy made during a push can mix old and new ones.
    for (size_t i = 0; i < n; ++i) {
        uint32_t index =
            (head + OutputWindow - static_cast<uint32_t>(n) + static_cast<uint32_t>(i)) % OutputWindow;
        out[offset + i] = s.window[index].load(std::memory_order_relaxed);
    }
}

// An empty function is refused because calling it in Render would throw.
int AudioMixer::AddTap(Tap tap) {
    if (!tap) return -1;
    std::lock_guard lock(mainMutex_);
    for (int i = 0; i < MaxTaps; ++i) {
        if (taps_[i].active.load(std::memory_order_relaxed) || taps_[i].tap) continue;
        taps_[i].tap = std::move(tap);
        taps_[i].active.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void AudioMixer::RemoveTap(int id) {
    if (id < 0 || id >= MaxTaps) return;
    std::lock_guard lock(mainMutex_);
    taps_[id].active.store(false, std::memory_order_seq_cst);
    Sync();
    taps_[id].tap = nullptr;
}

void AudioMixer::SetMasterVolume(float volume) {
    masterVolume_.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
}

// Callers clear their flag first, so only a buffer already under way matters. An even counter
// means there is none. From an odd one, say 7, the wait ends at any change: 8, or 9 if the next
// buffer has already begun.
void AudioMixer::Sync() const {
    uint64_t counter = renderCounter_.load(std::memory_order_seq_cst);
    if ((counter & 1) == 0) return;
    // A filter or tap waiting here for its own buffer would never return.
    if (renderThread_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
    while (renderCounter_.load(std::memory_order_seq_cst) == counter) std::this_thread::yield();
}

// ---------------------------------------------------------------- audio thread

void AudioMixer::ResetLocal(LocalSlot& local, uint32_t generation) {
    // silentRun is not reset: after a sound it is 0, so RenderBlock still pushes zeros over the
    // old samples in the window.
    local.generation = generation;
    local.main = Voice{};
    for (Voice& v : local.shots) v = Voice{};
    local.paused = false;
}

void AudioMixer::DrainCommands() {
    uint32_t tail = ringTail_.load(std::memory_order_relaxed);
    // Read once, so commands arriving during the loop wait for the next buffer and the loop stays
    // bounded.
    uint32_t head = ringHead_.load(std::memory_order_acquire);
    while (tail != head) {
        Command command = ring_[tail % RingSize];
        ++tail;
        Apply(command);
        ringTail_.store(tail, std::memory_order_release);
        // Commands that Apply ignored count as well; otherwise their slot would look pending
        // forever.
        drained_[command.slot]++;
        anyDrained_ = true;
    }
}

void AudioMixer::PublishDrained() {
    if (!anyDrained_) return;
    for (int id = 0; id < MaxSources; ++id) {
        if (drained_[id] == 0) continue;
        shared_[id].consumed.fetch_add(drained_[id], std::memory_order_release);
        drained_[id] = 0;
    }
    anyDrained_ = false;
}

void AudioMixer::Apply(const Command& command) {
    SharedSlot& s = shared_[command.slot];
    if (!s.attached.load(std::memory_order_acquire) ||
        s.generation.load(std::memory_order_acquire) != command.generation)
        return;
    LocalSlot& local = local_[command.slot];
    // Adopts the new owner before acting on its command. Left to RenderBlock, the reset would wipe
    // the voice started here.
    if (local.generation != command.generation) ResetLocal(local, command.generation);
    switch (command.type) {
        case CommandType::Play:
            local.paused = false;
            local.main = Voice{};
            // RenderVoice reads frame 0 without checking, so an empty clip must not become active.
            if (command.clip && command.clip->frames > 0) local.main = {command.clip, 0.0, 1.0f, true};
            break;
        case CommandType::Stop:
            // Ends the one-shots along with the main voice and lifts a pause.
            ResetLocal(local, command.generation);
            break;
        case CommandType::Pause:
            local.paused = true;
            break;
        case CommandType::Resume:
            local.paused = false;
            break;
        case CommandType::OneShot: {
            if (!command.clip || command.clip->frames <= 0) break;
            // A free voice, else the one furthest through its clip gives way.
            Voice* target = nullptr;
            // Progress is a fraction of the clip: 9000 of 10000 frames (0.9) gives way before
            // 24000 of 48000 (0.5). Starting at -1 ensures a target even if all voices are still
            // at 0.
            double furthest = -1;
            for (Voice& v : local.shots) {
                if (!v.active) {
                    target = &v;
                    break;
                }
                double progress = v.position / v.clip->frames;
                if (progress > furthest) {
                    furthest = progress;
                    target = &v;
                }
            }
            *target = {command.clip, 0.0, command.scale, true};
            break;
        }
    }
}

// Adds the voice to dst with linear interpolation and returns whether it is still running. An
// active voice must enter with its position below the clip's frame count.
bool AudioMixer::RenderVoice(Voice& voice, bool loop, double step, float* dst, int frames) {
    const ClipBuffer& clip = *voice.clip;
    const int n = clip.frames;
    const int cc = clip.channels;
    const int oc = channels_;
    const float* data = clip.samples.data();
    double pos = voice.position;
    for (int i = 0; i < frames; ++i) {
        // Position 10.25 blends three quarters of frame 10 with one quarter of frame 11.
        int i0 = static_cast<int>(pos);
        float f = static_cast<float>(pos - i0);
        int i1 = i0 + 1;
        // The last frame blends into frame 0 when looping; otherwise it is held, which avoids
        // reading past the samples.
        if (i1 >= n) i1 = loop ? 0 : n - 1;
        const float* a = data + static_cast<size_t>(i0) * cc;
        const float* b = data + static_cast<size_t>(i1) * cc;
        float* o = dst + static_cast<size_t>(i) * oc;
        if (cc == oc) {
            for (int c = 0; c < oc; ++c) o[c] += (a[c] + (b[c] - a[c]) * f) * voice.scale;
        } else if (cc == 1) {
            float v = (a[0] + (b[0] - a[0]) * f) * voice.scale;
            for (int c = 0; c < oc; ++c) o[c] += v;
        } else if (oc == 1) {
            // Averaging rather than summing keeps a clip with equal channels at its own level.
            float sum = 0;
            for (int c = 0; c < cc; ++c) sum += a[c] + (b[c] - a[c]) * f;
            o[0] += sum / static_cast<float>(cc) * voice.scale;
        } else {
            // Channels pair up by index: surplus clip channels are dropped, surplus output
            // channels get nothing.
            for (int c = 0; c < std::min(cc, oc); ++c) o[c] += (a[c] + (b[c] - a[c]) * f) * voice.scale;
        }
        pos += step;
        if (pos >= n) {
            if (!loop) {
                voice.active = false;
                voice.position = n;
                return false;
            }
            // One step can span several loops: with 4 frames, 3.5 plus a step of 9 is 12.5 and
            // becomes 0.5, where subtracting 4 once would leave 8.5.
            pos = std::fmod(pos, static_cast<double>(n));
        }
    }
    voice.position = pos;
    return true;
}

void AudioMixer::PushWindow(SharedSlot& slot, const float* data, int frames, float gain) {
    uint32_t head = slot.windowHead.load(std::memory_order_relaxed);
    // Older samples would be overwritten in the same call: 512 frames start at 256.
    int start = std::max(0, frames - OutputWindow);
    for (int i = start; i < frames; ++i) {
        float v = data ? data[static_cast<size_t>(i) * channels_] * gain : 0.0f;
        slot.window[head % OutputWindow].store(v, std::memory_order_relaxed);
        ++head;
    }
    slot.windowHead.store(head % OutputWindow, std::memory_order_release);
}

void AudioMixer::RenderBlock(float* out, int frames) {
    const int oc = channels_;
    const int count = slotCount_.load(std::memory_order_acquire);
    const size_t values = static_cast<size_t>(frames) * oc;

    // Which sources sound: all of them unless there are more than MaxAudibleSources.
    priorityCount_.fill(0);
    int sounding = 0;
    for (int id = 0; id < count; ++id) {
        SharedSlot& s = shared_[id];
        LocalSlot& local = local_[id];
        if (!s.attached.load(std::memory_order_acquire)) continue;
        if (local.generation != s.generation.load(std::memory_order_acquire)) continue;
        bool any = local.main.active;
        for (const Voice& v : local.shots) any = any || v.active;
        if (!any || local.paused) continue;
        priorityCount_[s.priority.load(std::memory_order_relaxed)]++;
        ++sounding;
    }
    // Above the highest priority, 256, so without culling every source passes.
    int threshold = 257;
    int allowedAtThreshold = 0;
    if (sounding > MaxAudibleSources) {
        int total = 0;
        for (int p = 0; p <= 256; ++p) {
            // Lower numbers win. With 40 sources at 0, 50 at 128 and 10 at 200, the threshold is
            // 128 with 24 places left, which go to the lowest slot ids; those at 200 fall silent.
            if (total + priorityCount_[p] >= MaxAudibleSources) {
                threshold = p;
                allowedAtThreshold = MaxAudibleSources - total;
                break;
            }
            total += priorityCount_[p];
        }
    }

    for (int id = 0; id < count; ++id) {
        SharedSlot& s = shared_[id];
        LocalSlot& local = local_[id];
        if (!s.attached.load(std::memory_order_acquire)) {
            // Drops the former owner's clip pointers; generation 0 then keeps the reset from
            // repeating.
            if (local.main.active || local.generation != 0) ResetLocal(local, 0);
            continue;
        }
        uint32_t generation = s.generation.load(std::memory_order_acquire);
        if (local.generation != generation) ResetLocal(local, generation);

        bool any = local.main.active;
        for (const Voice& v : local.shots) any = any || v.active;
        if (!any || local.paused) {
            // Zeros are pushed only until the window is full of them: blocks of 100 frames take
            // three pushes.
            if (local.silentRun < OutputWindow) {
                PushWindow(s, nullptr, std::min(frames, OutputWindow), 0);
                local.silentRun += frames;
            }
            continue;
        }

        float* buffer = scratch_.data();
        std::fill(buffer, buffer + values, 0.0f);
        const double pitch = s.pitch.load(std::memory_order_relaxed);
        const bool loop = s.loop.load(std::memory_order_relaxed);
        int voices = 0;
        if (local.main.active) {
            // Clip frames per output frame: 44100 Hz into 48000 Hz at pitch 1 gives 0.91875.
            double step = pitch * local.main.clip->frequency / sampleRate_;
            if (RenderVoice(local.main, loop, step, buffer, frames)) ++voices;
        }
        for (Voice& v : local.shots) {
            if (!v.active) continue;
            double step = pitch * v.clip->frequency / sampleRate_;
            if (RenderVoice(v, false, step, buffer, frames)) ++voices;
        }
        s.voices.store(voices, std::memory_order_release);

        // Runs before volume, pan and culling. A culled source still advances and filters, so it
        // comes back at the point it would have reached.
        if (s.filterActive.load(std::memory_order_acquire)) s.filter(std::span<float>(buffer, values), oc);

        int priority = s.priority.load(std::memory_order_relaxed);
        bool audible = priority < threshold || (priority == threshold && allowedAtThreshold-- > 0);
        if (!audible) {
            PushWindow(s, nullptr, std::min(frames, OutputWindow), 0);
            local.silentRun = 0;
            continue;
        }
        const float volume = s.volume.load(std::memory_order_relaxed);
        const float pan = s.pan.load(std::memory_order_relaxed);
        std::array<float, MaxChannels> gains;
        gains.fill(volume);
        // Pan only lowers the opposite side: volume 0.8 and pan 0.5 give 0.4 left and 0.8 right.
        // Further channels ignore it.
        if (oc >= 2) {
            gains[0] = volume * (1 - std::max(0.0f, pan));
            gains[1] = volume * (1 + std::min(0.0f, pan));
        }
        for (int i = 0; i < frames; ++i) {
            float* o = out + static_cast<size_t>(i) * oc;
            const float* b = buffer + static_cast<size_t>(i) * oc;
            for (int c = 0; c < oc; ++c) o[c] += b[c] * gains[c];
        }
        PushWindow(s, buffer, frames, gains[0]);
        local.silentRun = 0;
    }
    // Covers the sources skipped above too: a stopped one must drop to 0, a paused one keeps its
    // count.
    for (int id = 0; id < count; ++id) {
        if (!shared_[id].attached.load(std::memory_order_relaxed)) continue;
        const LocalSlot& local = local_[id];
        int voices = local.main.active ? 1 : 0;
        for (const Voice& v : local.shots) voices += v.active ? 1 : 0;
        shared_[id].voices.store(voices, std::memory_order_release);
    }
}

void AudioMixer::Render(float* out, int frames) {
    if (frames <= 0) return;
    // Stored before the counter turns odd, so Sync called from a filter or tap recognises its own
    // thread.
    renderThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    renderCounter_.fetch_add(1, std::memory_order_seq_cst);
    DrainCommands();
    const int oc = channels_;
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames) * oc);
    for (int done = 0; done < frames;) {
        // 1200 frames become blocks of 512, 512 and 176, so scratch_ always suffices.
        int n = std::min(BlockFrames, frames - done);
        RenderBlock(out + static_cast<size_t>(done) * oc, n);
        // Commands count as taken only once their voices are published, so IsPlaying never
        // reads a just-started sound as finished.
        PublishDrained();
        done += n;
    }
    const size_t values = static_cast<size_t>(frames) * oc;
    const float gain =
        muted_.load(std::memory_order_relaxed) ? 0.0f : masterVolume_.load(std::memory_order_relaxed);
    // A NaN from a clip or a filter would pass std::clamp and reach the device; it plays as silence.
    for (size_t i = 0; i < values; ++i) {
        const float v = out[i] * gain;
        out[i] = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
    }
    // Taps hear the final samples, after master volume, mute and clamping.
    for (TapSlot& t : taps_) {
        if (t.active.load(std::memory_order_acquire)) t.tap(std::span<const float>(out, values), oc);
    }
    renderedFrames_.fetch_add(static_cast<uint64_t>(frames), std::memory_order_relaxed);
    // Even again, which releases a waiting Sync; it must follow the taps, since RemoveTap relies
    // on it.
    renderCounter_.fetch_add(1, std::memory_order_seq_cst);
}

}  // namespace engine
