/*
 * Puts the player's damaged car into its pit box in heavy rain, either on request for trying out
 * by hand or as part of a scripted capture. EnterPit builds the scene for both. The member capture
 * tells the modes apart: while it is empty the buttons are drawn, otherwise Script is in charge
 * and they stay hidden. Script then advances the pit service by hand in two halves and checks its
 * outcome. Keys, buttons and Script share closeup, which LateUpdate reads to place the camera.
 */
#include "review/pit_rain_review.h"

#include "crew/pit_crew.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/gui/gui.h"
#include "engine/input/input.h"
#include "engine/io/format.h"
#include "engine/platform/screen.h"
#include "engine/render/camera.h"
#include "engine/render/font.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "review/capture_game.h"
#include "track/circuit.h"

namespace KagiroRacing {

// Starts from the captured weather state and overwrites only the fields set here, so the others
// keep their current values. Full wetness is set at once instead of letting the track get wet
// gradually. Without a race context there is no weather to change.
void PitRainReview::Rain(RaceSession& session) {
    if (!session.context) return;
    WeatherSystem& weather = session.context->weather;
    OnlineWeatherState state = weather.CaptureOnline();
    state.hasRain = true;
    state.heavy = true;
    state.startProgress = 0.0f;
    state.endProgress = 0.99f;
    state.startedAt = 0.0f;
    state.endedAt = -1.0f;
    state.clock = session.raceTime;
    state.progress = 0.0f;
    state.wetness = 1.0f;
    state.rainGrip = weather.rules->weather.RainGrip;
    state.dryingRatio = 0.5f;
    state.wettingRate = 0.35f;
    state.wetnessAtEnd = 1.0f;
    weather.ApplyOnline(&state);
}

// Leaves a loaded online session first, then drops to the menu and starts a fresh local time
// trial, so it can be called again at any point of a race. When the new race has no car or track
// it returns with the race started but nothing placed.
void PitRainReview::EnterPit() {
    if (game == nullptr) return;
    RaceSession& session = game->Session();
    if (session.Online() != nullptr && session.Online()->Loaded()) session.Online()->Leave();
    closeup = false;
    game->SetGameRunning(true);
    session.DropToMenu();
    RaceSetup setup = session.setup;
    setup.mode = RaceMode::TimeTrial;
    setup.championship = false;
    session.UseSetup(setup);
    session.BeginRace();
    session.StartRacing();
    if (session.cars.empty() || !session.track) return;
    RaceCar& car = *session.cars[0];
    const Circuit& track = *session.track;
    const PitLane& pit = track.Pit();
    const float box = pit.BoxDistance(car.teamId);
    car.position = track.Point(box, pit.BoxLateral());
    // Index, distance and lateral offset are derived from the final position, so all of them
    // describe the same spot.
    const TrackProjection projection = track.Project(car.position, -1, 60);
    car.index = projection.index;
    car.distance = projection.distance;
    car.lateral = projection.lateral;
    const engine::Vector3 d = track.Rotation(box) * engine::Vector3::Forward();
    // Turns the direction into degrees from the z axis, in the range 0 to 360: a box facing along
    // negative x gives -90, stored as 270.
    float heading = std::atan2(d.x, d.z) * 57.29578f;
    car.yaw = heading < 0.0f ? heading + 360.0f : heading;
    car.inPitLane = true;
    car.ClearMotion();
    car.driftVelocity = engine::Vector3();
    // A crawl of 3 km/h (0.8333334 * 3.6) used for the single pit tick below, after which the car
    // is stopped. The damage goes in before that tick so the service has something to repair.
    car.speed = 0.8333334f;
    car.damage.Apply(55.555557f, 0.0f);
    car.pit.Leave();
    car.pit.Tick(true, car.speed, 1.0f / 60.0f, car.tyres, &car.damage);
    car.speed = 0.0f;
    game->SyncCar(car);
    game->RenderCar(car, 1.0f);
    // Needs the context of the race begun above, so it cannot move ahead of BeginRace.
    Rain(session);
    game->SetPlayerView(0, 0);
}

void PitRainReview::Start() {
    if (!engine::App::HasArgument(Switch)) return;
    capture = ArgumentAfter(Switch);
    // A missing folder, or another switch in its place, becomes "-", because an empty text would
    // mean interactive mode and bring the buttons into the pictures.
    if (capture.empty() || capture[0] == '-') capture = "-";
    StartRoutine(Script());
}

// The base update runs only during a capture, while both keys work in either mode.
void PitRainReview::Update() {
    if (!capture.empty()) CaptureHarness::Update();
    if (engine::Input::GetKeyDown(engine::KeyCode::F6)) EnterPit();
    if (engine::Input::GetKeyDown(engine::KeyCode::F7)) closeup = !closeup;
}

void PitRainReview::LateUpdate() {
    if (!closeup || game == nullptr) return;
    RaceSession& session = game->Session();
    if (session.state == RaceState::Menu || session.cars.empty()) return;
    const RaceCar& car = *session.cars[0];
    // Uses the yaw alone, so the camera keeps its height and side offset relative to the car's
    // heading even when the car pitches or rolls.
    const engine::Quaternion r = engine::Quaternion::Euler(0.0f, car.yaw, 0.0f);
    Look(car.position + r * engine::Vector3(-6.0f, 3.5f, 7.0f), car.position + engine::Vector3(0.0f, 0.7f, 0.0f),
         48.0f);
}

void PitRainReview::OnGui() {
    if (!capture.empty() || game == nullptr) return;
    const engine::Matrix4x4 previous = engine::Gui::Matrix();
    // Makes the rectangles below plain screen pixels whatever scaling was active; the previous
    // matrix is put back at the end so later drawing is unaffected. On a 900 pixel high screen the
    // buttons span 866 to 894.
    engine::Gui::SetMatrix(engine::Matrix4x4::Identity());
    engine::GuiStyle style = engine::Gui::Skin().button;
    style.font = engine::Font::ByName("UIChinese");
    style.fontSize = 16;
    const float h = static_cast<float>(engine::Screen::Height());
    if (engine::Gui::Button(engine::Rect(12.0f, h - 34.0f, 220.0f, 28.0f), "进站雨胎试玩（F6）", style)) EnterPit();
    if (game->Session().state != RaceState::Menu &&
        engine::Gui::Button(engine::Rect(240.0f, h - 34.0f, 220.0f, 28.0f), "车队近景 / 驾驶（F7）", style))
        closeup = !closeup;
    engine::Gui::SetMatrix(previous);
}

engine::Routine PitRainReview::Script() {
    if (!OpenFolder(Switch)) co_return;
    capture = folder;
    game->SetCaptureMuted(true);
    co_await engine::NextFrame{};
    engine::Screen::SetResolution(1600, 900, false);
    co_await engine::WaitForSecondsRealtime{1.0};

    auto shot = [this](const std::string& file) -> bool { return WriteShot(file); };
    co_await engine::WaitForSecondsRealtime{0.3};
    co_await engine::WaitForEndOfFrame{};
    if (!shot("01-track-menu.png")) co_return;

    EnterPit();
    co_await engine::WaitForSecondsRealtime{0.7};
    co_await engine::WaitForSecondsRealtime{0.3};
    co_await engine::WaitForEndOfFrame{};
    if (!shot("02-pit-menu.png")) co_return;

    closeup = true;
    co_await engine::WaitForSecondsRealtime{0.3};
    co_await engine::WaitForEndOfFrame{};
    if (!shot("03-crew-ready.png")) co_return;

    const double started = engine::Time::RealtimeSinceStartup();
    for (int i = 0; i < 90; ++i) co_await engine::NextFrame{};
    // The average over 90 frames: 1.5 s gives 60.0. The lower bound prevents a division by zero.
    const double seconds = std::max(engine::Time::RealtimeSinceStartup() - started, 1e-6);
    engine::Log::Info("PIT_CREW_FPS " + engine::Format::Fixed(90.0 / seconds, 1));

    RaceSession& session = game->Session();
    // With the game stopped, the service is moved on by the two explicit ticks below, which lets
    // the picture show it exactly halfway.
    game->SetGameRunning(false);
    if (session.cars.empty()) {
        Fail("Combined runtime service failed");
        co_return;
    }
    RaceCar& car = *session.cars[0];
    session.ConfirmPitService(0, TyreKind::Wet, true, true);
    // Read after the service is confirmed and kept, so both ticks use the same length: a service
    // of 6 s gets 3 s before the middle picture and 3 s after it.
    const float duration = car.pit.Duration;
    car.pit.Tick(true, 0.0f, duration * 0.5f, car.tyres, &car.damage);
    co_await engine::WaitForSecondsRealtime{0.25};
    co_await engine::WaitForSecondsRealtime{0.3};
    co_await engine::WaitForEndOfFrame{};
    if (!shot("04-combined-service.png")) co_return;

    car.pit.Tick(true, 0.0f, duration * 0.5f, car.tyres, &car.damage);
    co_await engine::WaitForSecondsRealtime{0.5};
    co_await engine::WaitForSecondsRealtime{0.3};
    co_await engine::WaitForEndOfFrame{};
    if (!shot("05-crew-retreated.png")) co_return;

    // Passing needs all three results together: wet tyres fitted, nothing left to repair and the
    // car no longer held in the box.
    if (car.tyres.Kind != TyreKind::Wet || car.damage.Repairable() || car.pit.Locked()) {
        Fail("Combined runtime service failed");
        co_return;
    }
    const PitCrew* crew = game->CaptureCrew();
    if (!WriteText("runtime.txt",
                   "Combined service completed; wet tyres installed; damage repaired; vehicle released. Crew count: " +
                       std::to_string(crew != nullptr ? crew->Count() : 0)))
        co_return;
    // Undoes the close view and the stopped game before returning to the menu.
    closeup = false;
    game->SetGameRunning(true);
    session.ReturnToMenu();
    Pass("PIT_RAIN_RUNTIME_PASS");
}

}  // namespace KagiroRacing
