/*
 * Drives one mixer slot for a component and keeps its own clamped copies of the settings. The
 * mixer holds only raw clip pointers, so buffers sent to it stay referenced in keep_ until the
 * slot has neither pending commands nor voices. Without a slot, playback calls do nothing.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>

#include "engine/audio/audio.h"
#include "engine/core/log.h"

namespace engine {

AudioSource::AudioSource() : mixer_(Audio::Mixer()) {
    slot_ = mixer_->AllocateSource();
    if (slot_ < 0) Log::Warning("Audio: too many sources, this one stays silent");
}

AudioSource::~AudioSource() {
    Detach();
}

void AudioSource::OnDisable() {
    Stop();
}

void AudioSource::OnDestroy() {
    Detach();
}

// FreeSource comes before keep_.clear(), as the audio thread may be reading those buffers until it
// returns. A repeated call finds slot_ at -1.
void AudioSource::Detach() {
    if (slot_ >= 0) mixer_->FreeSource(slot_);
    slot_ = -1;
    hasFilter_ = false;
    started_ = false;
    paused_ = false;
    keep_.clear();
}

// Sends nothing to the mixer: a sound already playing goes on with the old buffer.
void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    clip_ = std::move(clip);
}

void AudioSource::SetLoop(bool loop) {
    loop_ = loop;
    mixer_->SetLoop(slot_, loop);
}

void AudioSource::SetVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    mixer_->SetVolume(slot_, volume_);
}

void AudioSource::SetPanStereo(float pan) {
    pan_ = std::clamp(pan, -1.0f, 1.0f);
    mixer_->SetPan(slot_, pan_);
}

void AudioSource::SetPitch(float pitch) {
    pitch_ = std::clamp(pitch, 0.0f, 3.0f);
    mixer_->SetPitch(slot_, pitch_);
}

void AudioSource::SetPriority(int priority) {
    priority_ = std::clamp(priority, 0, 256);
    mixer_->SetPriority(slot_, priority_);
}

void AudioSource::SetSpatialBlend(float blend) {
    spatialBlend_ = std::clamp(blend, 0.0f, 1.0f);
}

// Holds the buffer, not the clip, because a clip that is written to may switch to a new one.
void AudioSource::Keep(const std::shared_ptr<AudioClip>& clip) {
    std::shared_ptr<const ClipBuffer> buffer = clip->Buffer();
    if (std::find(keep_.begin(), keep_.end(), buffer) == keep_.end()) keep_.push_back(std::move(buffer));
}

void AudioSource::Prune() {
    if (keep_.empty() || slot_ < 0) return;
    // Pending commands are checked first; in reverse order, a sound starting between the two reads
    // would be missed.
    if (!mixer_->HasPendingCommands(slot_) && mixer_->ActiveVoices(slot_) == 0) keep_.clear();
}

void AudioSource::Play() {
    if (slot_ < 0 || !clip_ || clip_->Frames() == 0) return;
    if (IsDestroying()) return;
    // Must precede Keep, or it could drop the buffer about to be sent.
    Prune();
    Keep(clip_);
    mixer_->Play(slot_, clip_->Buffer().get());
    started_ = true;
    paused_ = false;
}

void AudioSource::Stop() {
    if (slot_ < 0) return;
    if (started_ || paused_) mixer_->Stop(slot_);
    started_ = false;
    paused_ = false;
    Prune();
}

void AudioSource::Pause() {
    if (slot_ < 0 || paused_) return;
    mixer_->Pause(slot_);
    paused_ = true;
}

void AudioSource::UnPause() {
    if (slot_ < 0 || !paused_) return;
    mixer_->Resume(slot_);
    paused_ = false;
}

// Leaves paused_ alone, so a one-shot sent during a pause sounds after UnPause.
void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volumeScale) {
    if (slot_ < 0 || !clip || clip->Frames() == 0 || IsDestroying()) return;
    Prune();
    Keep(clip);
    mixer_->PlayOneShot(slot_, clip->Buffer().get(), volumeScale);
    started_ = true;
}

bool AudioSource::IsPlaying() const {
    if (slot_ < 0 || !started_ || paused_) return false;
    // Counts a sound as playing before the audio thread has picked it up.
    if (mixer_->HasPendingCommands(slot_)) return true;
    return mixer_->ActiveVoices(slot_) > 0;
}

void AudioSource::SetFilter(AudioMixer::Filter filter) {
    if (slot_ < 0) return;
    // Read before the move, which leaves filter unspecified.
    hasFilter_ = static_cast<bool>(filter);
    mixer_->SetFilter(slot_, std::move(filter));
}

void AudioSource::GetOutputData(std::span<float> samples) const {
    if (slot_ < 0) {
        std::fill(samples.begin(), samples.end(), 0.0f);
        return;
    }
    mixer_->GetOutputData(slot_, samples);
}

}  // namespace engine
