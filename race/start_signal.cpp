#include "race/start_signal.h"

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "world/start_light_rig.h"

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
        const auto& chosen = clip == "StartGo" ? go : tick;
        if (!chosen) return;
        source->Stop();
        source->SetClip(chosen);
        source->Play();
    }
    void Stop() override { source->Stop(); }
    void Pause() override { source->Pause(); }
    void UnPause() override { source->UnPause(); }
    void SetMute(bool muted) override { source->SetVolume(muted ? 0.0f : CueVolume); }
    bool IsPlaying() const override { return source->IsPlaying(); }

private:
    engine::AudioSource* source;
    std::shared_ptr<engine::AudioClip> tick;
    std::shared_ptr<engine::AudioClip> go;
};

}  // namespace

StartSignal::StartSignal() = default;

void StartSignal::Start() {
    if (source) return;
    source = std::make_unique<EngineStartAudio>(Object().AddComponent<engine::AudioSource>());
}

StartSignal::~StartSignal() = default;

double StartSignal::Now() {
    return engine::Time::UnscaledTime();
}

void StartSignal::SetAudio(std::unique_ptr<StartSignalAudio> audio) {
    source = std::move(audio);
}

bool StartSignal::Loading() const {
    return game != nullptr && game->OnlineLoading();
}

bool StartSignal::Playing() const {
    return source != nullptr && source->IsPlaying();
}

void StartSignal::ResetSequence() {
    Sequence.Reset();
    if (source) source->Stop();
    paused = false;
    offUntil = 0.0;
    RedCues = 0;
    GoCues = 0;
    if (game != nullptr) {
        if (StartLightRig* rig = game->StartLights()) rig->SetLit(0);
    }
}

void StartSignal::Refresh() {
    if (game == nullptr) return;
    const bool muted = game->Muted();
    if (source) source->SetMute(muted);
    const RaceState state = game->State();
    if (state == RaceState::Paused) {
        if (!paused) {
            if (source) source->Pause();
            paused = true;
        }
        return;
    }
    if (paused) {
        if (source) source->UnPause();
        paused = false;
    }
    const bool loading = Loading();
    const int cue = Sequence.Step(state, game->Countdown(), loading);
    if (StartLightRig* rig = game->StartLights()) rig->SetLit(Sequence.LitCount);
    if (cue > 0) {
        RedCues += 1;
    } else if (cue == 0) {
        GoCues += 1;
        offUntil = Now() + 1.0;
    }
    if (cue >= 0 && !muted && source) source->Play(cue > 0 ? "StartTick" : "StartGo");
    if ((state != RaceState::Countdown && state != RaceState::Racing) || loading) {
        if (source) source->Stop();
        offUntil = 0.0;
    }
}

bool StartSignal::ShowLights() const {
    if (game == nullptr) return false;
    const RaceState state = game->State();
    if (state == RaceState::Countdown) return !Loading();
    if (state == RaceState::Racing) return Now() < offUntil;
    return false;
}

}  // namespace KagiroRacing
