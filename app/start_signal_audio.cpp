/*
 * Plays the start cues through one audio source, so a new cue replaces the one still sounding.
 * Both clips are loaded once, at construction, and the factory adds the source to the given
 * object. The player holds only a plain pointer to that source and must not be used after it is
 * gone.
 */
#include "app/start_signal_audio.h"

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/scene_object.h"

namespace KagiroRacing {

namespace {

constexpr float CueVolume = 0.68f;

// The cues through an engine 2D source on the signal's object. The source has no mute of its own,
// so muting plays at volume 0.
class EngineStartAudio : public StartSignalAudio {
public:
    explicit EngineStartAudio(engine::AudioSource* source)
        : source(source), tick(engine::AudioClip::Load("StartTick")), go(engine::AudioClip::Load("StartGo")) {
        source->SetSpatialBlend(0.0f);
        source->SetLoop(false);
        source->SetVolume(CueVolume);
        source->SetPriority(10);
    }
    void Play(std::string_view clip) override {
        // Every name other than "StartGo" selects the tick. If the chosen clip is null, the call
        // returns before Stop, and a cue already playing carries on.
        const auto& chosen = clip == "StartGo" ? go : tick;
        if (!chosen) return;
        source->Stop();
        source->SetClip(chosen);
        source->Play();
    }
    void Stop() override { source->Stop(); }
    void Pause() override { source->Pause(); }
    void UnPause() override { source->UnPause(); }
    // Playback keeps running while muted, so unmuting partway through a cue lets its remainder be
    // heard.
    void SetMute(bool muted) override { source->SetVolume(muted ? 0.0f : CueVolume); }
    bool IsPlaying() const override { return source->IsPlaying(); }
    void RecentOutput(std::span<float> samples) const override { source->GetOutputData(samples); }

private:
    engine::AudioSource* source;
    std::shared_ptr<engine::AudioClip> tick;
    std::shared_ptr<engine::AudioClip> go;
};


}  // namespace

std::unique_ptr<StartSignalAudio> MakeStartSignalAudio(engine::SceneObject& object) {
    return std::make_unique<EngineStartAudio>(object.AddComponent<engine::AudioSource>());
}

}  // namespace KagiroRacing
