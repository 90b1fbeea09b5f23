#pragma once

#include <memory>
#include <span>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/core/component.h"

namespace engine {

// A non-positional (2D) sound source. Calls take effect in the next mixed buffer; IsPlaying
// reflects them at once. Nothing plays until Play or PlayOneShot.
class AudioSource : public Component {
public:
    static constexpr int DefaultPriority = AudioMixer::DefaultPriority;

    AudioSource();
    ~AudioSource() override;

    void OnDisable() override;  // stops
    void OnDestroy() override;  // detaches from the mixer

    const std::shared_ptr<AudioClip>& Clip() const { return clip_; }
    void SetClip(std::shared_ptr<AudioClip> clip);
    bool Loop() const { return loop_; }
    void SetLoop(bool loop);
    float Volume() const { return volume_; }
    void SetVolume(float volume);  // 0..1
    float PanStereo() const { return pan_; }
    void SetPanStereo(float pan);  // -1 (left) .. 1 (right)
    float Pitch() const { return pitch_; }
    void SetPitch(float pitch);  // 0..3; 1 plays at the clip's own rate
    int Priority() const { return priority_; }
    void SetPriority(int priority);  // 0 (most important) .. 256
    // Stored for completeness: every source is mixed as 2D.
    float SpatialBlend() const { return spatialBlend_; }
    void SetSpatialBlend(float blend);

    // Starts the clip from its beginning (and ends a pause).
    void Play();
    // Stops the clip and every one-shot.
    void Stop();
    void Pause();
    void UnPause();
    // Plays clip once over whatever is playing, at Volume() x volumeScale (0..2).
    void PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volumeScale = 1);
    // True while the clip or a one-shot sounds; false while paused or stopped.
    bool IsPlaying() const;
    bool IsPaused() const { return paused_; }

    // A procedural callback on the audio thread: it receives this source's own buffer (its clip
    // and one-shots already rendered, frames x channels interleaved) and may rewrite it; the mixer
    // then mixes it with volume and pan. Only runs while the source plays. Setting another or
    // ClearFilter returns once the previous one can no longer run; so does destroying the source.
    // The owner of the state the callback touches must ClearFilter before freeing that state.
    void SetFilter(AudioMixer::Filter filter);
    void ClearFilter() { SetFilter(nullptr); }
    bool HasFilter() const { return hasFilter_; }

    // The most recent output samples of the source (channel 0, after volume and pan), oldest
    // first; up to 256, right-aligned in samples.
    void GetOutputData(std::span<float> samples) const;

private:
    void Keep(const std::shared_ptr<AudioClip>& clip);
    void Prune();
    void Detach();

    std::shared_ptr<AudioMixer> mixer_;
    int slot_ = -1;
    std::shared_ptr<AudioClip> clip_;
    bool loop_ = false;
    float volume_ = 1;
    float pan_ = 0;
    float pitch_ = 1;
    int priority_ = DefaultPriority;
    float spatialBlend_ = 0;
    bool started_ = false;
    bool paused_ = false;
    bool hasFilter_ = false;
    // Buffers the audio thread may still read.
    std::vector<std::shared_ptr<const ClipBuffer>> keep_;
};

}  // namespace engine
