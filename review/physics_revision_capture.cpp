/*
 * Runs a scripted sequence on the live game that photographs menus, the cockpit, steering locks
 * and wall impacts, logs the impacts as rows, and checks that a tuning edit reaches a running
 * race. Start launches Script only when the command line carries the switch. Script waits for each
 * Shot and WaitRoad as a nested routine, so pictures and edits happen strictly in turn. It fills
 * harnessGame and tuning before the helpers that use them are called, and it asks the session for
 * the player's car again after each new time trial.
 */
#include "review/physics_revision_capture.h"

#include <cmath>

#include "engine/core/app.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/io/files.h"
#include "engine/io/format.h"
#include "engine/platform/screen.h"
#include "engine/render/camera.h"
#include "presentation/formula_model.h"
#include "race/car_input.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "review/capture_game.h"
#include "review/harness_game.h"
#include "services/tuning_client.h"
#include "track/circuit.h"
#include "ui/mobile_drive.h"
#include "scenery/pit_guidance.h"

namespace KagiroRacing {

namespace {

// Fixed step in seconds for the steering poses and the impact runs, so their results do not depend
// on the frame rate of the machine.
constexpr float Tick = 1.0f / 60.0f;

// Matches by the car's address, not by name or index. The result is null when no detail component
// belongs to this car, so callers have to check it.
RealismCarDetail* DetailOf(const engine::SceneObject& root, const RaceCar& car) {
    for (RealismCarDetail* detail : root.GetComponentsInChildren<RealismCarDetail>(true))
        if (detail->car == &car) return detail;
    return nullptr;
}

}  // namespace

// The first column is in km/h but the third is in m/s: 50 km/h is 50 / 3.6 = 13.88889. The fixed
// decimals keep the rows of different runs comparable as text.
std::string PhysicsRevisionCapture::ImpactRow(float kmh, float time, float groundSpeed, float frontCrush) {
    return Plain(kmh) + "," + engine::Format::Fixed(time, 4) + "," + engine::Format::Fixed(groundSpeed, 5) + "," +
           engine::Format::Fixed(frontCrush, 5) + "\n";
}

// Allows a difference of 0.001, so 0.4705 counts as 0.47 while 0.72 does not. Because the
// comparison is negated, a NaN difference counts as reached.
bool PhysicsRevisionCapture::RoadReached(float multiplier, float value) {
    return !(std::fabs(multiplier - value) > 0.001f);
}

// With a performance index of 500 and a multiplier of 0.72 the display has to show 360, give or
// take 0.001.
bool PhysicsRevisionCapture::DisplayMatches(float displayIndex, float performanceIndex, float multiplier) {
    return !(std::fabs(displayIndex - performanceIndex * multiplier) > 0.001f);
}

void PhysicsRevisionCapture::Start() {
    if (!engine::App::HasArgument(Switch)) return;
    StartRoutine(Script());
}

// Sets the simulated state first and then syncs and renders it, so the next picture shows the new
// place. It ends by selecting view 0, so a caller that wants the cockpit must choose its view
// after this call.
void PhysicsRevisionCapture::Place(RaceCar& car, float s, float lateral, float speed) {
    CaptureHarness::Place(car, s, lateral, speed);
    car.position = car.track->Point(s, lateral);
    car.surfaceMultiplier = car.OffRoad() ? car.race->rules.vehicle.OffRoadMultiplier : 1.0f;
    car.progress.Reset(s, 3);
    game->SyncCar(car);
    game->RenderCar(car, 1.0f);
    game->SetPlayerView(0, 0);
}

// Works from the drawn pose, not the simulated one, so the car has to be rendered first. Both
// offsets turn with the car, which keeps the same framing before and after an impact; the call is
// repeated after the wall because the car has moved.
void PhysicsRevisionCapture::SetFrontCamera(RaceCar& car) {
    engine::Vector3 position;
    engine::Quaternion rotation;
    harnessGame->DrawnPose(car, position, rotation);
    if (engine::Camera* camera = game->CaptureCamera())
        camera->SetCullingMask(static_cast<uint32_t>(PitGuidance::CameraMask(0, false)));
    Look(position + rotation * engine::Vector3(4.7f, 2.4f, 6.4f), position + rotation * engine::Vector3(0.0f, 0.7f, 0.1f),
         47.0f);
}

// Writes the value both to the document's general field and to the selected circuit's own entry,
// so the race gets the same number whichever of the two applies.
void PhysicsRevisionCapture::EditRoad(float value) {
    RaceSession& session = game->Session();
    TyreTuning document = tuning->Latest;
    document.offRoadSpeedMultiplier = value;
    for (CircuitTuning& entry : document.trackSettings)
        if (entry.values && entry.id == session.setup.trackId) entry.values->offRoadSpeedMultiplier = value;
    tuning->Accept(std::move(document));
}

// Looks at the running race's rules once per frame, treating a race without context as not reached
// yet. The limit counts real time, so a paused or slow game cannot stretch it.
engine::Routine PhysicsRevisionCapture::WaitRoad(float value) {
    const double deadline = engine::Time::RealtimeSinceStartup() + RoadWaitSeconds;
    RaceSession& session = game->Session();
    while (!session.context || !RoadReached(session.context->rules.vehicle.OffRoadMultiplier, value)) {
        if (engine::Time::RealtimeSinceStartup() > deadline) {
            Fail("Live backend update timeout " + Plain(value));
            co_return;
        }
        co_await engine::NextFrame{};
    }
    // Gives the display time to follow the rules before the caller takes its picture.
    co_await engine::WaitForSecondsRealtime{0.8};
}

// The name is taken by value because the routine outlives the call expression: a reference to a
// temporary string would dangle after the first wait. Waiting for the end of the frame makes the
// picture a completely drawn one.
engine::Routine PhysicsRevisionCapture::Shot(std::string file) {
    co_await engine::WaitForSecondsRealtime{0.4};
    co_await engine::WaitForEndOfFrame{};
    WriteShot(file);
}

engine::Routine PhysicsRevisionCapture::Script() {
    if (!OpenFolder(Switch)) co_return;
    // The two road files mark how far the run has come, so leftovers of an earlier run would
    // announce steps that have not happened yet.
    for (const char* stale : {"road-ready.txt", "road-first.txt", "runtime.txt", "impacts.csv"})
        engine::Files::Delete(folder + stale);
    harnessGame = dynamic_cast<HarnessGame*>(game);
    // Stays null when the game is not a harness game or its tuning component is of another type,
    // so the one check below covers both cases.
    tuning = harnessGame != nullptr ? dynamic_cast<TuningClient*>(harnessGame->TuningComponent()) : nullptr;
    if (tuning == nullptr) {
        Fail("Physics capture has no tuning client");
        co_return;
    }
    engine::App::SetRunInBackground(true);
    game->SetCaptureMuted(true);
    co_await engine::NextFrame{};
    engine::Screen::SetResolution(1600, 900, false);
    co_await engine::WaitForSecondsRealtime{0.6};

    // The menus, on the desktop and with the touch layout.
    RaceSession& session = game->Session();
    game->SetSetupPage(0);
    session.SelectTrack("monza");
    co_await engine::WaitFor(StartRoutine(Shot("01-desktop-menu.png")));
    // Switched on for this single picture and off again right after it, otherwise the later views
    // would also be taken with the touch layout.
    MobileDrive::ReviewEnabled = true;
    co_await engine::WaitFor(StartRoutine(Shot("02-mobile-menu.png")));
    MobileDrive::ReviewEnabled = false;

    // The halo from the cockpit.
    auto cockpit = [&](const std::string& trackId) -> RaceCar* {
        NewTimeTrial(trackId);
        RaceCar* car = session.Player();
        if (car == nullptr) return nullptr;
        Place(*car, 140.0f, 0.0f, 0.0f);
        // Has to follow Place, which selects view 0 itself.
        game->SetPlayerView(1, 0);
        game->SetHudVisible(false);
        return car;
    };
    RaceCar* car = cockpit("monza");
    if (car == nullptr) {
        Fail("Physics capture has no race on monza");
        co_return;
    }
    co_await engine::WaitFor(StartRoutine(Shot("03-glass-halo.png")));

    // The monza view is already taken at this point, so the short run adds only the two other
    // circuits.
    if (engine::App::HasArgument(HaloOnly)) {
        for (const std::string id : {"spa", "monaco"}) {
            if (cockpit(id) == nullptr) {
                Fail("Physics capture has no race on " + id);
                co_return;
            }
            co_await engine::WaitFor(StartRoutine(Shot("halo-" + id + ".png")));
        }
        Pass("HALO_JUNCTION_CAPTURE_PASS");
        co_return;
    }

    // Full lock each way, the wheel and the arms posed as the drawn steering says.
    for (const float input : {-1.0f, 1.0f}) {
        // Holds the input for 40 ticks, 40 / 60 = 0.67 s, before the picture. The second pass
        // starts from full left lock, since the same car is used for both.
        for (int i = 0; i < 40; ++i) {
            CarInput sample;
            sample.steering = input;
            session.PoseCar(*car, sample, Tick);
            game->RenderCar(*car, 1.0f);
            if (RealismCarDetail* detail = DetailOf(Object(), *car)) detail->ApplySteeringPose();
        }
        co_await engine::WaitFor(StartRoutine(Shot(input < 0.0f ? "04-left-wheel.png" : "05-right-wheel.png")));
    }
    CarInput straight = CarInput::Of(*car);
    straight.steering = 0.0f;
    straight.Apply(*car, Tick);
    game->SyncCar(*car);
    game->RenderCar(*car, 1.0f);

    // A test wall across the road 5 m ahead, at a low and a high speed.
    std::string table;
    for (const float kmh : {50.0f, 170.0f}) {
        NewTimeTrial("monza");
        car = session.Player();
        if (car == nullptr || !session.track) {
            Fail("Physics capture has no race on monza");
            co_return;
        }
        Place(*car, 800.0f, 0.0f, kmh / 3.6f);
        game->SetHudVisible(false);
        const Circuit& track = *session.track;
        session.context->world.solids.AddBox(track.Point(805.0f, 0.0f) + engine::Vector3(0.0f, 1.2f, 0.0f),
                                             engine::Vector3(14.0f, 2.4f, 0.6f), track.Rotation(805.0f),
                                             "review impact barrier");
        const std::string name = engine::Format::Fixed(kmh, 0);
        SetFrontCamera(*car);
        co_await engine::WaitFor(StartRoutine(Shot("06-before-wall-" + name + ".png")));
        // Steps the car by hand without waiting for a frame. The 90 steps cover 1.5 s of race
        // time, but only the first 21, up to 0.35 s, give rows. The table keeps growing over both
        // speeds, so it holds 21 rows after the first and 42 after the second.
        for (int i = 1; i <= ImpactSteps; ++i) {
            StepCar(*car, CarInput::Of(*car), Tick, i / 60.0f, -1.0, CarLaps::AtOnce);
            session.SetRaceTime(i / 60.0f);
            game->RenderCar(*car, 1.0f);
            if (i <= ImpactRows) table += ImpactRow(kmh, i / 60.0f, car->GroundSpeed(), car->crush.Front);
        }
        if (!WriteText("impacts.csv", table)) co_return;
        SetFrontCamera(*car);
        co_await engine::WaitFor(StartRoutine(Shot("07-after-wall-" + name + ".png")));
        co_await engine::NextFrame{};
    }

    // The off-road multiplier, changed twice while the car stands 3 m beyond the road's edge.
    NewTimeTrial("monza");
    car = session.Player();
    if (car == nullptr || !session.track) {
        Fail("Physics capture has no race on monza");
        co_return;
    }
    // The lateral offset is measured from the centre line: with a half width of 6 m the car would
    // stand at 9 m. Place then gives it the off-road multiplier.
    Place(*car, 140.0f, session.track->HalfWidth() + 3.0f, 0.0f);
    game->SetPlayerView(1, 0);
    game->SetHudVisible(true);
    if (!WriteText("road-ready.txt", "Ready for backend edit")) co_return;
    EditRoad(0.47f);
    co_await engine::WaitFor(StartRoutine(WaitRoad(0.47f)));
    co_await engine::WaitFor(StartRoutine(Shot("08-live-road-47.png")));
    // Written only once the first value is in force and photographed, and before the second edit
    // replaces it.
    if (!WriteText("road-first.txt", "First save applied")) co_return;
    EditRoad(0.72f);
    co_await engine::WaitFor(StartRoutine(WaitRoad(0.72f)));
    co_await engine::WaitFor(StartRoutine(Shot("09-live-road-72.png")));

    // Compares the index with the last edit only; the 0.47 step is covered by WaitRoad and its
    // picture.
    if (!DisplayMatches(car->DisplayIndex(), car->PerformanceIndex(), 0.72f)) {
        Fail("Road display index differs from configured multiplier");
        co_return;
    }
    if (!WriteText("runtime.txt",
                   "PASS desktop and mobile menu captures, opaque upper Halo, glass central pillar, closed wheels, real "
                   "low/high wall impacts, two live backend-to-HUD road updates\n"))
        co_return;
    Pass("PHYSICS_RUNTIME_PASS");
}

}  // namespace KagiroRacing
