/*
 * Runs a scripted capture: a pit rescue followed until each struck crew member has been escorted,
 * then a professional-tier AI lapping Monza. The script coroutine advances both scenes in numbered
 * steps and derives its seconds by dividing the step number by 60 instead of reading a clock. The
 * rescue's result waits in rescueLine until the lap figures exist, so runtime.txt is written once
 * with both. A shot or text write that returns false ends the script, so Pass is reached only
 * after all of them succeeded.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "ai/ai_config.h"
#include "ai/ai_driver_pace.h"
#include "ai/ai_pilot.h"
#include "ai/elite_driving.h"
#include "crew/pit_crew.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/platform/screen.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "review/capture_game.h"
#include "review/revision184_capture.h"
#include "review/revision185_capture.h"
#include "track/circuit.h"
#include "track/pit_access.h"

namespace KagiroRacing {

namespace {

// PaceStep also passes number / 60 as the time, so this step length and that divisor have to
// change together.
constexpr float Tick = 1.0f / 60.0f;

// Parents go in before their children, and the starting object is part of the result. The list is
// appended to, not cleared.
void CollectTree(engine::SceneObject& object, std::vector<engine::SceneObject*>& out) {
    out.push_back(&object);
    for (engine::SceneObject* child : object.Children()) CollectTree(*child, out);
}

}  // namespace

// A matching child contributes its whole subtree and is not searched again, so a carrier nested in
// another is listed once. The root's own name is not tested. The pointers are borrowed from the
// scene and last only as long as its objects.
std::vector<engine::SceneObject*> Revision185R2Capture::CarrierParts(const engine::SceneObject& root) {
    std::vector<engine::SceneObject*> parts;
    for (engine::SceneObject* child : root.Children()) {
        if (child->Name() == "Medical carrier front" || child->Name() == "Medical carrier rear")
            CollectTree(*child, parts);
        else
            for (engine::SceneObject* part : CarrierParts(*child)) parts.push_back(part);
    }
    return parts;
}

// Prepares the car for the timed laps and returns the lap time it aims at, halfway between the
// tier's bounds: limits of 80 and 84 s would give 82 s.
float Revision185R2Capture::PaceSetUp(RaceCar& car, const AIRules& rules) {
    const std::string circuit = car.track->Definition().Id;
    car.aiTier = AITier::Professional;
    car.aiPhysics = true;
    const float target =
        (AIConfig::MinFor(rules, circuit, AITier::Professional) + AIConfig::MaxFor(rules, circuit, AITier::Professional)) /
        2.0f;
    // The driver and aiPace are both derived from the same target; changing one alone would set
    // them against each other.
    AIOf(car).aiDriver = std::make_unique<AIDriverPace>(target, AITier::Professional, 1, false);
    car.aiPace = AIConfig::PaceForSeconds(circuit, target);
    // Repeats the -0.01 that the script gave to Place, so progress starts from the distance where
    // the car stands.
    car.progress.Reset(-0.01f, 2);
    return target;
}

// Advances the car by one step, updates the counters and returns true on the single step that
// should be photographed.
bool Revision185R2Capture::PaceStep(RaceCar& car, const std::vector<RaceCar*>& cars, int number, float corner,
                                    PaceCount& count) {
    EliteDriving::UpdatePace(cars, Tick);
    StepCar(car, car.AI(cars, Tick), Tick, number / 60.0f, number / 60.0, CarLaps::AtOnce);
    // Steps taken while laps is still 0 are left out of the sample. The two tests below are
    // independent, so one step can add to both counts.
    if (car.progress.laps > 0) {
        ++count.sampled;
        if (car.OffRoad()) ++count.grass;
        // The absolute value covers both sides of the road: with a half width of 6, a lateral
        // offset beyond 5.3 counts as edge.
        if (std::fabs(car.lateral) > car.track->Definition().HalfWidth - 0.7f) ++count.edge;
    }
    // The shot belongs to the lap where laps is 1, within 4 units of the corner. Several steps
    // fall inside that window, so cornerShot lets only the first through.
    if (car.progress.laps != 1 || count.cornerShot || std::fabs(car.track->Delta(corner, car.distance)) > 4.0f)
        return false;
    count.cornerShot = true;
    return true;
}

void Revision185R2Capture::Start() {
    if (!engine::App::HasArgument(Switch)) return;
    StartRoutine(Script());
}

// Called after each rescue step, so the camera is aimed at the gate before that frame is captured.
void Revision185R2Capture::MedicalLook() {
    const Circuit& track = *game->Session().track;
    const float gate = PitAccess::Gate(track, 0);
    Look(track.Point(gate, track.Pit().Barrier()), track.Rotation(gate), engine::Vector3(-10.0f, 6.0f, -13.0f));
}

engine::Routine Revision185R2Capture::Script() {
    if (!OpenFolder(Switch)) co_return;
    engine::App::SetRunInBackground(true);
    game->SetCaptureMuted(true);
    co_await engine::NextFrame{};
    engine::Screen::SetResolution(1600, 900, false);
    co_await engine::WaitForSecondsRealtime{0.3};
    RaceSession& session = game->Session();

    // A rescue at team 0's box, followed until every struck member is in the medical room.
    if (!Begin("kagiro")) co_return;
    PitCrew* crew = game->CaptureCrew();
    if (crew == nullptr) {
        Fail("Revision capture has no pit crew");
        co_return;
    }
    {
        // This block's own scope lets the Monza part declare its own car after the next Begin.
        RaceCar& car = *Car();
        const PitLane& pit = session.track->Pit();
        Place(car, pit.BoxDistance(0) + 9.0f, 34.0f, 12.0f);
        Revision184Capture::ProduceContact(*crew, car);
        // The car is stopped only once the contact has been produced, so the rescue starts with it
        // at zero velocity.
        car.SetVelocity(engine::Vector3::Zero());
        // Stays at -1 in the report unless the delivery is seen.
        float delivered = -1.0f;
        bool exitShot = false;
        for (int counter = 0;;) {
            RescueStep(car, *crew, counter);
            MedicalLook();
            co_await engine::WaitForEndOfFrame{};
            if (counter == 120 && !WriteShot("medical-pickup.png")) co_return;
            if (!exitShot && crew->EscortedCount() > 0) {
                exitShot = true;
                if (!WriteShot("medical-exit.png")) co_return;
            }
            // At least one strike is required, because 0 == 0 would end the loop on its first
            // step. Leaving at counter 1500 reports 25 s.
            if (crew->StrikeCount() > 0 && crew->StrikeCount() == crew->EscortedCount()) {
                delivered = counter / 60.0f;
                break;
            }
            // The limit of 4200 steps is 70 s of rescue.
            if (++counter >= 4200) break;
        }

        // The carriers stand idle: how far any of their parts drifts over 180 frames.
        co_await engine::WaitForEndOfFrame{};
        if (!WriteShot("medical-rest-before.png")) co_return;
        // Index i means the same part in parts and rest. RescueStep is not called during these 180
        // frames, so movement measured here is not driven by it.
        const std::vector<engine::SceneObject*> parts = CarrierParts(Object());
        std::vector<engine::Vector3> rest;
        rest.reserve(parts.size());
        for (const engine::SceneObject* part : parts) rest.push_back(part->Position());
        float drift = 0.0f;
        for (int frame = 0; frame < 180; ++frame) {
            co_await engine::WaitForEndOfFrame{};
            // Measures from the rest position, not from the previous frame: a part that swings out
            // 0.02 and returns still leaves 0.02.
            for (size_t i = 0; i < parts.size(); ++i)
                drift = std::max(drift, (parts[i]->Position() - rest[i]).Magnitude());
        }
        if (!WriteShot("medical-rest-after.png")) co_return;
        engine::Log::Info("REV185_R2_RUNTIME_RESCUE strikes=" + std::to_string(crew->StrikeCount()) +
                          " delivered=" + std::to_string(crew->EscortedCount()) + " seconds=" + Plain(delivered) +
                          " idleDrift=" + Plain(drift));
        rescueLine = "Rescue seconds=" + Plain(delivered) + "; idle medical drift=" + Plain(drift);
    }

    // Two laps of monza by the AI at a lap-time target, counting grass and road-edge steps.
    if (!Begin("monza")) co_return;
    const Circuit& track = *session.track;
    RaceCar& car = *Car();
    Place(car, -0.01f, 0.0f, 0.0f);
    const float target = PaceSetUp(car, session.context->rules.ai);
    // Turns the sample index into a distance: index 120 with a step of 5 gives 600. A negative
    // index is raised to 0.
    const float corner = track.Step() * static_cast<float>(std::max(SharpestSample(track.Curvatures()), 0));
    const std::vector<RaceCar*> cars = session.CarList();
    PaceCount count;
    // Counting from 1 makes the first step end at 1/60 s. The cap keeps a car that does not finish
    // to just under 500 s.
    for (int number = 1; number <= 29999 && !car.Done(); ++number) {
        const bool cornerNow = PaceStep(car, cars, number, corner, count);
        game->RenderCar(car, 1.0f);
        if (cornerNow) {
            Look(car.position, track.Rotation(car.distance), engine::Vector3(-16.0f, 17.0f, -22.0f));
            co_await engine::WaitForEndOfFrame{};
            if (!WriteShot("ai-normal-corner.png")) co_return;
        } else if (number % 60 == 0) {
            // Yields once per 60 steps, so a simulated second passes for each frame shown.
            co_await engine::WaitForEndOfFrame{};
        }
    }
    const int grass = count.grass;
    const int edge = count.edge;
    const int sampled = count.sampled;
    const std::vector<double>& laps = car.progress.lapDurations;
    // Durations are indexed from 0, so entry 1 is the second lap; -1 reports that it was not
    // completed.
    const float secondLap = laps.size() > 1 ? static_cast<float>(laps[1]) : -1.0f;
    const std::string pace = "REV185_R2_RUNTIME_PACE target=" + Plain(target) + " secondLap=" + Plain(secondLap) +
                             " grassFrames=" + std::to_string(grass) + " edgeFrames=" + std::to_string(edge) +
                             " total=" + std::to_string(sampled) + " hits=" + std::to_string(car.wallHits);
    if (!WriteText("runtime.txt", rescueLine + "\nMonza target=" + Plain(target) + "; second lap=" + Plain(secondLap) +
                                      "; grass frames=" + std::to_string(grass) + "; edge frames=" +
                                      std::to_string(edge) + "; hits=" + std::to_string(car.wallHits)))
        co_return;
    // The pace line is the run's last word; the quit follows it.
    Pass(pace);
}

}  // namespace KagiroRacing
