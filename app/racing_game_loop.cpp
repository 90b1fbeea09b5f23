/*
 * Runs the game's frame. Update takes touch and key input and logs the screen, then either leaves
 * the frame to an active online race or advances the local session's clock between two harness
 * calls. LateUpdate draws the cars and then moves the cameras. The small adapters before them
 * forward calls to the pit crew, the account client and the online client, and give a neutral
 * answer while that service is null.
 */
#include "engine/render/camera.h"
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/driver_input.h"
#include "app/racing_game.h"
#include "crew/pit_crew.h"
#include "engine/audio/audio_listener.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/render/quality.h"
#include "online/online_client.h"
#include "services/account_client.h"
#include "race/race_car.h"
#include "track/circuit.h"
#include "review/motion_review_probe.h"
#include "ui/mobile_drive.h"

namespace KagiroRacing {

using engine::Input;
using engine::KeyCode;

InputSource GameDrivers::HumanSource(const RaceCar& car) const {
    // The motion review replays its own input for the player's car.
    return car.id == 0 && MotionReviewProbe::Active() != nullptr ? InputSource::Replay : InputSource::Keys;
}

CarInput GameDrivers::Drive(InputSource source, RaceCar& car, float dt) {
    (void)dt;
    // The source arrives as a parameter, so the probe is checked again: a Replay source without a
    // running probe falls through to the live controls.
    if (source == InputSource::Replay && MotionReviewProbe::Active() != nullptr) {
        const MotionReviewProbe::Controls replay = MotionReviewProbe::Active()->Input();
        CarInput input;
        input.throttle = replay.throttle;
        input.brake = replay.brake;
        input.steering = replay.steering;
        input.reverseHeld = replay.reverseHeld;
        return input;
    }
    return DriverInput::Read(car.id);
}

void GameDrivers::PrepareTraffic(const std::vector<RaceCar*>& cars) {
    if (game.pitCrew != nullptr) game.pitCrew->PrepareTraffic(cars);
}

void GameDrivers::SimulateContacts(float dt) {
    if (game.pitCrew != nullptr) game.pitCrew->SimulateContacts(dt);
}

bool RacingGame::GameOnlineAccount::LoggedIn() const {
    return game.accounts != nullptr && game.accounts->LoggedIn();
}

std::string RacingGame::GameOnlineAccount::UserId() const {
    // LoggedIn also covers a null account client, so User is read only once both are known to
    // exist.
    return LoggedIn() ? game.accounts->User->id : std::string();
}

std::string RacingGame::GameOnlineAccount::SessionToken() const {
    return game.accounts != nullptr ? game.accounts->SessionToken() : std::string();
}

std::string RacingGame::GameOnlineAccount::ApiUrl() const {
    return AccountClient::ApiUrl();
}

void RacingGame::GameOnlineAccount::ShowOnlinePage() {
    if (game.accounts != nullptr) game.accounts->Page = PortalPage::Online;
}

bool RacingGame::GameOnlineCrew::NetworkActive() const {
    return game.pitCrew != nullptr && game.pitCrew->NetworkActive();
}

std::vector<OnlineCrewState> RacingGame::GameOnlineCrew::CaptureOnline() {
    return game.pitCrew != nullptr ? game.pitCrew->CaptureOnline() : std::vector<OnlineCrewState>{};
}

int RacingGame::GameOnlineCrew::StrikeCount() const {
    return game.pitCrew != nullptr ? game.pitCrew->StrikeCount() : 0;
}

void RacingGame::GameOnlineCrew::ReceiveOnline(const std::vector<OnlineCrewState>& states, double time,
                                               int strikes) {
    if (game.pitCrew != nullptr) game.pitCrew->ReceiveOnline(&states, time, strikes);
}

void RacingGame::GameOnlineCrew::RestoreOnlineAuthority() {
    if (game.pitCrew != nullptr) game.pitCrew->RestoreOnlineAuthority();
}

void RacingGame::GameOnlineCrew::PrepareTraffic(const std::vector<RaceCar*>& cars) {
    if (game.pitCrew != nullptr) game.pitCrew->PrepareTraffic(cars);
}

void RacingGame::GameOnlineCrew::SimulateContacts(float dt) {
    if (game.pitCrew != nullptr) game.pitCrew->SimulateContacts(dt);
}

bool RacingGame::GameCrewOnline::Active() const { return game.online != nullptr && game.online->Active(); }

bool RacingGame::GameCrewOnline::IsHost() const { return game.online != nullptr && game.online->IsHost(); }

double RacingGame::GameCrewOnline::CrewRenderTime() const {
    return game.online != nullptr ? game.online->CrewRenderTime() : 0.0;
}

bool RacingGame::OnlineLoading() const {
    // Each test guards the next: the client can be null and Room can be empty, so the state is
    // read last.
    return online != nullptr && online->Active() && online->Room && online->Room->state == "loading";
}

CarInput RacingGame::ReadInput() {
    return DriverInput::Read(0);
}

void RacingGame::Update() {
    // Without a circuit nothing below runs, the keys included.
    if (startFailed) return;
    MobileDrive::Sample(*this);
    HandleKeys();
    LogScreen();
    // Received messages first, then the online race frame.
    if (online != nullptr) online->Update();
    // Active is asked after Update has handled the messages, so the choice follows the client's
    // newest state. TickFrame then takes the place of the local clock and of both harness calls.
    if (online != nullptr && online->Active()) {
        online->TickFrame();
        return;
    }
    harness.FrameBegun();
    if (MotionReviewProbe::Active() != nullptr) {
        // The steady clock is not moved by changes to the system time. What AdvanceClock took is
        // added to a running total in nanoseconds.
        const auto begun = std::chrono::steady_clock::now();
        session.AdvanceClock(engine::Time::DeltaTime());
        const auto spent = std::chrono::steady_clock::now() - begun;
        MotionReviewProbe::SimulationTicks += std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count();
    } else {
        session.AdvanceClock(engine::Time::DeltaTime());
    }
    harness.VerificationFrame(engine::Time::UnscaledDeltaTime());
}

namespace {

// What a driver outside the process needs to steer the own car by the keys.
void LogDrive(const RaceCar& car) {
    const Circuit& track = *car.track;
    const float length = track.Length();
    // Looks 0.45 seconds ahead at the present speed, kept between 10 and 36 metres: 50 m/s gives
    // 22.5 m, while anything from 80 m/s up gives 36 m.
    const float ahead = std::clamp(car.speed * 0.45f, 10.0f, 36.0f);
    // The remainder carries the point over the start line: 22.5 m ahead of 5990 m on a 6000 m lap
    // is 12.5 m.
    const engine::Vector3 target = track.Point(std::fmod(car.distance + ahead, length), 0.0f);
    // With x before z, zero degrees points along +z and the angle grows towards +x. The factor
    // turns radians into degrees, the unit of yaw.
    const float wanted = std::atan2(target.x - car.position.x, target.z - car.position.z) * 57.29578f;
    // Brings the difference into -180 to 180, so that aim is the shorter turn: wanted -170 with
    // yaw 170 gives -340, which becomes 20.
    const float aim = std::remainder(wanted - car.yaw, 360.0f);
    const auto kmh = [](float metresPerSecond) { return std::to_string(std::lround(metresPerSecond * 3.6f)); };
    engine::Log::Info("PLAYER_DRIVE speed=" + kmh(car.speed) + " limit=" + kmh(track.TargetSpeed(car.distance)) +
                      " aim=" + std::to_string(std::lround(aim)));
}

}  // namespace

void RacingGame::LogScreen() {
    // Both tables are indexed by the enum's numeric value, so they must keep the order of
    // RaceState and PortalPage. Values outside them are logged as "?" and "none".
    static constexpr const char* States[] = {"Menu", "Countdown", "Racing", "Paused", "Finishing", "Finished"};
    static constexpr const char* Pages[] = {"Entry", "Login", "Register", "Profile", "Settings", "Online", "Controls"};
    // The own car's progress: each lap gate it reaches.
    if (!session.cars.empty() && !session.OnlineActive()) {
        const LapProgress& progress = session.cars[0]->progress;
        // Laps and gates fold into one number, so a change of either shows in a single comparison;
        // -1 stands for a car that has not started.
        const int gate = progress.started ? progress.laps * LapProgress::Gates + progress.nextGate : -1;
        if (gate != loggedGate) {
            // The value is stored for -1 too, without a log line, so after a reset the first gate
            // of the new run is logged again.
            loggedGate = gate;
            if (gate >= 0)
                engine::Log::Info("PLAYER_GATE lap=" + std::to_string(progress.laps) +
                                  " gate=" + std::to_string(progress.nextGate));
        }
        if (logDrive && session.state == RaceState::Racing) LogDrive(*session.cars[0]);
    }
    const int state = static_cast<int>(session.state);
    const int page = accounts != nullptr ? static_cast<int>(accounts->Page) : -1;
    // The stored values begin at -1 and -2, while a missing account client gives page -1, so the
    // first call logs.
    if (state == loggedState && page == loggedPage) return;
    loggedState = state;
    loggedPage = page;
    // What the player sees now, for scripted runs that wait on the screen instead of the clock.
    engine::Log::Info(std::string("SCREEN state=") + (state >= 0 && state < 6 ? States[state] : "?") +
                      " page=" + (page >= 0 && page < 7 ? Pages[page] : "none"));
}

void RacingGame::HandleKeys() {
    // Return moves on from the results: an active championship advances and any other race
    // restarts.
    if (Input::GetKeyDown(KeyCode::Return) && session.state == RaceState::Finished) {
        if (session.championship.Active)
            session.AdvanceChampionship();
        else
            session.Restart();
    }
    // Pause is a toggle, as SetPaused relies on, and it is called here in every state, the menu
    // included.
    if (Input::GetKeyDown(KeyCode::Escape)) session.Pause();
    if (session.state != RaceState::Menu) {
        if (Input::GetKeyDown(KeyCode::Space)) session.ActivateERS(0);
        // Steps through views 0, 1 and 2 and wraps: from view 2, (2 + 1) % 3 is 0.
        if (Input::GetKeyDown(KeyCode::C)) SetView((viewModes[0] + 1) % 3, 0);
        if (Input::GetKeyDown(KeyCode::Alpha1)) SetView(0, 0);
        if (Input::GetKeyDown(KeyCode::Alpha2)) SetView(1, 0);
        if (Input::GetKeyDown(KeyCode::Alpha3)) SetView(2, 0);
        if (Input::GetKeyDown(KeyCode::R)) session.RecoverPlayer(0);
        if (Input::GetKeyDown(KeyCode::H)) help = !help;
    }
    if (Input::GetKeyDown(KeyCode::M)) {
        muted = !muted;
        engine::AudioListener::SetMuted(muted);
    }
    if (Input::GetKeyDown(KeyCode::F11)) ToggleFullScreen();
    if (Input::GetKeyDown(KeyCode::F12)) Screenshot();
    if (Input::GetKeyDown(KeyCode::F2)) {
        // All kinds of shadows are those the renderer draws (Quality::MaxShadows): back to what the game chose.
        engine::Quality::SetAntiAliasing(engine::Quality::AntiAliasing() == 4 ? 0 : 4);
        // Anti-aliasing is read back after the change, so the shadows follow the new setting: 4
        // becomes 0 with shadows off, and 0 or 2 becomes 4 with shadows on.
        engine::Quality::SetShadows(engine::Quality::AntiAliasing() > 0 ? engine::ShadowQuality::All
                                                                        : engine::ShadowQuality::Disable);
    }
}

void RacingGame::LateUpdate() {
    // Under the set-up and account pages (all but opaque) the cameras show the picture they last drew.
    const bool underPage = session.state == RaceState::Menu && !session.cars.empty() && !startFailed &&
                           !(session.Online() != nullptr && session.Online()->Spectating());
    // Spectating an online race is left out of underPage, so its cameras go on drawing while the
    // state is Menu. The hold is asked for again in every frame that needs it.
    if (underPage)
        for (engine::Camera* camera : cameras)
            if (camera != nullptr) camera->HoldImageThisFrame();
    if (session.cars.empty() || startFailed) return;
    // The online client places the cars itself, so the session's accumulator plays no part here.
    if (online != nullptr && online->Active()) {
        online->RenderCars();
        CameraUpdate(false);
        return;
    }
    const RaceState state = session.state;
    // The time left in the accumulator as a share of one step: a quarter of a step gives 0.25, and
    // more than a whole step is held at 1. In the menu, the countdown and the results it stays 1,
    // the value MakeCar also draws a new car with.
    float fraction = 1.0f;
    if (state == RaceState::Racing || state == RaceState::Paused || state == RaceState::Finishing)
        fraction = std::clamp(session.Accumulator() / StepSeconds, 0.0f, 1.0f);
    for (const auto& car : session.cars)
        if (CarPresenter* presenter = FindPresenter(*car)) presenter->Render(*car, fraction);
    // Runs after the cars are placed, so a camera that follows one finds this frame's pose.
    CameraUpdate(false);
}

}  // namespace KagiroRacing
