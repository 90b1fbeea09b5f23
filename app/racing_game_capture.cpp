/*
 * Joins scripted captures to the running game. A capture type becomes a component when its own
 * switch is on the command line, and joining marks the game as under capture. The other methods
 * let a harness reach the interface, the sound and the cars' presenters; a missing interface or
 * presenter makes the call do nothing.
 */
#include "app/racing_game.h"

#include "engine/audio/audio_listener.h"
#include "engine/core/app.h"
#include "engine/core/scene_object.h"
#include "review/control_review_probe.h"
#include "review/physics_revision_capture.h"
#include "review/pit_rain_review.h"
#include "review/racing_trailer_capture.h"
#include "review/rail_audio_runtime_probe.h"
#include "review/revision184_capture.h"
#include "review/revision185_capture.h"
#include "review/six_circuit_capture.h"
#include "review/trial182_capture.h"
#include "ui/race_hud.h"

namespace KagiroRacing {

namespace {

template <class Harness>
void Attach(RacingGame& game) {
    // Harness::Switch is a static member that a capture type has to supply, along with a game
    // pointer, which is set straight after the component is added.
    if (!engine::App::HasArgument(Harness::Switch)) return;
    game.captureHarness = true;
    game.AddComponent<Harness>()->game = &game;
}

}  // namespace

void RacingGame::AttachCaptureHarnesses() {
    Attach<Trial182Capture>(*this);
    Attach<Revision184Capture>(*this);
    Attach<PitRainReview>(*this);
    Attach<RailAudioRuntimeProbe>(*this);
    Attach<PhysicsRevisionCapture>(*this);
    Attach<ControlReviewProbe>(*this);
    Attach<Revision185Capture>(*this);
    Attach<Revision185R2Capture>(*this);
    Attach<SixCircuitCapture>(*this);
    Attach<RacingTrailerCapture>(*this);
    // The pace overlay has no switch: F7 shows it in any race.
    AddComponent<Trial182Overlay>()->game = this;
}

void RacingGame::SetHudVisible(bool visible) {
    if (hud != nullptr) hud->SetEnabled(visible);
}

void RacingGame::SetSetupPage(int page) {
    if (hud != nullptr) hud->setupPage = page;
}

// The flag and the listener change together, so the M key, which flips the flag, toggles from what
// is really heard.
void RacingGame::SetCaptureMuted(bool value) {
    muted = value;
    engine::AudioListener::SetMuted(value);
}

void RacingGame::SyncCar(RaceCar& car) {
    if (CarPresenter* presenter = FindPresenter(car)) presenter->Sync(car);
}

void RacingGame::RenderCar(RaceCar& car, float fraction) {
    if (CarPresenter* presenter = FindPresenter(car)) presenter->Render(car, fraction);
}

}  // namespace KagiroRacing
