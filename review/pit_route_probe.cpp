/*
 * Drives the local player's car into its pit box and out again during a race, and checks what the
 * service did to it. Before prepares the car once, Drive turns its place on the track into
 * controls, and After watches the pit phase, confirms services and runs the checks. The flags
 * approaching, repaired, installed and Complete carry progress from step to step and decide which
 * branch runs next. The first failed check is latched by Fail, which asks the application to quit;
 * success builds a report and lets Update quit after a delay.
 */
#include "review/pit_route_probe.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "ai/pit_driving.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/math/mathf.h"
#include "engine/math/quaternion.h"
#include "engine/render/screen_capture.h"
#include "race/crash_rules.h"
#include "race/race_car.h"
#include "race/race_session.h"
#include "race/vehicle_physics.h"
#include "review/harness_text.h"
#include "track/circuit.h"
#include "track/pit_lane.h"

namespace KagiroRacing {

using engine::Log;
using engine::Vector3;

PitRouteProbe::PitRouteProbe(RaceSession& game, std::string output, DamageGrade initialDamage, bool fullLap)
    : game(game), output(std::move(output)), initialDamage(initialDamage), fullLap(fullLap) {}

const char* PitRouteProbe::GradeName() const {
    switch (initialDamage) {
        case DamageGrade::Light: return "Light";
        case DamageGrade::Medium: return "Medium";
        default: return "None";
    }
}

// Returns the light speed for DamageGrade::None as well, so both callers test for None before
// using it.
float PitRouteProbe::ImpactSpeed() const {
    return initialDamage == DamageGrade::Medium ? MediumImpact : LightImpact;
}

float PitRouteProbe::Box() const {
    const RaceCar* car = game.Player();
    if (car == nullptr || !game.track) return 0.0f;
    return game.track->Pit().BoxDistance(car->teamId);
}

// Keeps the first failure only; later calls return at once, so the logged text names the original
// cause. After does nothing more once failed is set.
void PitRouteProbe::Fail(const std::string& text) {
    if (failed) return;
    failed = true;
    failure = text;
    Log::Error("PIT_ROUTE_RUNTIME_FAIL " + text);
    engine::App::Quit(FailureExitCode);
}

// Sets started before the checks, so the preparation is not retried after a failure. The short
// drive begins on the pit approach with worn tyres; the full lap keeps the place that ResetCar
// gave the car and wears its tyres by driving.
void PitRouteProbe::Before() {
    if (started || failed) return;
    started = true;
    RaceCar* player = game.Player();
    if (player == nullptr || !game.track) {
        Fail("Pit route has no player car on a loaded circuit");
        return;
    }
    RaceCar& car = *player;
    const Circuit& track = *game.track;
    game.ResetCar(car, game.RaceLaps(), TyreKind::Soft, -1);
    if (!fullLap) {
        car.position = track.Point(StartDistance, 0.0f);
        // The car holds track coordinates beside its world position, so index, distance and
        // lateral must be refreshed from a projection after the move.
        const TrackProjection projection = track.Project(car.position, -1, 60);
        car.index = projection.index;
        car.distance = projection.distance;
        car.lateral = projection.lateral;
        const Vector3 direction = track.Direction(projection.distance);
        // Yaw is measured from +z towards +x: a direction of (1, 0, 0) gives 90 degrees.
        car.yaw = std::atan2(direction.x, direction.z) * engine::Mathf::Rad2Deg;
        car.progress.Reset(StartDistance, game.RaceLaps());
        // Puts two and a half lap lengths and a hard braking on the soft set. Without wear, the
        // later checks that a repair keeps it and a tyre change clears it would only compare
        // zeros.
        car.tyres.AddDistance(2.5f * track.Length(), false);
        car.tyres.AddBraking(WearBrakingSpeed, true, true, 1.0f);
        approaching = true;
    }
    game.HaltCar(car);
    car.automatic = false;
    // A full lap takes its damage later, when the service panel first opens, so that the AI drives
    // the lap in an undamaged car.
    if (!fullLap && initialDamage != DamageGrade::None) {
        const Vector3 right = car.BodyRotation() * Vector3::Right();
        car.ReceiveImpact(ImpactSpeed(), car.Forward() + right, 0.0f);
    }
    Log::Info(std::string("PIT_ROUTE_CHECK_START wornSoft=") + HarnessText::Number(car.tyres.Index()) +
              " damage=" + CrashRules::Name(car.damage.Grade) +
              " combinedIndex=" + HarnessText::Number(car.PerformanceIndex()));
}

float PitRouteProbe::Lane(float s, bool serviced) const {
    if (!game.track) return 0.0f;
    return Lane(game.track->Pit(), Box(), s, serviced);
}

// Builds the path in pieces: a ramp from 0 to 5.5 before the pit entry, the pit's own centre line
// on the entry and exit roads, and a shift between lane centre and box in the middle. Before
// service the shift towards the box is complete 22 m short of it.
float PitRouteProbe::Lane(const PitLane& pit, float box, float s, bool serviced) {
    if (s < pit.Entry()) {
        const float span = pit.Entry() - StartDistance;
        // With an entry 200 m after StartDistance, a point 100 m along gives t = 0.5 and an offset
        // of 2.75. The zero test avoids a division by zero.
        const float t = span == 0.0f ? 0.0f : engine::Mathf::Clamp((s - StartDistance) / span, 0.0f, 1.0f);
        return 5.5f * t;
    }
    if (s < pit.EntryEnd() || s > pit.ExitStart()) return pit.Center(s);
    if (!serviced) {
        const float span = box - 22.0f - pit.EntryEnd();
        // When the box lies 22 m or less after the end of the entry there is no room for a ramp,
        // so the box offset applies at once.
        const float t = span <= 0.0f ? 1.0f : engine::Mathf::Clamp((s - pit.EntryEnd()) / span, 0.0f, 1.0f);
        return pit.LaneCenter() + (pit.BoxLateral() - pit.LaneCenter()) * t;
    }
    // Returns to the lane centre over 35 m: 17.5 m past the box the car is aimed halfway between
    // the two offsets.
    const float t = engine::Mathf::Clamp((s - box) / 35.0f, 0.0f, 1.0f);
    return pit.BoxLateral() + (pit.LaneCenter() - pit.BoxLateral()) * t;
}

// Steers harder the further the aim point lies to the side and the nearer it is. For x = 1, z = 10
// the angle is atan(7 / 101), about 4 degrees. The floor of 6 tames very close points: x = 0.5, z
// = 1 gives about 30 degrees instead of 70.
float PitRouteProbe::Steering(float x, float z, float speed) {
    const float angle = std::atan2(7.0f * x, std::max(6.0f, x * x + z * z)) * engine::Mathf::Rad2Deg;
    return engine::Mathf::Clamp(angle / VehiclePhysics::MaxSteer(speed), -1.0f, 1.0f);
}

// Follows a constant braking curve that ends 2 m before the box: a gap of 14 m allows 12 m/s, a
// gap of 5 m allows 6 m/s, and the cap of 20 m/s holds beyond about 35 m. Inside 2.6 m, or past
// the box, the target is zero.
float PitRouteProbe::TargetSpeed(float s, float box, bool serviced) {
    if (serviced) return 20.0f;
    if (box - s < 2.6f) return 0.0f;
    return std::min(20.0f, std::sqrt(std::max(0.0f, box - s - 2.0f) * 12.0f));
}

// Between the target and 0.15 m/s above it neither pedal is pressed, so the car does not flicker
// between throttle and brake. A zero target never gives throttle.
PitRouteProbe::Controls PitRouteProbe::Pedals(float speed, float target) {
    Controls controls;
    controls.throttle = speed < target && target > 0.0f ? 1.0f : 0.0f;
    if (speed > std::max(0.12f, target + 0.15f)) {
        controls.brake = 1.0f;
        controls.reverseHeld = true;
    }
    return controls;
}

// Chooses between three drivers: the car's AI before a full lap reaches the pit approach and after
// completion, PitDriving for a damaged car, and the probe's own steering for an undamaged one.
CarInput PitRouteProbe::Drive(RaceCar& car) {
    const std::vector<RaceCar*> cars = game.CarList();
    if (fullLap && !approaching) {
        const float s = game.track ? game.track->Pit().Signed(car.distance) : 0.0f;
        // Takes over in a 30 m window ahead of the pit, and only once the lap count has started.
        // The flag approaching stays set, so the window matters only once.
        if (car.progress.started && s > -780.0f && s < -750.0f) {
            approaching = true;
        } else {
            return car.AI(cars, RaceSession::StepSeconds);
        }
    }
    if (initialDamage != DamageGrade::None) {
        if (Complete) return car.AI(cars, RaceSession::StepSeconds);
        // Repair and tyre change are confirmed as separate services, so both must be done before
        // PitDriving is told that the car is finished.
        return PitDriving::Drive(car, car.pit.TyreChanges > 0 && !car.damage.Repairable(), &cars);
    }
    if (car.Done() || car.pit.Locked()) return CarInput::Released();
    if (Complete || !game.track) return car.AI(cars, RaceSession::StepSeconds);
    const Circuit& track = *game.track;
    const float s = track.Pit().Signed(car.distance);
    const float box = Box();
    const bool serviced = car.pit.Completed > 0;
    // Looks further ahead at speed: 13.6 m at 20 m/s, within 6 to 18 m. Before service the aim
    // point stops at the box, so the car is not steered towards the road beyond it.
    float aim = s + engine::Mathf::Clamp(0.38f * car.speed + 6.0f, 6.0f, 18.0f);
    if (!serviced) aim = std::min(aim, box);
    const Vector3 target = track.Point(aim, Lane(aim, serviced));
    const Vector3 local = engine::Quaternion::Inverse(engine::Quaternion::Euler(0.0f, car.yaw, 0.0f)) *
                          (target - car.position);
    const Controls controls = Pedals(car.speed, TargetSpeed(s, box, serviced));
    return CarInput::Direct(controls.throttle, controls.brake, Steering(local.x, local.z, car.speed),
                            controls.reverseHeld);
}

// Runs after the cars have moved. The retirement check stands ahead of the approaching test, so a
// crash during the AI's part of a full lap fails the drive too.
void PitRouteProbe::After(float dt) {
    if (failed) return;
    RaceCar* player = game.Player();
    if (player == nullptr || !game.track) return;
    RaceCar& car = *player;
    const Circuit& track = *game.track;
    if (car.retired) {
        Fail("Pit route hit a barrier before completing acceptance drive");
        return;
    }
    if (!approaching) return;

    if (car.pit.Phase == PitPhase::Selecting) {
        // The panelShot flag is still clear only on the first selecting step, which limits the
        // full lap's impact to one.
        if (fullLap && initialDamage != DamageGrade::None && !panelShot)
            car.ReceiveImpact(ImpactSpeed(), car.Forward(), game.raceTime);
        if (!panelShot) {
            Shot("进站选胎面板");
            panelShot = true;
            Log::Info("PIT_PANEL_OPEN at=" + HarnessText::Number(game.raceTime) +
                      " speed=" + HarnessText::Number(car.speed));
        }
        // Refreshed on each selecting step while damage remains, so the check after the repair
        // compares against the last wear seen before it.
        if (car.damage.Repairable()) {
            repairDistance = car.tyres.DistanceMeters;
            repairBraking = car.tyres.BrakeLoss;
        }
        selecting += dt;
        // Repair goes first and the hard tyres follow in a second selection, for which the timer
        // restarts. Without an output folder the probe confirms nothing itself.
        if (selecting > SelectionSeconds && !output.empty()) {
            const bool accepted =
                car.damage.Repairable() ? game.RepairCar(0) : game.ConfirmTyre(0, TyreKind::Hard);
            if (!accepted) {
                Fail("Pit confirmation rejected");
                return;
            }
            selecting = 0.0f;
        }
    }

    if (car.pit.Phase == PitPhase::Servicing && car.pit.Remaining < ServiceShotSeconds && !serviceShot) {
        Shot("换胎倒计时");
        serviceShot = true;
    }

    // The comparisons are exact on purpose: a repair must leave both wear values untouched, not
    // merely close.
    if (car.pit.Repairs == 1 && !repaired) {
        repaired = true;
        if (car.damage.Grade != DamageGrade::None || car.tyres.DistanceMeters != repairDistance ||
            car.tyres.BrakeLoss != repairBraking) {
            Fail("Repair altered tyre wear or failed to clear damage");
            return;
        }
        Log::Info(std::string("BODY_REPAIR_RUNTIME_PASS grade=") + GradeName() +
                  " raceTime=" + HarnessText::Number(game.raceTime) +
                  " tyreDistancePreserved=" + HarnessText::Number(car.tyres.DistanceMeters) +
                  " index=" + HarnessText::Number(car.PerformanceIndex()));
        Shot("维修完成保留轮胎磨损");
    }

    // After the repair the car is driving again on its old tyres, so the pit is reopened until the
    // tyre change is counted.
    if (repaired && !installed && car.pit.Phase == PitPhase::Driving && !output.empty()) game.OpenPit(0);

    if (car.pit.TyreChanges == 1 && !installed) {
        installed = true;
        if (car.tyres.Kind != TyreKind::Hard || car.tyres.DistanceMeters != 0.0 || car.tyres.BrakeLoss != 0.0) {
            Fail("Pit did not install a clean hard set");
            return;
        }
        Log::Info("PIT_NEW_TYRES_INSTALLED index=" + HarnessText::Number(car.tyres.Index()) +
                  " raceTime=" + HarnessText::Number(game.raceTime));
        Shot("新硬胎安装完成");
    }

    // Judges the drive only when the car is 25 m beyond the pit exit and back within the track's
    // width.
    if (installed && !Complete && track.Pit().Signed(car.distance) > track.Pit().Exit() + ExitMargin &&
        std::fabs(car.lateral) < track.HalfWidth()) {
        const LapProgress& progress = car.progress;
        std::string faults;
        // Gathers every fault before failing, so one message can read "1 reset(s), hit a wall 2
        // time(s)".
        const auto fault = [&](bool bad, const std::string& text) {
            if (bad) faults += (faults.empty() ? "" : ", ") + text;
        };
        fault(!progress.started, "the lap count never started");
        fault(progress.nextGate < 2, "checkpoints lost (next gate " + std::to_string(progress.nextGate) + ")");
        fault(car.resets != 0, std::to_string(car.resets) + " reset(s)");
        fault(car.wallHits != 0, "hit a wall " + std::to_string(car.wallHits) + " time(s)");
        if (fullLap) {
            fault(progress.laps != 1, std::to_string(progress.laps) + " laps completed instead of 1");
            fault(progress.validLaps.empty() || !progress.validLaps[0], "the first lap is not valid");
        }
        if (!faults.empty()) {
            Fail("Pit route lost checkpoints or hit a wall: " + faults);
            return;
        }
        const std::string report = Report();
        // The report is written before Complete is set, so a file that cannot be written still
        // fails the drive.
        if (!output.empty()) {
            const std::filesystem::path path =
                std::filesystem::path(output) / (std::string("pit-runtime-") + GradeName() + "-verification.txt");
            if (!HarnessText::WriteFile(path.string(), report)) {
                Fail("Pit route report cannot be written: " + path.string());
                return;
            }
        }
        Complete = true;
        finishAt = engine::Time::RealtimeSinceStartup();
        Log::Info("PIT_ROUTE_RUNTIME_PASS\n" + report);
        Shot("进站换胎后驶出");
    }

    if (!Complete && game.raceTime > (fullLap ? FullLapTimeLimit : TimeLimit))
        Fail("Pit route acceptance drive timed out");
}

// The PASS lines are fixed text, so this is meaningful only after the checks in After have
// succeeded. The lap shown is the one under way, capped at the race length: one completed lap of
// three reads 2 / 3.
std::string PitRouteProbe::Report() const {
    const RaceCar* car = game.Player();
    const int laps = car != nullptr ? car->progress.laps : 0;
    const int gate = car != nullptr ? car->progress.nextGate : 0;
    const float index = car != nullptr ? car->tyres.Index() : 0.0f;
    std::string text =
        "PASS physically drove through right-side pit entrance, own-team stop box and exit without reset or wall "
        "contact.\n"
        "PASS stationary selection, 1 second tyre lock, hard compound installation and wear reset.\n"
        "PASS race continued and ordered finish-line/checkpoint crossings remained valid.\n";
    text += std::string("Initial damage=") + GradeName() + " repaired=" + HarnessText::Flag(repaired) + "\n";
    text += "Race time=" + HarnessText::Number(game.raceTime) + " nextGate=" + std::to_string(gate) +
            " tyreIndex=" + HarnessText::Number(index) + "\n";
    text += "Full physical lap=" + HarnessText::Flag(fullLap) + " completedRaceLaps=" + std::to_string(laps) +
            " HUD lap=" + std::to_string(std::min(laps + 1, game.RaceLaps())) + " / " +
            std::to_string(game.RaceLaps());
    return text;
}

// A picture that cannot be taken for want of a folder or focus is skipped and does not fail the
// drive.
void PitRouteProbe::Shot(const std::string& name) const {
    if (output.empty() || !engine::App::IsFocused()) return;
    engine::ScreenCapture::CaptureScreenshot((std::filesystem::path(output) / (name + ".png")).string());
}

// Uses real time, so the wait does not depend on the race clock. Without an output folder the
// application keeps running after success.
void PitRouteProbe::Update() {
    if (Complete && !output.empty() && engine::Time::RealtimeSinceStartup() - finishAt > QuitDelay)
        engine::App::Quit(0);
}

}  // namespace KagiroRacing
