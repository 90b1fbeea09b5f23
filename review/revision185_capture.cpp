/*
 * Builds frozen race scenes on several circuits and photographs them while stepping cars and crew
 * by hand. Begin starts a race, switches the game off and vouches for a player car and a loaded
 * circuit, so the script uses both without further tests. The script goes from overhead corner
 * pictures and optional pictures with parts of the ground hidden to an AI car meeting a box, and
 * last to a stretcher rescue. Each Begin replaces the race, so car and track references are taken
 * afresh after it. The measured values go to the log and a text file, and are not judged.
 */
#include "review/revision185_capture.h"

#include <algorithm>

#include "crew/pit_crew.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/math/color.h"
#include "engine/render/material.h"
#include "engine/render/material_property_block.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/primitive.h"
#include "engine/platform/screen.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "review/capture_game.h"
#include "track/circuit.h"
#include "track/pit_access.h"

namespace KagiroRacing {

namespace {

constexpr float Tick = 1.0f / 60.0f;

// The imported ground records are the ones named "Terrain ...".
bool TerrainObject(const engine::SceneObject& object) { return object.Name().rfind("Terrain", 0) == 0; }

// Recognised by the shared material's name, not the object's; an object without a mesh renderer or
// material is not picked.
bool GrassRibbon(const engine::SceneObject& object) {
    const auto* renderer = object.GetComponent<engine::MeshRenderer>();
    const engine::Material* material = renderer != nullptr ? renderer->SharedMaterial() : nullptr;
    return material != nullptr && material->Name() == "Cut grass";
}

}  // namespace

int Revision185Scenes::SharpestSample(const std::vector<float>& curvatures) {
    int best = -1;
    // The strict comparison keeps the earliest of equal values: 0.01, 0.03, 0.03 gives index 1. An
    // empty list never enters the loop and leaves -1.
    for (int i = 0; i < static_cast<int>(curvatures.size()); ++i)
        if (best < 0 || curvatures[i] > curvatures[best]) best = i;
    return best;
}

bool Revision185Scenes::Begin(const std::string& trackId) {
    RaceSession& session = game->Session();
    game->SetGameRunning(true);
    session.ReturnToMenu();
    session.SelectTrack(trackId);
    RaceSetup setup = session.setup;
    setup.mode = RaceMode::TimeTrial;
    setup.teams[0] = 0;
    session.UseSetup(setup);
    session.BeginRace();
    session.StartRacing();
    if (session.context) session.context->weather.Reset();
    game->SetGameRunning(false);
    game->SetPlayerView(0, 0);
    game->SetHudVisible(false);
    // The circuit's id is compared as well, so a race that came up on another circuit is refused
    // and not photographed under the wrong name.
    if (Car() == nullptr || !session.track || session.track->Definition().Id != trackId) {
        Fail("Revision capture could not start a race on " + trackId);
        return false;
    }
    return true;
}

RaceCar* Revision185Scenes::Car() const { return game->Session().Player(); }

void Revision185Scenes::RescueStep(RaceCar& car, PitCrew& crew, int counter) {
    const float time = counter / 60.0f;
    // The car moves before the crew is stepped, so the crew meets the car where this step has put
    // it and where it has been drawn.
    StepCar(car, CarInput::Of(car), Tick, time, -1.0, CarLaps::AtOnce);
    game->RenderCar(car, 1.0f);
    game->Session().SetRaceTime(time);
    crew.SimulateContacts(Tick);
}

void Revision185Scenes::Look(engine::Vector3 target, engine::Quaternion r, engine::Vector3 offset) {
    // Only the camera offset is turned with the track; the 1 m lift of the aim point stays along
    // the world's up axis. The argument types select the harness's own Look here, not this one
    // again.
    Look(target + r * offset, target + engine::Vector3(0.0f, 1.0f, 0.0f), 55.0f);
}

void Revision185Capture::Start() {
    if (!engine::App::HasArgument(Switch)) return;
    StartRoutine(Script());
}

int Revision185Capture::ShowMeshes(bool show, bool (*picked)(const engine::SceneObject&)) {
    int changed = 0;
    for (const auto& object : Object().GetScene().Objects()) {
        auto* renderer = object->GetComponent<engine::MeshRenderer>();
        if (renderer == nullptr || !picked(*object)) continue;
        // Only what this capture hid is drawn again.
        if (show ? renderer->Enabled() || !hidden.contains(renderer) : !renderer->Enabled()) continue;
        renderer->SetEnabled(show);
        if (show)
            hidden.erase(renderer);
        else
            hidden.insert(renderer);
        ++changed;
    }
    return changed;
}

engine::Routine Revision185Capture::Script() {
    if (!OpenFolder(Switch)) co_return;
    engine::App::SetRunInBackground(true);
    game->SetCaptureMuted(true);
    co_await engine::NextFrame{};
    engine::Screen::SetResolution(1600, 900, false);
    co_await engine::WaitForSecondsRealtime{0.4};
    RaceSession& session = game->Session();

    // The sharpest corner of each imported-scenery circuit from above.
    for (const char* id : {"monza", "spa", "interlagos"}) {
        if (!Begin(id)) co_return;
        const Circuit& track = *session.track;
        RaceCar& car = *Car();
        const int sample = SharpestSample(track.Curvatures());
        // Sample index times sample spacing gives the distance along the track: index 120 at a
        // spacing of 2 m would be 240 m. A result of -1, for a circuit without samples, becomes
        // the start of the lap.
        Place(car, track.Step() * static_cast<float>(std::max(sample, 0)), 0.0f, 0.0f);
        // Has to follow Place, because the camera is built from the car's new position and
        // distance.
        Look(car.position, track.Rotation(car.distance), engine::Vector3(-24.0f, 60.0f, -30.0f));
        co_await engine::WaitForEndOfFrame{};
        if (!WriteShot(std::string(id) + "-corner.png")) co_return;
    }
    // Works on the last circuit of the loop, with its camera unchanged, so these pictures compare
    // directly with the interlagos corner. The terrain is shown again before the grass is hidden,
    // which keeps the two effects apart.
    if (engine::App::HasArgument(DebugGround)) {
        const int terrain = ShowMeshes(false, TerrainObject);
        co_await engine::WaitForEndOfFrame{};
        if (!WriteShot("debug-without-imported-ground.png")) co_return;
        ShowMeshes(true, TerrainObject);
        const int grass = ShowMeshes(false, GrassRibbon);
        co_await engine::WaitForEndOfFrame{};
        if (!WriteShot("debug-without-grass-ribbons.png")) co_return;
        ShowMeshes(true, GrassRibbon);
        engine::Log::Info("REV185_DEBUG_GROUND terrain=" + std::to_string(terrain) + " grass=" + std::to_string(grass));
    }

    // An AI car meets a solid box on the racing line at monza.
    if (!Begin("monza")) co_return;
    {
        const Circuit& track = *session.track;
        RaceCar& car = *Car();
        // The box's middle is 72 m ahead. At a steady 32 m/s that takes 2.25 s, or 135 steps, so
        // the picture at step 130 falls close to the meeting.
        Place(car, 80.0f, 0.0f, 32.0f);
        car.aiPhysics = true;
        car.aiTier = AITier::Professional;
        car.aiPace = 0.82f;
        engine::SceneObject* cube = engine::Primitive::CreateCube(Object().GetScene(), "Review solid track obstruction");
        // Raised by half the box's height of 2 m, so that it stands on the track and is not sunk
        // into it.
        const engine::Vector3 at = track.Point(152.0f, 0.0f) + engine::Vector3(0.0f, 1.0f, 0.0f);
        const engine::Quaternion turn = track.Rotation(152.0f);
        const engine::Vector3 size(3.0f, 2.0f, 3.0f);
        cube->SetPositionAndRotation(at, turn);
        cube->SetLocalScale(size);
        if (auto* renderer = cube->GetComponent<engine::MeshRenderer>()) {
            engine::MaterialPropertyBlock paint;
            paint.SetColor("_Color", engine::Color(0.9f, 0.25f, 0.02f, 1.0f));
            renderer->SetPropertyBlock(paint);
        }
        // The box stays in the circuit's solids until the circuit is built again.
        session.context->world.solids.AddBox(at, size, turn, "obstacle");
        const std::vector<RaceCar*> cars = session.CarList();
        // Nine simulated seconds. A frame is awaited at every third step and at the two picture
        // steps, so the run needs about a third of the frames while the physics still advances by
        // 1/60 s.
        for (int step = 0; step < 540; ++step) {
            StepCar(car, car.AI(cars, Tick), Tick, step / 60.0f, -1.0, CarLaps::AtOnce);
            game->RenderCar(car, 1.0f);
            Look(track.Point(143.0f, 0.0f), track.Rotation(143.0f), engine::Vector3(-19.0f, 27.0f, -30.0f));
            if (step == 130 || step == 260) {
                co_await engine::WaitForEndOfFrame{};
                if (!WriteShot(step == 130 ? "ai-avoiding-obstacle.png" : "ai-passed-obstacle.png")) co_return;
            } else if (step % 3 == 0) {
                co_await engine::WaitForEndOfFrame{};
            }
        }
        Object().GetScene().Destroy(cube);
        engine::Log::Info("REV185_RUNTIME_AI hits=" + std::to_string(car.wallHits) + " s=" + Plain(car.distance));
    }

    // The stretcher through the pit-wall gate into the medical room at kagiro.
    if (!Begin("kagiro")) co_return;
    const Circuit& track = *session.track;
    const PitLane& pit = track.Pit();
    RaceCar& car = *Car();
    PitCrew* crew = game->CaptureCrew();
    if (crew == nullptr) {
        Fail("Revision capture has no pit crew");
        co_return;
    }
    // Same contact set-up as ProduceContact in the revision 184 capture, but without its contact
    // step, so that a picture can be taken before the crew member is struck.
    Place(car, pit.BoxDistance(0), pit.BoxLateral(), 12.0f);
    crew->EnsureReady();
    crew->PlaceForReview(0, car.position + car.Forward() * 2.9f);
    car.previousPosition = car.position - car.Forward() * 0.3f;
    const float gateDistance = PitAccess::Gate(track, 0);
    const engine::Vector3 gatePoint = track.Point(gateDistance, pit.Barrier());
    const engine::Quaternion gateTurn = track.Rotation(gateDistance);
    const engine::Vector3 gateOffset(-15.0f, 10.0f, -21.0f);
    Look(gatePoint, gateTurn, gateOffset);
    co_await engine::WaitForEndOfFrame{};
    if (!WriteShot("marshal-before-contact.png")) co_return;

    // The contact step held back above; it has to come before the loop, whose counter then starts
    // at 0 just after the contact.
    crew->SimulateContacts(Tick);
    bool carrying = false;
    bool gate = false;
    float delivered = -1.0f;
    for (int counter = 0;;) {
        RescueStep(car, *crew, counter);
        const TrackProjection member = track.Project(crew->MemberPosition(0), -1, 60);
        Look(gatePoint, gateTurn, gateOffset);
        co_await engine::WaitForEndOfFrame{};
        if (counter == 90 && !WriteShot("marshal-walking-and-flag.png")) co_return;
        if (!carrying && crew->StretcherCount() > 0) {
            carrying = true;
            if (!WriteShot("stretcher-approaching-exit.png")) co_return;
        }
        // Member 0 counts as through the gate from 0.7 m short of the barrier line, and only once
        // a stretcher is out, so walking near the wall beforehand does not trigger it. With the
        // barrier at 12 m, a lateral of 11.4 m counts and 11.2 m does not.
        if (carrying && !gate && member.lateral > pit.Barrier() - 0.7f) {
            gate = true;
            if (!WriteShot("stretcher-through-gate.png")) co_return;
        }
        if (crew->EscortedCount() > 0) {
            delivered = counter / 60.0f;
            if (!WriteShot("stretcher-inside-clinic.png")) co_return;
            break;
        }
        // Gives up after 4200 steps, 70 s of simulated time; delivered then stays at -1 and is
        // reported that way.
        if (++counter >= 4200) break;
    }
    if (!WriteText("runtime.txt", "AI hits checked in log\nRescue carrying=" + TrueFalse(carrying) +
                                      " gate=" + TrueFalse(gate) + " deliveredSeconds=" + Plain(delivered)))
        co_return;
    Pass("REV185_RUNTIME_RESCUE carrying=" + TrueFalse(carrying) + " gate=" + TrueFalse(gate) +
         " delivered=" + Plain(delivered));
}

}  // namespace KagiroRacing
