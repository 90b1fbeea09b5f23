#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/vector2.h"
#include "presentation/car_presenter.h"
#include "presentation/stable_camera_rig.h"
#include "race/championship.h"
#include "race/damage_grade.h"
#include "race/ers_controller.h"
#include "race/race_mode.h"
#include "race/race_notices.h"
#include "race/race_setup.h"
#include "race/race_state.h"
#include "race/start_signal.h"
#include "race/tyre_kind.h"
#include "race/weather_system.h"

namespace engine {
class Camera;
class Font;
class SceneObject;
class Texture2D;
struct Vector3;
}  // namespace engine

namespace KagiroRacing {

class AccountClient;
class Circuit;
class CrashSound;
class GhostCloud;
class OnlineClient;
class PersonalGhost;
class PitCrew;
class PitGuidance;
class RaceCar;
class RaceContext;
class ReleaseVersionClient;
class StartLightRig;
class TrackRecordsClient;
class TuningClient;

// The race session: one component on the game's object. Owns the set-up, the championship, the loaded
// circuit, the cars, weather, ERS, notices, cameras and rigs; runs the race state machine and the
// fixed-step race loop.
class RacingGame : public engine::Component, public StartSignalGame {
public:
    static constexpr float StepSeconds = 1.0f / 60.0f;

    RacingGame();
    ~RacingGame() override;

    // Fields in the session's order.
    Championship championship;
    engine::SceneObject* scenery = nullptr;
    OnlineClient* online = nullptr;
    std::string OnlineRaceId;
    RaceMode previousMode = RaceMode::TimeTrial;
    PersonalGhost* ghost = nullptr;
    ReleaseVersionClient* updates = nullptr;
    TuningClient* tuning = nullptr;
    AccountClient* accounts = nullptr;
    std::array<RaceNotices, 2> notices;
    double preciseTime = 0.0;
    PitGuidance* pitGuidance = nullptr;
    StartSignal* startSignal = nullptr;
    StartLightRig* startLights = nullptr;
    std::unique_ptr<Circuit> track;
    // What the race on the loaded circuit shares: its collision world and weather.
    std::unique_ptr<RaceContext> context;
    RaceSetup setup;
    std::vector<std::unique_ptr<RaceCar>> cars;
    // What is drawn and heard of each car, parallel to cars.
    std::vector<CarPresenter> presenters;
    RaceState state = RaceState::Menu;
    int racePlayers = 1;
    int raceLaps = 5;
    float raceTime = 0.0f;
    float countdown = 5.0f;
    float finishWait = 0.0f;
    bool help = true;
    bool muted = false;
    PitCrew* pitCrew = nullptr;
    TrackRecordsClient* records = nullptr;
    CrashSound* crashSound = nullptr;
    engine::Camera* raceCamera = nullptr;
    std::array<engine::Camera*, 2> cameras{};
    engine::Font* uiFont = nullptr;
    std::unique_ptr<engine::Texture2D> minimap;
    std::array<int, 2> viewModes{1, 1};
    std::array<std::string, 2> lapNotices;
    std::array<ERSController, 2> ers;
    bool menuReview = false;
    std::array<StableCameraRig, 2> rigs;
    RaceState beforePause = RaceState::Menu;
    float accumulator = 0.0f;
    float captureTimer = 0.0f;
    float verifyEnd = 0.0f;
    float verifyFpsSum = 0.0f;
    int verifyFrames = 0;
    std::string capturePath;
    std::string evidence;
    bool demo = false;
    bool verifyRun = false;
    bool verifySaved = false;
    bool damageCheck = false;
    bool damageInjected = false;
    bool pitCheck = false;
    bool pitFullLap = false;
    DamageGrade probeDamage = DamageGrade::None;
    std::array<int, 8> beforeLaps{};
    std::vector<RaceCar*> simulationOrder;
    engine::Vector2 mapMin;
    engine::Vector2 mapMax;
    // A verification check failed: the run ends with a non-zero exit code.
    bool verifyFailed = false;
    // Start-up could not load its circuit.
    bool startFailed = false;
    // "-race-seed N": every race draws from this seed instead of a fresh one (reproducible runs).
    std::optional<uint64_t> raceSeed;

    // Properties.
    RaceCar* Player() const;
    int PlayerCount() const;
    bool IsHuman(const RaceCar& car) const;
    bool verificationMode() const;
    int cameraMode() const { return viewModes[0]; }
    std::vector<RaceCar*> CarList() const;
    // The presenter of a car; null for a car that is not the session's.
    CarPresenter* FindPresenter(const RaceCar& car);
    CarPresenter& PresenterOf(const RaceCar& car) { return *FindPresenter(car); }

    // Start-up and options.
    void Start() override;
    void ReadOptions(const std::vector<std::string>& arguments);
    // Makes the circuit current. False (with a logged error) when its centre line cannot be loaded.
    bool LoadTrack(const std::string& id);

    // The frame.
    void Update() override;
    void LateUpdate() override;
    void HandleKeys();
    // Steps 5 and 6 of the per-frame update: the countdown and the fixed-step race clock.
    void AdvanceClock(float dt);
    int BurstLength() const;
    void Simulate(float dt);
    // The lap notices of the human cars whose completed laps grew in this step.
    void LapNotices();

    // Race commands.
    void Pause();
    void Restart();
    void ReturnToMenu();
    void RecoverPlayer(int player);

    // Menu commands.
    void SelectTrack(const std::string& id);
    void SetChampionship(bool on);
    void SetMode(RaceMode mode);
    void ChooseTeam(int player, int team);
    void ChooseTyre(int player, TyreKind kind);
    void ChooseLaps(int laps);
    void RefreshGrid();

    // Race start and end.
    void BeginRace();
    void BeginPreparedRace();
    void AdvanceChampionship();
    void BuildGrid();
    static int OnlineERSSeed(const std::string& raceId, const std::string& key);

    // Pit and ERS commands.
    bool ConfirmPitService(int player, TyreKind kind, bool changeTyres, bool repair);
    bool ConfirmTyre(int player, TyreKind kind);
    bool RepairCar(int player);
    void OpenPit(int player);
    void CancelPit(int player);
    bool ActivateERS(int player);
    bool ERSEnabled() const;

    // Classification.
    void FillRanked(std::vector<RaceCar*>& list) const;
    std::vector<RaceCar*> Ranked() const;
    static int CompareRaceRank(const RaceCar& a, const RaceCar& b);
    static int CompareNetworkRank(const RaceCar& a, const RaceCar& b);
    static float BestLap(const RaceCar& car);
    // The race's finish-wait limit, seconds.
    float FinishLimit() const;

    // Minimap and camera.
    void CreateMap();
    engine::Vector2 Map(const engine::Vector3& world) const;
    void CameraUpdate(bool snap);
    void SetView(int mode, int player);
    int ViewMode(int player) const { return player > 0 ? viewModes[1] : viewModes[0]; }

    // Verification run.
    void VerificationFrame(float unscaledDt);
    // Race time after which a verification run fails, seconds.
    float VerificationTimeLimit() const;
    // Creates the evidence folder before the race. False (run failed, quitting with 1) when it cannot.
    bool CreateEvidenceFolder();
    void WriteEvidence();
    void InjectDamage();

    // What the start signal reads.
    RaceState State() const override { return state; }
    float Countdown() const override { return countdown; }
    bool Muted() const override { return muted; }
    bool OnlineLoading() const override { return false; }
    StartLightRig* StartLights() const override { return startLights; }

private:
    void ReleaseCars();
    void MakeCar(int number, int team);
    void FinishRules(float dt);
    std::string PlayerSaveStatus() const;
    void Screenshot();
    void ToggleFullScreen();
    bool fullScreen = false;
};

// The shared time text: "mm:ss.fff", a negative time "--:--.---".
std::string TimeText(float seconds);

}  // namespace KagiroRacing
