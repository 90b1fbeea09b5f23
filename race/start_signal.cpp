/*
 * Polls the race once per Refresh, steps the start sequence with what it reads and hands the
 * result to the gantry and the audio source. The game, its gantry and the source may each be null,
 * so they are tested before use. A pause returns before the sequence is stepped, which keeps the
 * lamps and cues where they were.
 */
#include "race/start_signal.h"

#include "engine/core/scene_object.h"
#include "engine/core/time.h"

namespace KagiroRacing {


StartSignal::StartSignal() = default;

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
        if (StartLamps* rig = game->StartLights()) rig->SetLit(0);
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
    if (StartLamps* rig = game->StartLights()) rig->SetLit(Sequence.LitCount);
    if (cue > 0) {
        RedCues += 1;
    } else if (cue == 0) {
        GoCues += 1;
        // ShowLights keeps the panel up for this one second of racing; the go has already set the
        // lamp count to 0.
        offUntil = Now() + 1.0;
    }
    // A cue that falls while muted is counted but not started, so unmuting later does not bring in
    // its tail.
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
