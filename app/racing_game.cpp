/*
 * Joins the race session to what is drawn, heard and sent online: the session runs the race and
 * calls back here, and each callback passes the news to presenters, scenery, ghost or accounts.
 * Start builds things in a fixed order: options, circuit and grid, cameras and sounds, interface
 * and clients, then test harnesses, and at last a race if a demo was asked for. Each car's drawn
 * state sits in the presenters map under the car's address, from CarMade until ReleasingCar.
 * Components are held as raw pointers that are null until Start makes them, so callbacks and
 * getters test for null and give a neutral answer.
 */
#include "app/racing_game.h"
#include "app/racing_game_review.h"
#include "app/start_signal_audio.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "ai/ai_config.h"
#include "crew/pit_crew.h"
#include "engine/audio/audio_listener.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/io/format.h"
#include "engine/render/camera.h"
#include "engine/render/font.h"
#include "engine/render/graphics.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/quality.h"
#include "engine/render/texture2d.h"
#include "app/online_script.h"
#include "online/online_client.h"
#include "online/online_metrics.h"
#include "presentation/body_damage_visuals.h"
#include "presentation/crash_sound.h"
#include "presentation/crash_visuals.h"
#include "presentation/engine_sound.h"
#include "presentation/filmic_camera.h"
#include "presentation/formula_model.h"
#include "presentation/weather_road_surface.h"
#include "presentation/wheel_visuals.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_setup.h"
#include "review/account_runtime_probe.h"
#include "review/corner_review_probe.h"
#include "review/feedback_runtime_probe.h"
#include "review/harness_watchdog.h"
#include "review/motion_review_probe.h"
#include "review/online_runtime_probe.h"
#include "review/start_signal_runtime_probe.h"
#include "review/weather_review_probe.h"
#include "services/account_client.h"
#include "services/ghost_cloud.h"
#include "services/personal_ghost.h"
#include "services/record_owner.h"
#include "services/release_version_client.h"
#include "services/single_race_scores.h"
#include "services/track_records_client.h"
#include "services/tuning_client.h"
#include "track/circuit.h"
#include "track/track_catalog.h"
#include "scenery/pit_guidance.h"
#include "scenery/realism_look.h"
#include "scenery/start_light_rig.h"
#include "ui/mobile_drive.h"
#include "ui/race_hud.h"
#include "scenery/track_world.h"

namespace KagiroRacing {

using engine::Log;

// The session gets its listener and the harness here, before Start asks it to load a circuit or
// build a grid, so the callbacks of both have somewhere to go.
RacingGame::RacingGame() {
    session.Attach(this, &harness);
}

// Defaulted here, after the includes, because a unique_ptr can only be destroyed where the type it
// holds is complete.
RacingGame::~RacingGame() = default;

// RaceRequested reads this to start the race at once, without waiting for account or tuning work,
// so a flag added here also skips those two steps.
bool RacingGame::verificationMode() const {
    return harness.verifyRun || menuReview || captureHarness || MotionReviewProbe::Active() != nullptr ||
           CornerReviewProbe::Active() != nullptr;
}

// The pointer leads into the car's entry in presenters. It is null for a car without a presenter
// and must not be kept past ReleasingCar, which erases the entry.
const EngineTelemetry* RacingGame::Engine(const RaceCar& car) const {
    auto it = presenters.find(&car);
    return it == presenters.end() ? nullptr : &it->second.engineState;
}

// Without a race context the weather counts as dry: this and HeavyRain answer false and Wetness
// answers 0.
bool RacingGame::Raining() const {
    return session.context && session.context->weather.Raining;
}

bool RacingGame::HeavyRain() const {
    return session.context && session.context->weather.Heavy;
}

// A slot outside the array gives null, and so does a valid slot that holds no camera yet, so
// callers must test the result.
engine::Camera* RacingGame::PlayerCamera(int slot) const {
    return slot >= 0 && slot < static_cast<int>(cameras.size()) ? cameras[slot] : nullptr;
}

// On false the distance is left as the caller set it; it is written only when the slot names a car
// of the grid.
bool RacingGame::CarDistance(int slot, float& distance) const {
    if (slot < 0 || slot >= static_cast<int>(session.cars.size())) return false;
    distance = session.cars[slot]->distance;
    return true;
}

float RacingGame::Wetness() const {
    return session.context ? session.context->weather.Wetness : 0.0f;
}

void RacingGame::Start() {
    // Frame pacing.
    engine::Time::SetTargetFrameRate(60);
    engine::Time::SetFixedDeltaTime(StepSeconds);
    engine::Time::SetVSyncCount(1);

    // The start lamps and cues.
    startSignal = Object().AddComponent<StartSignal>();
    startSignal->game = this;
    startSignal->SetAudio(MakeStartSignalAudio(Object()));

    // The command line; the detailed look is on unless "-realism-baseline" is given.
    ReadOptions(engine::App::Arguments());
    // Done before the cameras are made, because the loop below reads RealismLook::Enabled to
    // decide whether each one gets a FilmicCamera.
    RealismLook::SetArgs(engine::App::Arguments());

    // The circuit and the grid. The centre line is required: without it the game cannot run.
    if (!session.LoadTrack(session.setup.trackId)) {
        // Leaving here means no cameras, interface or clients are made and their pointers stay
        // null. The flag records the failure for the rest of the game, and the process ends with
        // code 1.
        startFailed = true;
        Log::Error("KAGIRO_START_FAILED: the centre line of circuit \"" +
                   TrackCatalog::Get(session.setup.trackId).Id +
                   "\" is missing or malformed; reinstall or rebuild the game's assets");
        engine::App::Quit(1);
        return;
    }
    // The cameras, interface and clients do not exist yet at this point, so a callback that the
    // grid sets off must do without them.
    session.BuildGrid();

    // Player cameras and engine sounds.
    engine::Scene* scene = &Object().GetScene();
    // Both cameras and both engine sounds are made whatever the number of players, so a later
    // change from one player to two needs no new objects.
    for (int slot = 0; slot < 2; ++slot) {
        const std::string n = std::to_string(slot + 1);
        engine::SceneObject* cameraObject = scene->CreateObject("Player " + n + " camera");
        engine::Camera* camera = cameraObject->AddComponent<engine::Camera>();
        camera->SetNearClipPlane(0.1f);
        camera->SetFarClipPlane(2800.0f);
        camera->SetAllowHdr(!engine::App::IsMobile());
        camera->SetAllowMsaa(true);
        // Depth follows the slot, 0 and 1, which gives the two cameras a fixed drawing order.
        camera->SetDepth(static_cast<float>(slot));
        if (RealismLook::Enabled) cameraObject->AddComponent<FilmicCamera>();
        cameras[slot] = camera;
        // Only the first camera carries the audio listener, so in a two-player race the sound is
        // heard from player 1's place.
        if (slot == 0) {
            raceCamera = camera;
            cameraObject->SetTag("MainCamera");
            cameraObject->AddComponent<engine::AudioListener>();
        }
        engine::SceneObject* engineObject = scene->CreateObject("Player " + n + " engine", &Object());
        EngineSound* sound = engineObject->AddComponent<EngineSound>();
        sound->playerIndex = slot;
        sound->game = this;
    }

    // Collision and fire audio.
    engine::SceneObject* crashObject = scene->CreateObject("Collision and fire audio", &Object());
    crashSound = crashObject->AddComponent<CrashSound>();
    crashSound->game = this;
    harness.crashSound = crashSound;

    // The interface font and the object's name.
    uiFont = engine::Font::ByName("UIChinese");
    Object().SetName("Kagiro Game");

    // The interface, then the web and online clients.
    hud = AddComponent<RaceHUD>();
    hud->game = this;
    accounts = AddComponent<AccountClient>();
    accounts->game = this;
    online = AddComponent<OnlineClient>();
    online->game = this;
    // The online client is given a function to apply a room's tuning document, and both this and
    // its game pointer are set before the session receives the client on the next line.
    online->ApplyTuning = &TyreTuning::ApplyRoomDocument;
    session.AttachOnline(online);
    tuning = AddComponent<TuningClient>();
    tuning->game = this;
    updates = AddComponent<ReleaseVersionClient>();
    updates->game = this;
    records = AddComponent<TrackRecordsClient>();
    records->game = this;

    // Crash sound and minimap.
    crashSound->Initialize();
    // The first map has to be made here: CircuitLoaded redraws the map only when one already
    // exists, and none did when the circuit was loaded above.
    CreateMap();

    // Ghost, cloud, weather visuals, crew.
    ghost = AddComponent<PersonalGhost>();
    ghost->game = this;
    ghostCloud = AddComponent<GhostCloud>();
    ghostCloud->game = this;
    WeatherVisuals::Attach(*this, Object());
    pitCrew = AddComponent<PitCrew>();
    pitCrew->game = this;
#ifdef ONLINE_PROFILE
    // Profiling builds only: the time the crew takes to draw is added to the online metrics under
    // the Crew area.
    pitCrew->DrawTimed = [](double milliseconds) { OnlineMetrics::Add(OnlineMetrics::Area::Crew, milliseconds); };
#endif

    if (engine::App::HasArgument("-online-script")) {
        muted = true;
        AddComponent<OnlineScript>()->game = this;
    }
    // Called after the online client is made, because the online probe copies that pointer when it
    // is attached.
    AttachHarnesses();

    AttachCaptureHarnesses();

    // A verification run starts its race at once, once its evidence folder exists.
    if (harness.verifyRun && !harness.CreateEvidenceFolder()) return;
    // Flags accepted by harness.ReadFlag switch the demo on as well, so those runs start their
    // race here just as "-demo" does. If the evidence folder could not be made, Start has already
    // returned, without a race or the ready line.
    if (session.Demo()) session.BeginRace();

    // The first camera pose and the ready line.
    CameraUpdate(true);
    Log::Info("KAGIRO_READY players=" + std::to_string(session.PlayerCount()) +
              " laps=" + std::to_string(session.setup.laps) + " / base speed 330 km/h before tyre index");
}

// Each probe is added on its own switch, independently of the others, so one run can carry
// several. The watchdog comes first and takes its time limit from the same command line.
void RacingGame::AttachHarnesses() {
    const auto& arguments = engine::App::Arguments();
    if (HarnessWatchdog::HarnessRequested(arguments)) {
        HarnessWatchdog* watchdog = AddComponent<HarnessWatchdog>();
        watchdog->limit = HarnessWatchdog::Limit(arguments);
    }
    if (OnlineRuntimeProbe::Requested()) {
        OnlineRuntimeProbe* probe = AddComponent<OnlineRuntimeProbe>();
        probe->game = this;
        probe->online = online;
        muted = true;
    }
    if (StartSignalRuntimeProbe::Requested()) AddComponent<StartSignalRuntimeProbe>()->game = this;
    if (FeedbackRuntimeProbe::Requested()) AddComponent<FeedbackRuntimeProbe>()->game = this;
    if (AccountRuntimeProbe::Requested()) {
        AddComponent<AccountRuntimeProbe>()->game = this;
        muted = true;
        // Keeps the probe running when the window loses the focus; otherwise an unattended run
        // could stall half way.
        engine::App::SetRunInBackground(true);
    }
    AttachReviews(*this);
    if (WeatherReviewProbe::Requested()) {
        AddComponent<WeatherReviewProbe>()->game = this;
        muted = true;
        engine::App::SetRunInBackground(true);
    }
    if (MotionReviewProbe::Requested()) {
        MotionReviewProbe* probe = AddComponent<MotionReviewProbe>();
        probe->game = this;
        muted = true;
        engine::App::SetRunInBackground(true);
    }
    // No scene of ours places the corner review beside the game: its switch adds it.
    if (CornerReviewProbe::Requested()) {
        CornerReviewProbe* probe = AddComponent<CornerReviewProbe>();
        probe->game = this;
    }
}

engine::Component* RacingGame::TuningComponent() { return tuning; }

WeatherVisuals* RacingGame::AttachWeatherVisuals() { return WeatherVisuals::Attach(*this, Object()); }

// The message is cleared after Guest has run, so that neither an older message nor one set by that
// call stays on the screen.
void RacingGame::PlayAsGuest() {
    if (accounts == nullptr) return;
    accounts->Guest();
    accounts->Message.clear();
}

// With no account component there is nothing to wait for, so the answer is true and callers are
// not held up.
bool RacingGame::AccountReady() const { return accounts == nullptr || accounts->Ready; }

void RacingGame::ResetBodyDamage(RaceCar& car) {
    if (CarPresenter* presenter = FindPresenter(car); presenter != nullptr && presenter->bodyDamage)
        presenter->bodyDamage->Reset();
}

// Sync takes over the car's present state before Render draws it, so a car that was moved is shown
// at its new place at once and DrawnPose reports that place too.
void RacingGame::SnapCar(RaceCar& car) {
    if (CarPresenter* presenter = FindPresenter(car)) {
        presenter->Sync(car);
        presenter->Render(car, 1.0f);
    }
}

// Gives the pose the model was last drawn at, which can differ from the simulated one between
// steps. A car without a presenter falls back to its simulated pose.
void RacingGame::DrawnPose(const RaceCar& car, engine::Vector3& position, engine::Quaternion& rotation) {
    if (const CarPresenter* presenter = FindPresenter(car)) {
        position = presenter->renderPosition;
        rotation = presenter->renderRotation;
        return;
    }
    position = car.position;
    rotation = car.BodyRotation();
}

// Works in two passes: the loop handles plain flags and collects "-name value" pairs, then the
// pairs are applied to a copy of the setup in a fixed order. Where options conflict, that order
// decides and not their order on the command line.
void RacingGame::ReadOptions(const std::vector<std::string>& arguments) {
    std::map<std::string, std::string> options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (harness.ReadFlag(a)) {
            muted = true;
            session.SetDemo(true);
            engine::App::SetRunInBackground(true);
        } else if (a == "-demo") {
            session.SetDemo(true);
        } else if (a == "-log-drive") {
            logDrive = true;
        } else if (a == "-review-ui") {
            menuReview = muted = true;
            engine::App::SetRunInBackground(true);
        }
        // A word that begins with '-' is not taken as a value. "-demo -laps 3" therefore stores
        // nothing for "demo" and "3" under "laps"; the word "3" is then passed over because it has
        // no dash. A switch given twice keeps its last value, and a negative number cannot be
        // given.
        if (a.size() > 1 && a[0] == '-' && i + 1 < arguments.size()) {
            const std::string& next = arguments[i + 1];
            if (!next.empty() && next[0] == '-') continue;
            options[a.substr(1)] = next;
        }
    }
    auto value = [&](const std::string& key) -> const std::string* {
        auto it = options.find(key);
        return it == options.end() ? nullptr : &it->second;
    };
    // A missing option and one that is not a number both come back empty, so the callers below
    // keep the value they already had.
    auto integer = [&](const std::string& key) -> std::optional<int> {
        const std::string* v = value(key);
        if (v == nullptr) return std::nullopt;
        return engine::Format::ParseInt(*v);
    };

    // Changes go into a copy, and the session sees them only once they are complete and
    // normalized.
    RaceSetup setup = session.setup;
    // Two players imply a duel, but "-mode" is applied afterwards and wins: "-players 2 -mode
    // trial" ends as a time trial with players still set to 2 until Normalize.
    if (auto n = integer("players")) {
        setup.players = *n;
        if (*n == 2) setup.mode = RaceMode::LocalDuel;
    }
    if (const std::string* mode = value("mode")) {
        // Any word other than "trial" or "duel" selects the competitive mode, including a misspelt
        // one.
        setup.mode = *mode == "trial"  ? RaceMode::TimeTrial
                     : *mode == "duel" ? RaceMode::LocalDuel
                                       : RaceMode::Competitive;
    }
    // The id of the catalogue entry is stored and not the typed text, so the setup holds an id the
    // catalogue itself uses.
    if (const std::string* id = value("track")) setup.trackId = TrackCatalog::Get(*id).Id;
    if (const std::string* cup = value("cup"); cup != nullptr && *cup == "1") {
        // Applied after "-mode", so "-mode trial -cup 1" still gives a competitive championship.
        setup.mode = RaceMode::Competitive;
        setup.championship = true;
    }
    if (auto laps = integer("laps")) setup.laps = *laps;
    for (int p = 0; p < 2; ++p) {
        // The options count from 1 and the arrays from 0: "-team2 4" sets teams[1] to 4.
        if (auto team = integer("team" + std::to_string(p + 1))) setup.teams[p] = *team;
    }
    for (int p = 0; p < 2; ++p) {
        // View modes are not part of the setup and Normalize does not reach them, so they are
        // limited here: "-view1 5" gives 2.
        if (auto view = integer("view" + std::to_string(p + 1))) viewModes[p] = std::clamp(*view, 0, 2);
    }

    // "-race-seed N": every race draws from this seed instead of a fresh one (reproducible runs).
    if (const std::string* seed = value("race-seed")) {
        // A seed that is not a number is ignored, and the races then draw fresh seeds as usual.
        if (auto n = engine::Format::ParseInt(*seed))
            session.SetRaceSeed(static_cast<uint64_t>(static_cast<int64_t>(*n)));
    }
    harness.ReadOptions(options, muted);
    // Laps, players and teams were copied above without a range check, so this must stay between
    // the last option and UseSetup.
    setup.Normalize();
    session.UseSetup(setup);
}

// What the session tells the scene and the services.

void RacingGame::CircuitLoaded(const TrackDefinition& definition) {
    // Counted up before anything is built, so the number changes even if the scenery then fails.
    circuitGeneration++;
    // The old guidance goes with the old scenery.
    pitGuidance.reset();
    // Release works on the scenery object and so has to come before Destroy. The pointer is
    // cleared at once, so nothing below can reach the old object.
    if (scenery != nullptr) {
        TrackWorld::Release(*scenery);
        scenery->SetActive(false);
        Object().GetScene().Destroy(scenery);
        scenery = nullptr;
    }
    // The new object is made even when there is no track or context, because the lookups below use
    // scenery without a test.
    scenery = Object().GetScene().CreateObject(definition.DisplayName + " · circuit scenery");
    if (session.track && session.context) {
        std::vector<std::string> teams(RaceSetup::Teams.begin(), RaceSetup::Teams.end());
        try {
            if (engine::Graphics::IsSoftwareRenderer())
                engine::Quality::SetFrameBudget(SoftwareFrameBudgetMs, SoftwareLowestScale);
            TrackWorld(*session.track, session.context->world, *scenery, std::move(teams)).Build();
            ConfigureWetRoad();
        } catch (const std::exception& e) {
            // A broken scenery asset leaves the circuit bare rather than the game dead.
            engine::Log::Error(std::string("Circuit scenery not built: ") + e.what());
            // What was built before the exception is given back and removed, while the empty
            // scenery object itself stays. The loop runs over a copy of the child list, since
            // destroying a child may change the list being walked.
            TrackWorld::Release(*scenery);
            for (engine::SceneObject* child : std::vector<engine::SceneObject*>(scenery->Children()))
                Object().GetScene().Destroy(child);
        }
    }
    // Looked up again for each circuit, because the former rig belonged to the scenery that was
    // just destroyed.
    startLights = scenery->GetComponentInChildren<StartLightRig>(true);
    if (session.track) pitGuidance = std::make_unique<PitGuidance>(*session.track, *scenery);
    if (minimap) CreateMap();
}

void RacingGame::ConfigureWetRoad() {
    WeatherRoadSurface::AddToScenery(*scenery, session.track.get());
}

CarPresenter* RacingGame::FindPresenter(const RaceCar& car) {
    auto it = presenters.find(&car);
    return it == presenters.end() ? nullptr : &it->second;
}

// The presenter is a reference into the map, so erasing comes last. The entry must go before the
// car does: the key is an address, and a later car placed at the same address would otherwise
// inherit the old presenter.
void RacingGame::ReleasingCar(RaceCar& car) {
    auto it = presenters.find(&car);
    if (it == presenters.end()) return;
    CarPresenter& presenter = it->second;
    presenter.Dispose();
    if (presenter.model != nullptr) Object().GetScene().Destroy(presenter.model);
    presenters.erase(it);
}

void RacingGame::CarMade(RaceCar& car) {
    // The model is drawn only: the simulation never reads it.
    CarPresenter& presenter = presenters[&car];
    // The model wears its team's own name (the number on the nose), whatever name the car races under.
    const bool setupTeam = car.teamId >= 0 && car.teamId < RaceSetup::TeamCount;
    // A teamId outside the list, such as -1, falls back to the name the car races under, so the
    // table is not read out of bounds.
    presenter.model =
        FormulaModel::Create(setupTeam ? RaceSetup::Teams[car.teamId] : car.team, car.color, car.accent, Object());
    // Online every car is a human's, and only the own one (car 0) is driven from here.
    const bool own = session.setup.mode == RaceMode::Online ? car.id == 0 : session.IsHuman(car);
    if (own) FormulaModel::SetCockpitLayer(*presenter.model, car.id);
    // The detail component keeps plain pointers to the car and to its map entry, so the model must
    // not outlive either; ReleasingCar removes model and entry together. It gets the address of
    // the camera array, so cameras put there later are seen as well.
    if (auto* detail = presenter.model->GetComponent<RealismCarDetail>()) {
        detail->car = &car;
        detail->presenter = &presenter;
        detail->cameras = &cameras;
    }
    // The visuals work on the model's parts and so need it to exist. Reset and Render follow, so
    // that the car has a valid drawn pose before the first step.
    presenter.wheelVisuals = std::make_unique<WheelVisuals>(presenter.model);
    presenter.bodyDamage = std::make_unique<BodyDamageVisuals>(presenter.model);
    presenter.Reset(car);
    presenter.Render(car, 1.0f);
}

void RacingGame::CarReset(RaceCar& car) {
    if (CarPresenter* presenter = FindPresenter(car)) presenter->Reset(car);
}

void RacingGame::CarHalted(RaceCar& car) {
    if (CarPresenter* presenter = FindPresenter(car)) presenter->Sync(car);
}

void RacingGame::CarRecovered(RaceCar& car) {
    if (CarPresenter* presenter = FindPresenter(car)) presenter->Recover(car);
}

// Counterpart of CarStepped: this one only captures the steering, and CarStepped then updates the
// presenter with the length of the step.
void RacingGame::CarStepping(RaceCar& car) {
    if (CarPresenter* presenter = FindPresenter(car)) presenter->CaptureSteering(car);
}

void RacingGame::CarStepped(RaceCar& car, float dt) {
    if (CarPresenter* presenter = FindPresenter(car)) presenter->Update(car, dt);
}

// The rigs are reset so that the cameras do not carry over state from the cars of the former grid.
// Without guidance the work ends there; otherwise the cars are listed in grid order, and at most
// two of them count as humans.
void RacingGame::GridBuilt() {
    gridGeneration++;
    for (StableCameraRig& rig : rigs) rig.Reset();
    if (pitGuidance == nullptr) return;
    std::vector<GuidedCar> guided;
    for (const auto& car : session.cars) guided.push_back({car->teamId, car->team});
    // The grid is built before the race takes its player count: the set-up's players are its humans.
    pitGuidance->Rebuild(guided, std::min(session.setup.players, 2));
}

// Same result as the overload above, but it searches the map itself because FindPresenter is not
// const. A change to one must be made in both.
void RacingGame::DrawnPose(const RaceCar& car, engine::Vector3& position, engine::Quaternion& rotation) const {
    auto it = presenters.find(&car);
    if (it == presenters.end()) {
        position = car.position;
        rotation = car.BodyRotation();
        return;
    }
    position = it->second.renderPosition;
    rotation = it->second.renderRotation;
}

// Cameras that are missing or switched off are left out, so the list can be empty and its indices
// are not player slots.
std::vector<engine::Vector3> RacingGame::CameraPositions() const {
    std::vector<engine::Vector3> positions;
    for (const engine::Camera* camera : cameras)
        if (camera != nullptr && camera->IsActiveAndEnabled()) positions.push_back(camera->Object().Position());
    return positions;
}

float RacingGame::FrameClock() const {
    return engine::Time::TimeSeconds();
}

// A number without a rig is ignored, so the caller need not check whether the player has a camera.
void RacingGame::CarPlaced(int player) {
    if (player >= 0 && player < static_cast<int>(rigs.size())) rigs[player].Reset();
}

void RacingGame::RaceRequested(RaceSession& race) {
    // Without accounts, or in a verification run, nothing has to be prepared and the race begins
    // within this call.
    if (accounts == nullptr || verificationMode()) {
        race.BeginPreparedRace();
        return;
    }
    // A request made while another page is open is dropped without a message.
    if (accounts->Page != PortalPage::Settings) return;
    // The steps are chained: tuning first if present, then the account's preparation, and then the
    // race. The callbacks may run after this method has returned, so they go through this object's
    // session and not through the race parameter.
    auto prepare = [this] { accounts->PrepareRace([this] { session.BeginPreparedRace(); }); };
    if (tuning != nullptr)
        tuning->BeforeRace(prepare);
    else
        prepare();
}

void RacingGame::RacePreparing(const std::string& trackId) {
    if (tuning != nullptr) tuning->ApplyFor(trackId);
}

// Empty for a guest and for a user without a team. User is read only after LoggedIn has confirmed
// it; UserTeam below does not look at has_team.
std::string RacingGame::PlayerTeamName() {
    if (accounts == nullptr || !accounts->LoggedIn() || !accounts->User->has_team) return {};
    return accounts->User->team;
}

float RacingGame::PersonalAverage(const std::string& trackId) {
    const std::string owner = RecordOwner(accounts);
    const auto rows = SingleRaceScores::Load(owner, trackId, 5);
    // The stored seconds are the total of a five-lap race, so a first row of 450 s gives an
    // average lap of 90 s. With no row the result is 0, which stands for no average.
    return rows.empty() ? 0.0f : static_cast<float>(rows.front().seconds / 5.0);
}

void RacingGame::RaceBegun() {
    // The status text is set only for an online race; OnlineEnded clears it again.
    if (accounts != nullptr && session.setup.mode == RaceMode::Online)
        accounts->SaveStatus = "联机比赛 · 本场结果同步给房间成员";
    if (ghost != nullptr) ghost->Begin();
    if (startSignal != nullptr) startSignal->ResetSequence();
    CameraUpdate(true);
}

void RacingGame::OnlineEnded() {
    if (accounts != nullptr) accounts->SaveStatus.clear();
}

void RacingGame::LapCompleted(const RaceCar& car) {
    if (accounts != nullptr) accounts->Lap(car);
}

void RacingGame::PlayerFinished(int rank) {
    if (accounts != nullptr) accounts->Finished(rank);
}

void RacingGame::RaceAbandoned() {
    if (accounts != nullptr) accounts->Abandon();
}

void RacingGame::Stepped(double preciseTime) {
    if (ghost != nullptr) ghost->Sample(preciseTime);
}

engine::Texture* RacingGame::Minimap() const { return minimap.get(); }

bool RacingGame::ERSReady(int player) const { return ERSPresentation::Ready(&session, player); }

// Before a race context exists the default rules are used, so the menu can ask for a target lap
// too.
float RacingGame::TargetLap(const std::string& trackId, int band, float personalAverage) const {
    const RaceRules& rules = session.context ? session.context->rules : RaceRules::Defaults();
    return AIConfig::TargetLap(rules.ai, trackId, band, personalAverage);
}

void RacingGame::ApplyTuning(const std::string& trackId) {
    if (tuning != nullptr) tuning->ApplyFor(trackId);
}

bool RacingGame::LoggedIn() const { return accounts != nullptr && accounts->LoggedIn(); }

bool RacingGame::AccountBusy() const { return accounts != nullptr && accounts->Busy; }

std::string RacingGame::UserId() const { return LoggedIn() ? accounts->User->id : std::string(); }

std::string RacingGame::UserTeam() const { return LoggedIn() ? accounts->User->team : std::string(); }

// The interface's profile id is emptied first, so an id left from an earlier view is not carried
// into the page.
void RacingGame::OpenProfile() {
    if (accounts == nullptr) return;
    if (hud != nullptr) hud->profileId.clear();
    accounts->OpenProfile();
}

void RacingGame::Logout() {
    if (accounts != nullptr) accounts->Logout();
}

void RacingGame::OpenEntry() {
    if (accounts != nullptr) accounts->Page = PortalPage::Entry;
}

std::string RacingGame::ChampionshipTrack() const {
    return session.championship.Active ? session.championship.CurrentTrack() : std::string();
}

// An active online session blocks the refresh even while the state is still Menu.
void RacingGame::RefreshGrid() {
    // Only the menu grid: a race's cars are never rebuilt under it.
    if (session.state == RaceState::Menu && !session.OnlineActive()) session.RefreshGrid();
}

// Goes through a copy and UseSetup, as ReadOptions does, so that the session is told of the
// change; slot 0 is the first player.
void RacingGame::ChooseOwnTeam(int team) {
    RaceSetup setup = session.setup;
    setup.ChooseTeam(0, team);
    session.UseSetup(setup);
}

void RacingGame::LoadTouchLayout(const std::string& owner, const std::string& layout) {
    MobileDrive::LoadLayout(owner, layout);
}

std::string RacingGame::AccountMessage() const { return accounts != nullptr ? accounts->Message : std::string(); }

std::string RacingGame::SaveStatus() const { return accounts != nullptr ? accounts->SaveStatus : std::string(); }

// Without accounts the answer is the settings page, the same page RaceRequested needs before it
// starts a race.
PortalPage RacingGame::Page() const { return accounts != nullptr ? accounts->Page : PortalPage::Settings; }

void RacingGame::OpenControls() {
    if (accounts != nullptr) accounts->Page = PortalPage::Controls;
}

void RacingGame::SaveControls(const std::string& text) {
    if (accounts != nullptr) accounts->SaveControls(text);
}

void RacingGame::OpenSettings() {
    if (accounts != nullptr) accounts->Page = PortalPage::Settings;
}

std::string RacingGame::CloudStatus() const { return ghostCloud != nullptr ? ghostCloud->Status : std::string(); }

// The totals keep the order in which the scores are loaded; they are whole five-lap times and not
// averages.
std::vector<double> RacingGame::FiveLapTotals(const std::string& owner, const std::string& trackId) const {
    std::vector<double> totals;
    for (const auto& row : SingleRaceScores::Load(owner, trackId, 5)) totals.push_back(row.seconds);
    return totals;
}

std::string RacingGame::NewVersion() const {
    return updates != nullptr && updates->HasUpdate ? updates->LatestVersion : std::string();
}

std::string RacingGame::RecordLabel(const std::string& trackId) const {
    return records != nullptr ? records->Label(trackId) : std::string();
}

std::string RacingGame::ScoreLabel(const std::string& owner, const std::string& trackId) const {
    return SingleRaceScores::Label(owner, trackId);
}

std::string RacingGame::GhostLabel() const {
    if (ghost == nullptr) return {};
    // The results show the signed gap; the race HUD the whole ghost line.
    return session.state == RaceState::Finished ? ghost->GapLabel() : ghost->Label();
}

// The value 0 also means that there is no ghost component, so it must not be read as a lap time.
double RacingGame::HistoricBest() const { return ghost != nullptr ? ghost->HistoricBest : 0.0; }

// Changes only the drawn wheels: the car serves to find its presenter, and nothing is done if it
// has none or has no wheel visuals.
void RacingGame::WheelPitPose(RaceCar& car, bool changing, float progress, int lostWheels) {
    CarPresenter* presenter = FindPresenter(car);
    if (presenter != nullptr && presenter->wheelVisuals) presenter->wheelVisuals->PitPose(changing, progress, lostWheels);
}

}  // namespace KagiroRacing
