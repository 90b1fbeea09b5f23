#include "app/racing_game.h"
#include "app/start_signal_audio.h"

#include <algorithm>
#include <cmath>
#include <map>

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
#include "engine/render/texture2d.h"
#include "online/online_client.h"
#include "presentation/body_damage_visuals.h"
#include "presentation/crash_sound.h"
#include "presentation/crash_visuals.h"
#include "presentation/engine_sound.h"
#include "presentation/filmic_camera.h"
#include "presentation/weather_visuals.h"
#include "presentation/wheel_visuals.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "track/track_catalog.h"
#include "review/motion_review_probe.h"
#include "services/account_client.h"
#include "services/ghost_cloud.h"
#include "services/personal_ghost.h"
#include "services/release_version_client.h"
#include "services/track_records_client.h"
#include "services/tuning_client.h"
#include "world/start_light_rig.h"

namespace KagiroRacing {

using engine::Log;

RacingGame::RacingGame() {
    simulationOrder.reserve(8);
}

RacingGame::~RacingGame() = default;

RaceCar* RacingGame::Player() const {
    return cars.empty() ? nullptr : cars.front().get();
}

int RacingGame::PlayerCount() const {
    return state == RaceState::Menu ? setup.players : racePlayers;
}

bool RacingGame::IsHuman(const RaceCar& car) const {
    if (online != nullptr && online->Active()) return true;
    return car.id < racePlayers;
}

bool RacingGame::verificationMode() const {
    return verifyRun || menuReview || MotionReviewProbe::Active() != nullptr;
}

CarPresenter* RacingGame::FindPresenter(const RaceCar& car) {
    for (size_t i = 0; i < cars.size() && i < presenters.size(); ++i)
        if (cars[i].get() == &car) return &presenters[i];
    return nullptr;
}

std::vector<RaceCar*> RacingGame::CarList() const {
    std::vector<RaceCar*> list;
    list.reserve(cars.size());
    for (const auto& car : cars) list.push_back(car.get());
    return list;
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

    // The command line.
    ReadOptions(engine::App::Arguments());

    // The circuit and the grid. The centre line is required: without it the game cannot run.
    if (!LoadTrack(setup.trackId)) {
        startFailed = true;
        Log::Error("KAGIRO_START_FAILED: the centre line of circuit \"" +
                   TrackCatalog::Get(setup.trackId).Id +
                   "\" is missing or malformed; reinstall or rebuild the game's assets");
        engine::App::Quit(1);
        return;
    }
    BuildGrid();

    // Player cameras and engine sounds.
    engine::Scene* scene = &Object().GetScene();
    for (int slot = 0; slot < 2; ++slot) {
        const std::string n = std::to_string(slot + 1);
        engine::SceneObject* cameraObject = scene->CreateObject("Player " + n + " camera");
        engine::Camera* camera = cameraObject->AddComponent<engine::Camera>();
        camera->SetNearClipPlane(0.1f);
        camera->SetFarClipPlane(2800.0f);
        camera->SetAllowHdr(!engine::App::IsMobile());
        camera->SetAllowMsaa(true);
        camera->SetDepth(static_cast<float>(slot));
        // The detailed look is on unless "-realism-baseline" is given.
        if (!engine::App::HasArgument("-realism-baseline")) cameraObject->AddComponent<FilmicCamera>();
        cameras[slot] = camera;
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

    // The interface font and the object's name.
    uiFont = engine::Font::ByName("UIChinese");
    Object().SetName("Kagiro Game");

    // The web and online clients.
    accounts = AddComponent<AccountClient>();
    accounts->game = this;
    online = AddComponent<OnlineClient>();
    online->game = this;
    tuning = AddComponent<TuningClient>();
    tuning->game = this;
    updates = AddComponent<ReleaseVersionClient>();
    updates->game = this;
    records = AddComponent<TrackRecordsClient>();
    records->game = this;

    // Crash sound and minimap.
    crashSound->Initialize();
    CreateMap();

    // Ghost, cloud, weather visuals, crew.
    ghost = AddComponent<PersonalGhost>();
    ghost->game = this;
    AddComponent<GhostCloud>()->game = this;
    WeatherVisuals::Attach(*this, Object());
    pitCrew = AddComponent<PitCrew>();
    pitCrew->game = this;

    // Harness components: only the verification run is built so far (inside this component); the
    // other switches already set their sound and focus.
    if (engine::App::HasArgument("-verify-online")) muted = true;
    for (const char* harness : {"-verify-account", "-review-weather", "-review-motion"}) {
        if (!engine::App::HasArgument(harness)) continue;
        muted = true;
        engine::App::SetRunInBackground(true);
    }

    // A verification run starts its race at once, once its evidence folder exists.
    if (verifyRun && !CreateEvidenceFolder()) return;
    if (demo) BeginRace();

    // The first camera pose.
    CameraUpdate(true);
    Log::Info("KAGIRO_READY players=" + std::to_string(PlayerCount()) +
              " laps=" + std::to_string(setup.laps) + " / base speed 330 km/h before tyre index");
}

void RacingGame::ReadOptions(const std::vector<std::string>& arguments) {
    std::map<std::string, std::string> options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "-verify-run") {
            muted = demo = verifyRun = true;
            engine::App::SetRunInBackground(true);
        } else if (a == "-demo") {
            demo = true;
        } else if (a == "-review-ui") {
            menuReview = muted = true;
            engine::App::SetRunInBackground(true);
        }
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
    auto integer = [&](const std::string& key) -> std::optional<int> {
        const std::string* v = value(key);
        if (v == nullptr) return std::nullopt;
        return engine::Format::ParseInt(*v);
    };

    if (auto n = integer("players")) {
        setup.players = *n;
        if (*n == 2) setup.mode = RaceMode::LocalDuel;
    }
    if (const std::string* mode = value("mode")) {
        setup.mode = *mode == "trial"  ? RaceMode::TimeTrial
                     : *mode == "duel" ? RaceMode::LocalDuel
                                       : RaceMode::Competitive;
    }
    if (const std::string* id = value("track")) setup.trackId = TrackCatalog::Get(*id).Id;
    if (const std::string* cup = value("cup"); cup != nullptr && *cup == "1") {
        setup.mode = RaceMode::Competitive;
        setup.championship = true;
    }
    if (auto laps = integer("laps")) setup.laps = *laps;
    for (int p = 0; p < 2; ++p) {
        if (auto team = integer("team" + std::to_string(p + 1))) setup.teams[p] = *team;
    }
    for (int p = 0; p < 2; ++p) {
        if (auto view = integer("view" + std::to_string(p + 1))) viewModes[p] = std::clamp(*view, 0, 2);
    }

    if (const std::string* seed = value("race-seed")) {
        if (auto n = engine::Format::ParseInt(*seed)) raceSeed = static_cast<uint64_t>(static_cast<int64_t>(*n));
    }
    if (const std::string* c = value("capture")) capturePath = *c;
    if (const std::string* e = value("evidence")) evidence = *e;
    auto isOne = [&](const std::string& key) {
        const std::string* v = value(key);
        return v != nullptr && *v == "1";
    };
    if (verifyRun) {
        pitCheck = isOne("pit");
        damageCheck = isOne("damage");
        if (isOne("sound")) muted = false;
    } else {
        pitCheck = damageCheck = false;
    }
    if (pitCheck) {
        pitFullLap = isOne("pitlap");
        if (const std::string* d = value("pitdamage")) {
            probeDamage = *d == "light"    ? DamageGrade::Light
                          : *d == "medium" ? DamageGrade::Medium
                                           : DamageGrade::None;
        }
    } else {
        pitFullLap = false;
    }
    if (verifyRun) {
        // These checks need the pit crew, the crash sounds and the pit route drive, not built yet.
        if (pitCheck)
            Log::Warning("VERIFY_CHECK_NOT_AVAILABLE pit: the pit route drive is not built; the AI drives");
        if (damageCheck)
            Log::Warning(
                "VERIFY_CHECK_NOT_AVAILABLE damage: the crash sound self-check is not built; the check "
                "fails");
        if (isOne("sound")) Log::Warning("VERIFY_CHECK_NOT_AVAILABLE sound: no game sound is built yet");
    }
    setup.Normalize();
}

bool RacingGame::LoadTrack(const std::string& id) {
    const TrackDefinition& definition = TrackCatalog::Get(id);
    if (track && track->Definition().Id == definition.Id) return true;
    std::unique_ptr<Circuit> circuit = Circuit::Load(definition.Id);
    if (!circuit) return false;
    // The cars point at the old circuit: they go with it (a new grid follows every load).
    ReleaseCars();
    if (scenery != nullptr) {
        scenery->SetActive(false);
        Object().GetScene().Destroy(scenery);
        scenery = nullptr;
    }
    context.reset();
    track = std::move(circuit);
    context = std::make_unique<RaceContext>(*track);
    scenery = Object().GetScene().CreateObject(definition.DisplayName + " · circuit scenery");
    startLights = scenery->GetComponentInChildren<StartLightRig>(true);
    if (minimap) CreateMap();
    return true;
}

void RacingGame::ReleaseCars() {
    for (CarPresenter& presenter : presenters) {
        presenter.Dispose();
        if (presenter.model != nullptr) {
            Object().GetScene().Destroy(presenter.model);
            presenter.model = nullptr;
        }
    }
    simulationOrder.clear();
    presenters.clear();
    cars.clear();
}

std::string TimeText(float seconds) {
    if (seconds < 0.0f || !std::isfinite(seconds)) return "--:--.---";
    // Milliseconds rounded half away from zero, from the float's exact value.
    const long long totalMs = std::llround(static_cast<double>(seconds) * 1000.0);
    const long long minutes = totalMs / 60000;
    const long long secs = (totalMs / 1000) % 60;
    const long long ms = totalMs % 1000;
    return engine::Format::Pad(minutes, 2) + ":" + engine::Format::Pad(secs, 2) + "." +
           engine::Format::Pad(ms, 3);
}

}  // namespace KagiroRacing
