/*
 * Stages a car hitting a pit crew member and follows the rescue step by step, after two still
 * pictures of the records page and the cockpit paint. Restart leaves the game switched off, so the
 * script itself moves the car, the race clock and the crew, one step of 1/60 s per awaited frame.
 * What the loop sees of flag, stretcher, landing and delivery is kept in local values, written to
 * runtime.txt and then judged by Passes. A picture or text that cannot be written ends the run at
 * once.
 */
#include "review/revision184_capture.h"

#include "crew/pit_crew.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/platform/screen.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "review/capture_game.h"
#include "services/account_client.h"
#include "track/circuit.h"

namespace KagiroRacing {

namespace {
constexpr float Tick = 1.0f / 60.0f;

// A struck member has come down: lying in wait or already being carried.
bool PatientDown(const PitCrew& crew) {
    // Both states count, so the landing is still timed when a member is already Escorted at the
    // first look after a step.
    for (const auto& member : crew.members)
        if (member->incident == PitCrew::Incident::Waiting || member->incident == PitCrew::Incident::Escorted)
            return true;
    return false;
}
}

bool Revision184Capture::Passes(bool flagSeen, bool stretcherSeen, float landedSeconds, float deliveredSeconds,
                                bool locked, int visibleMarshals) {
    // A time still at -1 fails: landed by its own test, delivered because it is then below landed.
    // Landed 1.5 and delivered 9.5 pass, being exactly 8 s apart; delivered 9.6 fails.
    return flagSeen && stretcherSeen && landedSeconds >= 0.0f && deliveredSeconds >= landedSeconds &&
           deliveredSeconds - landedSeconds <= 8.0f && !locked && visibleMarshals == 0;
}

void Revision184Capture::ProduceContact(PitCrew& crew, RaceCar& car) {
    crew.EnsureReady();
    crew.PlaceForReview(0, car.position + car.Forward() * 2.9f);
    // Position and heading must be final before this call, as both the crew member's spot and the
    // 0.3 m of forward movement are worked out from them.
    car.previousPosition = car.position - car.Forward() * 0.3f;
    crew.SimulateContacts(Tick);
}

void Revision184Capture::Start() {
    if (!engine::App::HasArgument(Switch)) return;
    StartRoutine(Script());
}

void Revision184Capture::Restart(const std::string& trackId, RaceMode mode, bool returnToMenu) {
    RaceSession& session = game->Session();
    game->SetGameRunning(true);
    if (returnToMenu) session.ReturnToMenu();
    session.SelectTrack(trackId);
    // Copied after SelectTrack, so whatever that call changed in the setup survives when the
    // edited copy is handed back.
    RaceSetup setup = session.setup;
    setup.mode = mode;
    setup.teams[0] = 0;
    session.UseSetup(setup);
    session.BeginRace();
    session.StartRacing();
    game->SetGameRunning(false);
    if (session.context) session.context->weather.Reset();
}

engine::Routine Revision184Capture::Script() {
    if (!OpenFolder(Switch)) co_return;
    // A stretcher image left from an earlier run would stand in for this run's.
    engine::Files::Delete(folder + "04-stretcher.png");
    engine::App::SetRunInBackground(true);
    game->SetCaptureMuted(true);
    co_await engine::NextFrame{};
    engine::Screen::SetResolution(1600, 900, false);
    co_await engine::WaitForSecondsRealtime{0.6};

    // The records page.
    RaceSession& session = game->Session();
    AccountClient* accounts = game->CaptureAccounts();
    session.SelectTrack("monza");
    if (accounts != nullptr) {
        accounts->Page = PortalPage::Profile;
        accounts->FilterTrack = "monza";
        accounts->Message = "本地界面验收 · 六赛道个人成绩筛选";
    }
    co_await engine::WaitForEndOfFrame{};
    if (!WriteShot("01-six-track-records.png")) co_return;

    // The cockpit paint.
    if (accounts != nullptr) accounts->Page = PortalPage::Settings;
    Restart("monza", RaceMode::TimeTrial, false);
    RaceCar* car = session.Player();
    if (car == nullptr) {
        Fail("Revision capture has no player car");
        co_return;
    }
    Place(*car, 140.0f, 0.0f, 0.0f);
    game->SetPlayerView(1, 0);
    game->SetHudVisible(false);
    co_await engine::WaitForEndOfFrame{};
    if (!WriteShot("02-cockpit-paint.png")) co_return;

    // A real contact at team 0's box.
    Restart("kagiro", session.setup.mode, true);
    // Fetched again because the pointer from the time trial belongs to the race that Restart has
    // just ended.
    car = session.Player();
    PitCrew* crew = game->CaptureCrew();
    if (car == nullptr || crew == nullptr || !session.track) {
        Fail("Revision capture has no player car or crew");
        co_return;
    }
    const PitLane& pit = session.track->Pit();
    Place(*car, pit.BoxDistance(0), pit.BoxLateral(), 12.0f);
    ProduceContact(*crew, *car);
    if (crew->StrikeCount() == 0) {
        Fail("Review did not produce actual crew contact");
        co_return;
    }
    game->SetHudVisible(true);
    game->SetPlayerView(0, 0);
    bool flagSeen = false;
    bool stretcherSeen = false;
    float delivered = -1.0f;
    float landed = -1.0f;
    const Circuit& track = *session.track;
    // The aim point and rotation are fixed once, 5 m past the box, so the camera stands still
    // while the rescue moves through the picture.
    const engine::Vector3 target = track.Point(pit.BoxDistance(0) + 5.0f, pit.BoxLateral());
    const engine::Quaternion r = track.Rotation(pit.BoxDistance(0));
    // Simulated time comes from the counter and not from the clock, so a slow frame delays the run
    // but does not change its times. Step 90 is 1.5 s however long the pictures took.
    for (int counter = 0;;) {
        const float time = counter / 60.0f;
        StepCar(*car, CarInput::Of(*car), Tick, time, -1.0, CarLaps::AtOnce);
        game->RenderCar(*car, 1.0f);
        session.SetRaceTime(time);
        crew->SimulateContacts(Tick);
        Look(target + r * engine::Vector3(-12.0f, 7.0f, -15.0f), target + r * engine::Vector3(1.0f, 1.0f, 2.0f), 55.0f);
        co_await engine::WaitForEndOfFrame{};
        if (crew->StretcherCount() > 0) stretcherSeen = true;
        if (crew->VisibleMarshals() > 0) flagSeen = true;
        // Tested before delivery, so a step that shows both gives two equal times, which Passes
        // accepts.
        if (landed < 0.0f && PatientDown(*crew)) landed = counter / 60.0f;
        if (counter == 60 && !WriteShot("03-red-flag.png")) co_return;
        // The picture file itself is the once-only marker: when it exists, later steps with a
        // stretcher skip the shot. This is why an old file has to be deleted at the start.
        if (crew->StretcherCount() > 0 && !engine::Files::Exists(folder + "04-stretcher.png") &&
            !WriteShot("04-stretcher.png"))
            co_return;
        if (delivered < 0.0f && crew->EscortedCount() > 0) {
            delivered = counter / 60.0f;
            if (!WriteShot("05-medical-room.png")) co_return;
        }
        ++counter;
        // Delivery alone does not end the loop, since Passes also wants the control lock released.
        // Without both, it stops after 720 steps, 12 s of simulated time.
        if ((delivered >= 0.0f && !car->CrewControlsLocked()) || counter >= 720) break;
    }

    // Written before the verdict, so a failed rescue still leaves its measurements behind.
    if (!WriteText("runtime.txt", "Contact=" + std::to_string(crew->StrikeCount()) + " flag=" + TrueFalse(flagSeen) +
                                      " stretcher=" + TrueFalse(stretcherSeen) + " deliveredSeconds=" +
                                      Plain(delivered) + "\n"))
        co_return;
    engine::Log::Info("REV184_RESCUE landed=" + Plain(landed) + " delivered=" + Plain(delivered) +
                      " window=" + Plain(landed >= 0.0f && delivered >= 0.0f ? delivered - landed : -1.0f));
    if (!Passes(flagSeen, stretcherSeen, landed, delivered, car->CrewControlsLocked(), crew->VisibleMarshals())) {
        Fail("Rescue must show flag, two carriers and delivery within 8 seconds: " + Plain(delivered));
        co_return;
    }
    Pass("REV184_RUNTIME_PASS rescue=" + Plain(delivered));
}

}  // namespace KagiroRacing
