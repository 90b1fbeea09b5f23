/*
 * Films a scripted series of race shots and writes the frames, a sound track, a telemetry table
 * and an event log to the capture folder. Script takes the shots in order: Setup prepares the
 * cars, SubStep advances the race twice for each film frame with ShotInput as the driver,
 * CameraPose aims the camera, and WriteFrame renders and saves the picture. The pit and return
 * shots start no race of their own but carry on with the car left by the wall shot, so these three
 * must run in sequence. The clock member holds the race time, while frame counts film frames over
 * the whole film.
 */
#include "review/racing_trailer_capture.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_pilot.h"
#include "ai/elite_driving.h"
#include "ai/pit_driving.h"
#include "crew/pit_crew.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/gui/event.h"
#include "engine/gui/gui.h"
#include "engine/io/files.h"
#include "engine/io/format.h"
#include "engine/io/image_io.h"
#include "engine/platform/screen.h"
#include "engine/render/camera.h"
#include "engine/render/graphics.h"
#include "engine/render/render_texture.h"
#include "presentation/crash_sound.h"
#include "presentation/engine_telemetry.h"
#include "presentation/stable_camera_rig.h"
#include "race/crash_rules.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "review/capture_game.h"
#include "review/harness_text.h"
#include "track/circuit.h"
#include "scenery/breakable_rail_visuals.h"
#include "scenery/pit_guidance.h"
#include "scenery/realism_look.h"

namespace KagiroRacing {

using engine::Vector3;

namespace {

// The step of the unfilmed drive out of the pit; filmed steps get their length from the playback
// rate.
constexpr float Tick = 1.0f / 60.0f;
constexpr float Degrees = 57.29578f;
// These numbers are also positions in Lengths and Labels and match the bare case numbers in Setup,
// ShotInput and CameraPose, so inserting or moving a shot means changing all of them together.
constexpr int SlowShotContact = 3;
constexpr int SlowShotWall = 5;
constexpr int CockpitShot = 2;
constexpr int OvertakeShot = 1;
constexpr int PitShot = 6;
constexpr int ReturnShot = 7;

std::string Number(float value) { return HarnessText::Number(value); }

// The layer must lie between 0 and 31, since a wider shift of a 32-bit value is undefined.
uint32_t Bit(int layer) { return uint32_t{1} << layer; }

// Every layer but the players' guidance and cockpit-only layers.
uint32_t ChaseMask() {
    return ~(Bit(PitGuidance::GuidanceLayer) | Bit(PitGuidance::GuidanceLayer + 1) |
             Bit(PitGuidance::CockpitOnlyLayer) | Bit(PitGuidance::CockpitOnlyLayer + 1));
}

// From the first player's seat: its cockpit-only layer shows, its hidden-from-cockpit layer does not.
uint32_t CockpitMask() {
    return ~(Bit(PitGuidance::HiddenFromCockpitLayer) | Bit(PitGuidance::GuidanceLayer) |
             Bit(PitGuidance::GuidanceLayer + 1) | Bit(PitGuidance::CockpitOnlyLayer + 1));
}

}  // namespace

RacingTrailerCapture::RacingTrailerCapture() = default;
RacingTrailerCapture::~RacingTrailerCapture() = default;

// A probe run keeps every fifteenth frame and the last one: a shot of 40 frames saves 0, 15, 30
// and 39. A full run keeps them all.
bool RacingTrailerCapture::Saved(bool probe, int k, int length) {
    return !probe || k % 15 == 0 || k == length - 1;
}

// The contact and wall shots run at half speed. Script shortens the physics step by this factor,
// so slow motion is simulated in finer steps and not made by repeating pictures.
float RacingTrailerCapture::Playback(int shot) {
    return shot == SlowShotContact || shot == SlowShotWall ? 0.5f : 1.0f;
}

// Turns an aim point in the car's frame into controls. With aimX = 1, aimZ = 10 and a limit of 20
// degrees, the angle is about 4 degrees and steer about 0.2. Braking grows with the excess speed:
// 1 m/s too fast gives 0.65, and about 1.54 m/s gives full brake. Throttle is full or nothing and
// is not applied together with the brake.
RacingTrailerCapture::Pedals RacingTrailerCapture::LanePedals(float aimX, float aimZ, float steeringLimit,
                                                              float speed, float targetSpeed) {
    Pedals pedals;
    const float angle = std::atan2(7.0f * aimX, std::max(aimX * aimX + aimZ * aimZ, 8.0f)) * Degrees;
    pedals.steer = std::clamp(angle / steeringLimit, -1.0f, 1.0f);
    pedals.brake = speed > targetSpeed + 0.12f ? std::clamp((speed - targetSpeed) * 0.65f, 0.0f, 1.0f) : 0.0f;
    pedals.throttle = pedals.brake == 0.0f && speed < targetSpeed + 0.1f ? 1.0f : 0.0f;
    return pedals;
}

// Any phase other than Selecting or Servicing is reported as Driving.
const char* RacingTrailerCapture::PhaseName(PitPhase phase) {
    switch (phase) {
        case PitPhase::Selecting: return "Selecting";
        case PitPhase::Servicing: return "Servicing";
        default: return "Driving";
    }
}

// Without its switch the component stays idle: no routine starts and the time limit is left as it
// was.
void RacingTrailerCapture::Start() {
    if (!engine::App::HasArgument(Switch)) return;
    // A whole film under software GL takes a long while; "-harness-timeout" still sets the limit.
    timeLimit = 3600.0f;
    StartRoutine(Script());
}

// Script creates the target right after fixing the capture time step, with no wait between them,
// so an existing target shows that the step may need to be released.
void RacingTrailerCapture::OnDestroy() {
    if (target) engine::Time::SetCaptureDeltaTime(0.0f);
}

// Rewrites the whole event file for every line, so the log on disk is complete up to the last
// event if the film stops early. A false result means that the write failed.
bool RacingTrailerCapture::Note(const std::string& line) {
    events.push_back(line);
    engine::Log::Info("TRAILER " + line);
    return WriteEvents();
}

bool RacingTrailerCapture::WriteEvents() {
    std::string text;
    for (const std::string& event : events) text += event + "\n";
    return WriteText("events.txt", text);
}

// Takes a position in the session's car list, not a car id, and returns null when the shot has
// fewer cars.
RaceCar* RacingTrailerCapture::Car(int index) const {
    const RaceSession& session = game->Session();
    return index >= 0 && index < static_cast<int>(session.cars.size()) ? session.cars[index].get() : nullptr;
}

// Starts a fresh race on the circuit and strips it down to what the script controls. The game runs
// only while the race is being set up; afterwards SubStep advances it. Returns false, with the
// failure reported, if the expected circuit or the cars are not there.
bool RacingTrailerCapture::Begin(const std::string& circuitId, int count) {
    RaceSession& session = game->Session();
    game->SetGameRunning(true);
    session.ReturnToMenu();
    session.SelectTrack(circuitId);
    RaceSetup setup = session.setup;
    setup.mode = count > 1 ? RaceMode::Competitive : RaceMode::TimeTrial;
    setup.teams[0] = 0;
    setup.tyres[0] = TyreKind::Soft;
    session.UseSetup(setup);
    session.BeginRace();
    session.StartRacing();
    if (session.context) session.context->weather.Reset();
    game->SetGameRunning(false);
    clock = 0.0f;
    // The cars of the last shot went with its grid.
    parked.clear();
    // Compares the circuit's id as well, so a shot is not filmed on some other circuit that
    // happens to be loaded.
    if (!session.track || !session.context || session.cars.empty() ||
        session.track->Definition().Id != circuitId) {
        Fail("Trailer capture could not start a race on " + circuitId);
        return false;
    }

    // Takes the AI drivers and their pit logic off every car, so that the controls come from
    // ShotInput alone.
    for (const auto& car : session.cars) {
        if (auto* pilot = dynamic_cast<AIPilot*>(car->pilot.get())) {
            pilot->aiDriver.reset();
            pilot->aiPit.Disable();
        }
        car->aiTier = AITier::None;
        car->aiPhysics = false;
        car->automatic = false;
    }
    // Removes cars from the end of the list, so the indices 0, 1 and 2 used by the shots stay
    // valid.
    while (static_cast<int>(session.cars.size()) > count) {
        // Its model goes; the car itself stays alive for whoever still points at it this shot.
        parked.push_back(session.TakeLastCar());
    }

    game->SetPlayerView(0, 0);
    if (engine::Camera* camera = game->CaptureCamera()) {
        // The fixed 16:9 shape matches both film sizes, 960 by 540 and 1920 by 1080, whatever the
        // window's shape.
        camera->SetTargetTexture(target.get());
        camera->SetAspect(16.0f / 9.0f);
        camera->SetViewportRect(engine::Rect(0.0f, 0.0f, 1.0f, 1.0f));
        camera->SetNearClipPlane(0.1f);
        camera->SetFarClipPlane(2800.0f);
    }
    if (CrashSound* crash = game->Crash()) crash->SetEnabled(false);
    if (PitCrew* crew = game->CaptureCrew()) crew->EnsureReady();
    return true;
}

void RacingTrailerCapture::Place(RaceCar& car, float s, float lane, float speed) {
    CaptureHarness::Place(car, s, lane, speed, 8);
}

// Prepares one shot and returns false when the film has to stop. Shots 0 to 5 begin their own
// race, whereas the pit and return shots need the session and car of the shot before.
bool RacingTrailerCapture::Setup(int shot) {
    selecting = 0.0f;
    RaceSession& session = game->Session();
    auto place = [&](int index, float s, float lane, float speed) {
        if (RaceCar* car = Car(index)) Place(*car, s, lane, speed);
    };
    switch (shot) {
        case 0:
            if (!Begin("spa", 8)) return false;
            // Lines the cars up in pairs 12 m apart, even ones at -2 and odd ones at 2. Car 5
            // stands at 1176 m, offset 2, with a speed of 49.
            for (int i = 0; i < static_cast<int>(session.cars.size()); ++i)
                place(i, 1200.0f - 12.0f * static_cast<float>(i / 2), i % 2 == 1 ? 2.0f : -2.0f,
                      47.0f + static_cast<float>(i % 3));
            break;
        case 1:
            if (!Begin("monza", 3)) return false;
            // The player starts 21 m behind the next car and 12 m/s faster, so at constant speeds
            // it would draw level after about 1.75 s.
            place(0, 80.0f, -1.8f, 57.0f);
            place(1, 101.0f, 1.8f, 45.0f);
            place(2, 220.0f, 2.0f, 48.0f);
            break;
        case 2:
            if (!Begin("silverstone", 3)) return false;
            place(0, 85.0f, -1.9f, 62.0f);
            place(1, 99.0f, 1.9f, 47.0f);
            place(2, 190.0f, 2.0f, 50.0f);
            game->SetPlayerView(StableCameraRig::CockpitMode, 0);
            break;
        case 3:
            if (!Begin("monza", 2)) return false;
            // Only 9 m apart, with 22 m/s of closing speed and 1.4 m between their lines, the two
            // cars meet early in the shot.
            place(0, 95.0f, -0.7f, 65.0f);
            place(1, 104.0f, 0.7f, 43.0f);
            break;
        case 4:
        case 5: {
            if (!Begin("kagiro", 1)) return false;
            RaceCar& player = *Car(0);
            const Circuit& track = *session.track;
            const engine::Quaternion r = track.Rotation(180.0f);
            const float edge = session.context->world.barriers.Edge(180.0f, -1, false);
            // Kept for CameraPose, which uses the track's direction at the wall in the slow wall
            // shot.
            crashHeading = r;
            if (shot == 4) {
                // Starts 2.2 m inside the barrier line with 8 m/s sideways against 49 m/s
                // forwards, a shallow angle of about 9 degrees. Place gives no speed; SetVelocity
                // supplies it afterwards.
                Place(player, 180.0f, 2.2f - edge, 0.0f);
                player.SetVelocity(r * Vector3(-8.0f, 0.0f, 49.0f));
            } else {
                Place(player, 180.0f, -7.0f, 0.0f);
                // Here 58 m/s points sideways and only 8 m/s along the track, about 82 degrees
                // from its direction. The car is turned to face its own velocity, so it meets the
                // wall nose first.
                const Vector3 v = r * Vector3(-58.0f, 0.0f, 8.0f);
                player.yaw = Heading(v);
                player.SetVelocity(v);
                // The yaw changed after Place, so the car is synchronised and drawn again with its
                // new heading.
                game->SyncCar(player);
                game->RenderCar(player, 1.0f);
                crashAnchor = track.Point(180.0f, -edge);
            }
            break;
        }
        case PitShot: {
            RaceCar& player = *Car(0);
            // Recorded before the car is moved, so the log shows which damage was carried over
            // from the wall shot.
            if (!Note("REPAIR_CONTINUITY damage=" + std::string(CrashRules::Name(player.damage.Grade)) +
                      " revision=" + std::to_string(player.damage.Revision)))
                return false;
            const PitLane& pit = session.track->Pit();
            // Starts the filmed approach 8 m short of the box, already on the box's line.
            Place(player, pit.BoxDistance(0) - 8.0f, pit.BoxLateral(), 7.0f);
            player.inPitLane = true;
            player.pit.Leave();
            game->SetPlayerView(0, 0);
            break;
        }
        case ReturnShot: {
            RaceCar& player = *Car(0);
            if (!Note("SERVICE_COMPLETE tyreChanges=" + std::to_string(player.pit.TyreChanges) +
                      " repairs=" + std::to_string(player.pit.Repairs) +
                      " damage=" + CrashRules::Name(player.damage.Grade)))
                return false;
            // Out of the pit lane before the filming starts.
            const PitLane& pit = session.track->Pit();
            const std::vector<RaceCar*> cars = session.CarList();
            int ticks = 0;
            // Drives out of the pit without filming. PitDriving steers until 8 m past the exit,
            // then LaneInput takes the car to 70 m past it. The limit of 6000 ticks is 100 s of
            // race time and ends the loop if the car gets stuck.
            while (pit.Signed(player.distance) < pit.Exit() + 70.0f && ticks++ < 6000) {
                const CarInput input = pit.Signed(player.distance) < pit.Exit() + 8.0f
                                           ? PitDriving::Drive(player, player.pit.Completed >= 1, &cars)
                                           : LaneInput(player, 0.0f, 52.0f);
                clock += Tick;
                session.SetRaceTime(clock);
                StepAlone(player, input, Tick);
            }
            // Drops the contacts gathered during the unfilmed drive; otherwise the first filmed
            // step would log them and mix their sounds.
            player.collisions.ClearPending();
            if (!Note("PIT_EXIT physicalTicks=" + std::to_string(ticks) +
                      " distance=" + Number(pit.Signed(player.distance)) +
                      " railHits=" + std::to_string(player.wallHits)))
                return false;
            break;
        }
        default:
            break;
    }
    return true;
}

// Aims at a point on the wanted lane ahead of the car: 16 m at 40 m/s, never less than 9 or more
// than 29 m. The inverse yaw turns the offset into the car's frame, as LanePedals expects.
CarInput RacingTrailerCapture::LaneInput(const RaceCar& car, float lane, float targetSpeed) {
    const float lookAhead = std::clamp(0.25f * car.speed + 6.0f, 9.0f, 29.0f);
    const Vector3 aim = car.track->Point(car.distance + lookAhead, lane);
    const Vector3 local =
        engine::Quaternion::Inverse(engine::Quaternion::AngleAxis(car.yaw, Vector3::Up())) * (aim - car.position);
    const Pedals pedals = LanePedals(local.x, local.z, car.SteeringLimit(), car.speed, targetSpeed);
    return CarInput::Direct(pedals.throttle, pedals.brake, pedals.steer, false);
}

// Holds the script of all shots: it returns the controls for one car at film time t. Cars are told
// apart by their place in the list, and a car without a part falls through to the end.
CarInput RacingTrailerCapture::ShotInput(int shot, RaceCar& car, float t, float dt) {
    RaceSession& session = game->Session();
    const bool player = &car == Car(0);
    const bool second = &car == Car(1);
    const bool third = &car == Car(2);
    switch (shot) {
        case 0:
            // Keeps the cars in their two files at 90 % of the bots' target speed, with 56 m/s as
            // the upper limit.
            return LaneInput(car, car.id % 2 == 1 ? 2.0f : -2.0f,
                             std::min(0.9f * EliteDriving::BotTarget(*session.track, car.distance), 56.0f));
        case 1:
        case 2:
            if (player) return LaneInput(car, shot == 1 ? -1.8f : -1.9f, 70.0f);
            if (second) return LaneInput(car, 1.9f, 45.0f);
            if (third) return LaneInput(car, 0.0f, 49.0f);
            break;
        case 3:
            // The player holds its line until 0.8 s and then swings to -2.4, while the other car
            // moves out to 2.4 from 1.3 s, so the two separate after the contact.
            if (player) return LaneInput(car, t < 0.8f ? 0.1f : -2.4f, 54.0f);
            if (second) return LaneInput(car, t < 1.3f ? 1.1f : 2.4f, 44.0f);
            break;
        case 4:
        case 5:
            // No pedals and no steering: the velocity given in Setup alone carries the car into
            // the barrier.
            if (player) return CarInput::Direct(0.0f, 0.0f, 0.0f, car.reverseHeld);
            break;
        case PitShot: {
            if (!player) break;
            const std::vector<RaceCar*> cars = session.CarList();
            const CarInput input = PitDriving::Drive(car, car.pit.Completed >= 1, &cars);
            // PitDriving stays in control throughout the shot. After 1.6 s in the selection, tyres
            // and any repairable damage are confirmed together as one service.
            if (car.pit.Phase != PitPhase::Selecting) return input;
            selecting += dt;
            if (selecting <= 1.6f) return input;
            const bool accepted = session.ConfirmPitService(0, TyreKind::Hard, true, car.damage.Repairable());
            Note("SERVICE_START frame=" + std::to_string(frame) + " accepted=" + TrueFalse(accepted) +
                 " duration=" + Number(car.pit.Duration));
            // Pushes the timer so far back that a second confirmation cannot follow within a
            // normal selection.
            selecting = -100.0f;
            return input;
        }
        case ReturnShot:
            if (player) return LaneInput(car, 0.0f, std::min(session.track->TargetSpeed(car.distance), 66.0f));
            break;
        default:
            break;
    }
    // A car the shot does not drive keeps its controls.
    return CarInput::Of(car);
}

// Steps one car by itself at the current clock, so the caller has to advance the clock first.
void RacingTrailerCapture::StepAlone(RaceCar& car, const CarInput& input, float dt) {
    RaceSession& session = game->Session();
    session.StepAlone(car, input, dt, clock);
    game->RenderCar(car, 1.0f);
}

// The shot's script as the race step's inputs: each car's controls, the crew's contacts, and the car
// drawn right after its physics.
class RacingTrailerCapture::ShotInputs : public StepInputs {
public:
    // Made afresh for one step and holds a reference to the capture, so it must not outlive that
    // step.
    ShotInputs(RacingTrailerCapture& capture, int shot, float t) : capture(capture), shot(shot), t(t) {}

    CarInput Read(InputSource source, RaceCar& car, const std::vector<RaceCar*>& cars, float dt) override {
        (void)source;
        (void)cars;
        return capture.ShotInput(shot, car, t, dt);
    }
    void SimulateContacts(float dt) override {
        if (PitCrew* crew = capture.game->CaptureCrew()) crew->SimulateContacts(dt);
    }
    void CarStepped(RaceCar& car) override { capture.game->RenderCar(car, 1.0f); }

private:
    RacingTrailerCapture& capture;
    int shot;
    float t;
};

// Advances the race by one step. The clock moves first, so the step runs at its new race time.
// Returns false if a contact cannot be logged.
bool RacingTrailerCapture::SubStep(int shot, float t, float dt) {
    RaceSession& session = game->Session();
    clock += dt;
    session.SetRaceTime(clock);
    ShotInputs inputs(*this, shot, t);
    StepPlan plan;
    plan.authority = StepAuthority::Harness;
    // Marks every input source as scripted, which routes the cars' controls through ShotInputs.
    plan.sources.fill(InputSource::Script);
    plan.inputs = &inputs;
    session.Step(plan, dt);
    const std::vector<RaceCar*> cars = session.CarList();
    // Draws all cars again when the whole step is over; CarStepped drew each one straight after
    // its own physics.
    for (RaceCar* car : cars) game->RenderCar(*car, 1.0f);
    for (RaceCar* car : cars) {
        ImpactSoundEvent impact;
        // Empties the queue, so each contact is mixed and logged once, in the step that produced
        // it.
        while (car->collisions.Take(impact)) {
            mix->Impact(impact);
            if (!Note("CONTACT frame=" + std::to_string(frame) + " car=" + std::to_string(car->id) +
                      " relativeKph=" + engine::Format::Fixed(impact.relativeKph, 2) +
                      " grade=" + CrashRules::Name(static_cast<DamageGrade>(impact.grade))))
                return false;
        }
    }
    return true;
}

// Places the camera for film time t. Most offsets are measured along the track's direction at the
// player's position and not the car's own, so the view does not swing when the car slides or
// spins.
void RacingTrailerCapture::CameraPose(int shot, float t) {
    engine::Camera* camera = game->CaptureCamera();
    RaceCar* player = Car(0);
    if (camera == nullptr || player == nullptr) return;
    const Circuit& track = *game->Session().track;
    Vector3 p;
    engine::Quaternion drawn;
    game->DrawnPose(*player, p, drawn);
    const engine::Quaternion r = track.Rotation(player->distance);
    const Vector3 up = Vector3::Up();
    const float u = std::clamp(t / 3.5f, 0.0f, 1.0f);
    auto R = [&](float a, float b, float c) { return r * Vector3(a, b, c); };
    // Restored for every frame, because the cockpit shot changes both the near plane and the mask.
    camera->SetNearClipPlane(0.1f);
    camera->SetCullingMask(ChaseMask());
    switch (shot) {
        case 0:
            // Moves in over 3.5 s, from 19 m aside, 19 m up and 38 m back to 13, 8 and 22.
            Look(p + R(19.0f - 6.0f * u, 19.0f - 11.0f * u, -38.0f + 16.0f * u), p + R(0.0f, 0.6f, -10.0f), 57.0f);
            break;
        case 1: {
            const RaceCar* second = Car(1);
            const float gap = second != nullptr ? track.Delta(player->distance, second->distance) : 0.0f;
            // Aims midway between the two cars but stays near the player: a gap of 10 m shifts the
            // view 5 m, and a gap of 21 m only 8 m.
            const Vector3 b = p + (r * Vector3::Forward()) * std::clamp(0.5f * gap, -5.0f, 8.0f);
            Look(b + R(-13.0f, 4.4f, -8.0f), b + up * 0.7f, 61.0f);
            break;
        }
        case CockpitShot: {
            // Uses the car's drawn rotation, so the view pitches and rolls with it. The smaller
            // near plane below keeps close cockpit parts from being cut away.
            const engine::Quaternion rotation =
                drawn * engine::Quaternion::AngleAxis(4.0f, Vector3::Right());
            camera->Object().SetPositionAndRotation(p + drawn * StableCameraRig::CockpitEye(), rotation);
            camera->SetFieldOfView(74.0f);
            camera->SetNearClipPlane(0.045f);
            camera->SetCullingMask(CockpitMask());
            break;
        }
        case 3: {
            // Centres on the middle of both drawn cars and falls back to the player if there is no
            // second one.
            Vector3 m = p;
            if (const RaceCar* second = Car(1)) {
                Vector3 q;
                engine::Quaternion ignored;
                game->DrawnPose(*second, q, ignored);
                m = (p + q) * 0.5f;
            }
            Look(m + R(-9.0f, 3.8f, 9.0f), m + up * 0.65f, 53.0f);
            break;
        }
        case 4:
            Look(p + R(9.0f, 3.5f, -8.0f), p + R(-0.8f, 0.8f, 1.7f), 50.0f);
            break;
        case SlowShotWall: {
            const float w = std::clamp(t / 3.0f, 0.0f, 1.0f);
            // Stands at a fixed place by the barrier while following the car with its gaze, and
            // closes in from (12, 5, 10) to (8, 3.2, 6) over three seconds.
            Look(crashAnchor + crashHeading * Vector3(12.0f - 4.0f * w, 5.0f - 1.8f * w, 10.0f - 4.0f * w),
                 p + up * 0.7f, 51.0f);
            break;
        }
        case PitShot: {
            const float w = std::clamp(t / 6.5f, 0.0f, 1.0f);
            // Passes along the car during the service, from 7 m ahead to 5 m behind it in 6.5 s,
            // dropping from 4 m to 2.8 m.
            Look(p + R(-8.0f + 2.0f * w, 4.0f - 1.2f * w, 7.0f - 12.0f * w), p + up * 0.65f, 51.0f);
            break;
        }
        case ReturnShot:
            // Falls back and rises as the car drives away, ending 11 m aside, 6 m up and 16 m
            // behind.
            Look(p + R(-7.0f - 4.0f * u, 3.6f + 2.4f * u, -8.0f - 8.0f * u), p + R(0.0f, 0.7f, 5.0f), 54.0f);
            break;
        default:
            break;
    }
}

// Collects what the mixer needs from the current race state. Every car gets an engine voice, with
// rpm, load and cut left at their defaults when it has no telemetry; scraping and service sounds
// come from the player alone.
TrailerAudio::Scene RacingTrailerCapture::SoundScene() const {
    TrailerAudio::Scene scene;
    const RaceSession& session = game->Session();
    for (const auto& car : session.cars) {
        TrailerAudio::CarVoice voice;
        voice.position = car->position;
        voice.groundSpeed = car->GroundSpeed();
        voice.retired = car->retired;
        if (const EngineTelemetry* engine = game->Engine(*car)) {
            voice.rpm = engine->Rpm();
            voice.load = engine->Load();
            voice.cut = engine->ShiftCut();
        }
        scene.cars.push_back(voice);
    }
    if (const RaceCar* player = Car(0)) {
        scene.scrapeGain = player->RailScrapeGain(session.raceTime);
        scene.scrapePitch = player->RailScrapePitch();
        scene.servicing = player->pit.Phase == PitPhase::Servicing;
        scene.serviceDuration = player->pit.Duration;
        scene.serviceRemaining = player->pit.Remaining;
    }
    return scene;
}

// The order of the fields must match the columns in Header. Time is film time, so slow shots run
// slower in the table than in the race; speed is in km/h, 50 m/s giving 180. The gap is zero when
// no second car exists.
std::string RacingTrailerCapture::TelemetryRow(int shot) const {
    const RaceCar& player = *Car(0);
    const RaceCar* second = Car(1);
    const float gap = second != nullptr ? player.track->Delta(player.distance, second->distance) : 0.0f;
    return std::to_string(frame) + "," + Labels[shot] + "," +
           Number(static_cast<float>(frame) / FramesPerSecond) + "," + Number(player.speed * 3.6f) + "," +
           Number(player.distance) + "," + Number(player.lateral) + "," + std::to_string(player.collisions.Count) +
           "," + std::to_string(player.wallHits) + "," + CrashRules::Name(player.damage.Grade) + "," +
           PhaseName(player.pit.Phase) + "," + std::to_string(player.pit.TyreChanges) + "," +
           std::to_string(player.pit.Repairs) + "," + Number(gap);
}

// These are the car's running totals, so after the pit and return shots they still include what
// happened in the wall shot.
std::string RacingTrailerCapture::PlayerSummary() const {
    const RaceCar& player = *Car(0);
    return " contacts=" + std::to_string(player.collisions.Count) + " railHits=" + std::to_string(player.wallHits) +
           " damage=" + CrashRules::Name(player.damage.Grade) + " tyreChanges=" +
           std::to_string(player.pit.TyreChanges) + " repairs=" + std::to_string(player.pit.Repairs);
}

// Keeps the engine's own camera pass from drawing to or clearing the film target between film
// frames. The clear mode is remembered only when it is not already Nothing, so parking twice does
// not lose the real setting.
void RacingTrailerCapture::ParkCamera(engine::Camera& camera) {
    if (camera.ClearFlags() != engine::CameraClearFlags::Nothing) filmClear = camera.ClearFlags();
    camera.SetCullingMask(0);
    camera.SetClearFlags(engine::CameraClearFlags::Nothing);
}

// Renders and saves the current film frame. Without a GL device it reports success, so the run
// continues; the message appears only once.
bool RacingTrailerCapture::WriteFrame() {
    if (engine::Graphics::IsNullDevice()) {
        // Nothing is drawn without a GL device: the film's tables and sound track still come out.
        if (!framesSkipped) engine::Log::Info("Trailer frames are not written: no GL device in this run");
        framesSkipped = true;
        return true;
    }
    engine::Camera* camera = game->CaptureCamera();
    if (camera == nullptr || !target) {
        Fail("Trailer capture has no race camera to film");
        return false;
    }
    // The frame is filmed inside the frame's routines: the rails show this frame's dents first.
    if (auto* rails = Object().GetScene().FindObjectOfType<GuardrailMeshes>()) rails->Sync();
    // Gives the camera back the mask and clear mode saved for this frame, renders by hand, then
    // parks it again.
    camera->SetCullingMask(filmMask);
    camera->SetClearFlags(filmClear);
    camera->Render();
    ParkCamera(*camera);
    pixels = engine::ScreenCapture::ReadTexture(*target);
    // Frame 42 becomes frame_00042.jpg. The number belongs to the whole film, so probe and
    // overtake runs leave gaps in the sequence.
    const std::string file = "frames/frame_" + engine::Format::Pad(frame, 5) + ".jpg";
    if (pixels.Empty() ||
        !engine::ImageIo::WriteJpeg(folder + file, pixels.rgba, pixels.width, pixels.height, 96)) {
        Fail("Cannot write the trailer frame " + folder + file);
        return false;
    }
    return true;
}

// Runs the whole film as a routine. A failing step ends it with co_return, and files already
// written stay in the folder.
engine::Routine RacingTrailerCapture::Script() {
    probe = engine::App::HasArgument(ProbeSwitch);
    overtakeOnly = engine::App::HasArgument(OvertakeSwitch);
    if (!OpenFolder(Switch)) co_return;
    if (!engine::Files::CreateDirectories(folder + "frames")) {
        Fail("Cannot create the capture folder " + folder + "frames");
        co_return;
    }
    engine::App::SetRunInBackground(true);
    game->SetCaptureMuted(true);
    co_await engine::NextFrame{};

    engine::Time::SetVSyncCount(0);
    // Each engine frame counts as exactly one film frame of time, however long it takes to draw.
    // Frame limits are switched off around it so that nothing waits for a display.
    engine::Time::SetCaptureDeltaTime(1.0f / FramesPerSecond);
    engine::Time::SetTargetFrameRate(0);
    engine::Screen::SetResolution(960, 540, false);
    game->SetHudVisible(false);
    if (CrashSound* crash = game->Crash()) crash->SetEnabled(false);
    const int width = probe ? 960 : 1920;
    const int height = probe ? 540 : 1080;
    // Multisampled images stall software GL for minutes a frame: the plain look films without them.
    target = std::make_unique<engine::RenderTexture>(width, height, false, RealismLook::Enabled ? 4 : 0);
    target->SetName("Trailer frame");
    pixels = {};
    mix = std::make_unique<TrailerAudio>();
    if (mix->Failed()) {
        Fail("Trailer audio asset missing: " + mix->Missing());
        co_return;
    }
    // Starts the table with its header; a row follows for every film frame, including those whose
    // picture is not saved.
    rows.assign(1, Header);

    for (int shot = 0; shot < Shots; ++shot) {
        const int length = Lengths[shot];
        if (overtakeOnly && shot != OvertakeShot) {
            // Skipped shots still count, so the overtake shot gets the same frame numbers and
            // times as in the full film.
            frame += length;
            continue;
        }
        if (!Setup(shot)) co_return;
        // Parked before the wait, so the engine frame between setup and filming leaves the target
        // untouched.
        if (engine::Camera* camera = game->CaptureCamera()) ParkCamera(*camera);
        co_await engine::NextFrame{};
        if (!Note("SHOT " + std::string(Labels[shot]) +
                  " starts=" + Number(static_cast<float>(frame) / FramesPerSecond)))
            co_return;
        const float playback = Playback(shot);
        // Two such steps make one film frame: 2/60 s of race time at normal speed and 1/60 s at
        // half speed.
        const float dt = playback / 60.0f;
        for (int k = 0; k < length; ++k) {
            const float t = static_cast<float>(k) / FramesPerSecond;
            for (int sub = 0; sub < 2; ++sub)
                if (!SubStep(shot, t, dt)) co_return;
            CameraPose(shot, t);
            if (engine::Camera* camera = game->CaptureCamera()) {
                mix->Frame(SoundScene(), camera->Object().Position(), camera->Object().Right(), shot == CockpitShot,
                           playback);
                // Saves the mask that CameraPose chose for this shot before parking clears it;
                // WriteFrame puts it back.
                filmMask = camera->CullingMask();
                ParkCamera(*camera);
            }
            rows.push_back(TelemetryRow(shot));
            // The picture is taken at the end of the engine frame, when the scene already shows
            // this frame's poses.
            co_await engine::WaitForEndOfFrame{};
            if (Saved(probe, k, length) && !WriteFrame()) co_return;
            frame += 1;
        }
        if (!Note("END " + std::string(Labels[shot]) + PlayerSummary())) co_return;
        // Written in full after every shot, so an interrupted film keeps the rows of the shots it
        // finished.
        std::string table;
        for (const std::string& row : rows) table += row + "\n";
        if (!WriteText("telemetry.csv", table)) co_return;
    }

    if (!mix->Save(folder + "game-audio.wav")) {
        Fail("Cannot write " + folder + "game-audio.wav");
        co_return;
    }
    // In an overtake run frame also includes the skipped shots, so the length of the one filmed
    // shot is reported instead.
    const int frames = overtakeOnly ? Lengths[OvertakeShot] : frame;
    const std::string complete = "COMPLETE frames=" + std::to_string(frames) + " seconds=" +
                                 Number(static_cast<float>(frames) / FramesPerSecond);
    events.push_back(complete);
    if (!WriteEvents()) co_return;
    // Returns time to its normal course before the run is reported as passed.
    engine::Time::SetCaptureDeltaTime(0.0f);
    Pass("TRAILER " + complete);
}

// Shows the film target in the window while capturing. Other event types are ignored, so it is
// drawn only on repaint, and scaling to fit keeps the picture's proportions.
void RacingTrailerCapture::OnGui() {
    if (!target || engine::Graphics::IsNullDevice()) return;
    if (engine::Event::Current().Type() != engine::EventType::Repaint) return;
    engine::Gui::DrawTexture(engine::Rect(0.0f, 0.0f, static_cast<float>(engine::Screen::Width()),
                                          static_cast<float>(engine::Screen::Height())),
                             target.get(), engine::ScaleMode::ScaleToFit, false);
}

}  // namespace KagiroRacing
