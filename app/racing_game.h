#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_field.h"
#include "crew/crew_session.h"
#include "engine/core/component.h"
#include "engine/math/vector2.h"
#include "online/online_session.h"
#include "presentation/car_presenter.h"
#include "presentation/sound_session.h"
#include "presentation/stable_camera_rig.h"
#include "presentation/weather_visuals.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "race/start_signal.h"
#include "review/harness_game.h"
#include "review/capture_game.h"
#include "review/race_harness.h"
#include "services/service_session.h"
#include "scenery/start_light_rig.h"
#include "ui/hud_game.h"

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
class ReleaseVersionClient;
class TrackRecordsClient;
class TuningClient;
class RaceHUD;
class RacingGame;

// The field as the game drives it: the AI side, the keyboard and touch inputs, the pit crew.
class GameDrivers : public AIField {
public:
    explicit GameDrivers(RacingGame& game) : game(game) {}
    InputSource HumanSource(const RaceCar& car) const override;
    CarInput Drive(InputSource source, RaceCar& car, float dt) override;
    void PrepareTraffic(const std::vector<RaceCar*>& cars) override;
    void SimulateContacts(float dt) override;

private:
    RacingGame& game;
};

// The engine glue of the race session: one component on the game's object. Owns the session and its
// harnesses; builds the start-up components, reads the keys, runs the frame and the cameras, rigs,
// minimap and circuit scenery.
class RacingGame : public engine::Component,
                   public StartSignalGame,
                   public SessionListener,
                   public SoundSession,
                   public WeatherView,
                   public ServiceSession,
                   public CrewSession,
                   public OnlineSession,
                   public HUDGame,
                   public HarnessGame,
                   public CaptureGame {
public:
    static constexpr float StepSeconds = RaceSession::StepSeconds;
    // On a software GL renderer the scene is drawn smaller, down to the lowest scale, while frames take
    // longer than the budget (30 a second).
    static constexpr float SoftwareFrameBudgetMs = 1000.0f / 30.0f;
    static constexpr float SoftwareLowestScale = 0.5f;

    RacingGame();
    ~RacingGame() override;

    GameDrivers drivers{*this};
    RaceSession session{drivers};
    RaceHarness harness{session};

    engine::SceneObject* scenery = nullptr;
    OnlineClient* online = nullptr;
    PersonalGhost* ghost = nullptr;
    GhostCloud* ghostCloud = nullptr;
    ReleaseVersionClient* updates = nullptr;
    TuningClient* tuning = nullptr;
    AccountClient* accounts = nullptr;
    // The players' pit-box guidance of the loaded circuit, under its scenery.
    std::unique_ptr<PitGuidance> pitGuidance;
    StartSignal* startSignal = nullptr;
    StartLightRig* startLights = nullptr;
    bool help = true;
    bool muted = false;
    PitCrew* pitCrew = nullptr;
    TrackRecordsClient* records = nullptr;
    RaceHUD* hud = nullptr;
    CrashSound* crashSound = nullptr;
    engine::Camera* raceCamera = nullptr;
    std::array<engine::Camera*, 2> cameras{};
    engine::Font* uiFont = nullptr;
    std::unique_ptr<engine::Texture2D> minimap;
    std::array<int, 2> viewModes{1, 1};
    bool menuReview = false;
    std::array<StableCameraRig, 2> rigs;
    engine::Vector2 mapMin;
    engine::Vector2 mapMax;
    // Start-up could not load its circuit.
    bool startFailed = false;
    // The race state, portal page and the own car's lap gate last logged by LogScreen.
    int loggedState = -1;
    int loggedPage = -2;
    int loggedGate = -1;
    // "-log-drive": LogScreen also logs "PLAYER_DRIVE ..." each racing frame, for drives scripted from outside.
    bool logDrive = false;
    // What is drawn and heard of each of the session's cars.
    std::map<const RaceCar*, CarPresenter> presenters;

    // The presenter of a car; null for a car that is not the session's.
    CarPresenter* FindPresenter(const RaceCar& car);

    bool verificationMode() const;
    int cameraMode() const { return viewModes[0]; }

    // Start-up and options.
    void Start() override;
    void ReadOptions(const std::vector<std::string>& arguments);

    // The frame: keys, the session's clock, the harness; the late pass draws the cars and the cameras.
    void Update() override;
    void LateUpdate() override;
    void HandleKeys();
    // Logs "SCREEN state=... page=..." whenever the race state or the portal page changes, and
    // "PLAYER_GATE lap=... gate=..." whenever the own car reaches its next lap gate; with logDrive, each
    // racing frame "PLAYER_DRIVE speed=KMH limit=KMH aim=DEG" (the own car's speed, the corner-limited speed
    // ahead, and the angle from its heading to a point ahead on the centre line, positive to the right).
    void LogScreen();

    // Minimap and camera.
    void CreateMap();
    engine::Vector2 Map(const engine::Vector3& world) const override;
    void CameraUpdate(bool snap);
    void SetView(int mode, int player) override;
    int ViewMode(int player) const override { return player > 0 ? viewModes[1] : viewModes[0]; }

    // What the start signal, the sounds and the services read.
    RaceState State() const override { return session.state; }
    float Countdown() const override { return session.countdown; }
    bool Muted() const override { return muted; }
    void SetMuted(bool value) override { muted = value; }
    void SetPaused(bool paused) override {
        if (paused != (session.state == RaceState::Paused)) session.Pause();
    }
    int PlayerCount() const override { return session.PlayerCount(); }
    int RacePlayers() const override { return session.RacePlayers(); }
    float RaceTime() const override { return session.raceTime; }
    bool IsHuman(const RaceCar& car) const override { return session.IsHuman(car); }
    bool VerificationMode() const override { return verificationMode(); }
    const EngineTelemetry* Engine(const RaceCar& car) const override;
    bool OnlineLoading() const override;
    // One gantry for the signal and the harnesses.
    StartLightRig* StartLights() const override { return startLights; }
    bool Paused() const override { return session.state == RaceState::Paused; }
    bool Raining() const override;
    bool HeavyRain() const override;
    float Wetness() const override;
    // The loaded circuit, for the sounds, the weather, the services and the pit crew alike.
    const Circuit* LoadedCircuit() const override { return session.track.get(); }
    engine::Camera* PlayerCamera(int slot) const override;
    bool CarDistance(int slot, float& distance) const override;
    std::string TrackId() const override { return session.setup.trackId; }
    const RaceSetup& Setup() const override { return session.setup; }
    void ChooseOwnTeam(int team) override;
    void UseSetup(const RaceSetup& next) override { session.UseSetup(next); }
    std::string ChampionshipTrack() const override;
    void RefreshGrid() override;
    void LoadTouchLayout(const std::string& owner, const std::string& layout) override;
    RaceCar* Player() const override { return session.Player(); }
    std::vector<RaceCar*> CarList() const override { return session.CarList(); }
    int RaceLaps() const override { return session.RaceLaps(); }
    bool OnlineActive() const override { return session.OnlineActive(); }
    RaceRules* Rules() const override { return session.context ? &session.context->rules : nullptr; }
    // What the online client reads and drives.
    CarPresenter* Presenter(const RaceCar& car) override { return FindPresenter(car); }
    CarInput ReadInput() override;
    OnlineAccount* Account() override { return accounts != nullptr ? &onlineAccount : nullptr; }
    OnlineCrew* Crew() override { return pitCrew != nullptr ? &onlineCrew : nullptr; }
    // The interface's online text fields, as the online client clears them.
    void ClearOnlineFields() override;
    void ClearRoomField() override;
    void ClearDirectField(const std::string& peer) override;
    bool StartFailed() const { return startFailed; }

    // A scripted capture harness runs: the session is in verification mode.
    bool captureHarness = false;
    // Adds the capture harnesses whose switches are on the command line.
    void AttachCaptureHarnesses();

    // What the capture harnesses drive.
    void SetGameRunning(bool running) override { SetEnabled(running); }
    void SetHudVisible(bool visible) override;
    void SetSetupPage(int page) override;
    void SetPlayerView(int mode, int player) override { SetView(mode, player); }
    int PlayerView() const override { return cameraMode(); }
    engine::Camera* CaptureCamera() const override { return raceCamera; }
    PitCrew* CaptureCrew() const override { return pitCrew; }
    AccountClient* CaptureAccounts() const override { return accounts; }
    void SetCaptureMuted(bool value) override;
    void SyncCar(RaceCar& car) override;
    void RenderCar(RaceCar& car, float fraction) override;

    // What the pit crew reads.
    uint64_t CircuitGeneration() const override { return circuitGeneration; }
    uint64_t GridGeneration() const override { return gridGeneration; }
    void DrawnPose(const RaceCar& car, engine::Vector3& position, engine::Quaternion& rotation) const override;
    std::vector<engine::Vector3> CameraPositions() const override;
    float FrameClock() const override;
    const CrewOnlineView* CrewOnline() const override { return online != nullptr ? &crewOnline : nullptr; }
    void WheelPitPose(RaceCar& car, bool changing, float progress, int lostWheels) override;

    // The race session, for the interface, the online client and the harnesses alike.
    RaceSession& Session() override { return session; }
    engine::Font* InterfaceFont() const override { return uiFont; }
    StartSignal* Signal() const override { return startSignal; }
    engine::Texture* Minimap() const override;
    bool Help() const override { return help; }
    bool ERSReady(int player) const override;
    float TargetLap(const std::string& trackId, int band, float personalAverage) const override;
    void ApplyTuning(const std::string& trackId) override;
    bool LoggedIn() const override;
    bool AccountBusy() const override;
    std::string AccountMessage() const override;
    std::string SaveStatus() const override;
    bool HasAccount() const override { return accounts != nullptr; }
    std::string UserId() const override;
    std::string UserTeam() const override;
    void OpenProfile() override;
    void Logout() override;
    void OpenEntry() override;
    std::string CloudStatus() const override;
    PortalPage Page() const override;
    void OpenControls() override;
    void SaveControls(const std::string& text) override;
    void OpenSettings() override;
    std::vector<double> FiveLapTotals(const std::string& owner, const std::string& trackId) const override;
    std::string NewVersion() const override;
    std::string RecordLabel(const std::string& trackId) const override;
    std::string ScoreLabel(const std::string& owner, const std::string& trackId) const override;
    bool HasGhost() const override { return ghost != nullptr; }
    std::string GhostLabel() const override;
    double HistoricBest() const override;

    // What the harnesses drive.
    engine::Component* GameComponent() override { return this; }
    engine::Component* TuningComponent() override;
    engine::Camera* RaceCamera() const override { return raceCamera; }
    void PlayAsGuest() override;
    bool AccountReady() const override;
    CrashSound* Crash() const override { return crashSound; }
    AccountClient* Accounts() const override { return accounts; }
    WeatherVisuals* AttachWeatherVisuals() override;
    void ResetBodyDamage(RaceCar& car) override;
    void SnapCar(RaceCar& car) override;
    void DrawnPose(const RaceCar& car, engine::Vector3& position, engine::Quaternion& rotation) override;

    // What the session tells the scene and the services.
    void CircuitLoaded(const TrackDefinition& definition) override;
    void ReleasingCar(RaceCar& car) override;
    void CarMade(RaceCar& car) override;
    void CarReset(RaceCar& car) override;
    void CarHalted(RaceCar& car) override;
    void CarRecovered(RaceCar& car) override;
    void CarStepping(RaceCar& car) override;
    void CarStepped(RaceCar& car, float dt) override;
    void GridBuilt() override;
    void SnapCameras() override { CameraUpdate(true); }
    void CarPlaced(int player) override;
    void RaceRequested(RaceSession& race) override;
    void RacePreparing(const std::string& trackId) override;
    std::string PlayerTeamName() override;
    float PersonalAverage(const std::string& trackId) override;
    void RaceBegun() override;
    void LapCompleted(const RaceCar& car) override;
    void PlayerFinished(int rank) override;
    void RaceAbandoned() override;
    void OnlineEnded() override;
    void Stepped(double preciseTime) override;

private:
    // Adds the harness components the command line asks for.
    void AttachHarnesses();
    // The wet look of the loaded circuit's road.
    void ConfigureWetRoad();
    // The logged-in account as the online client reads it.
    class GameOnlineAccount : public OnlineAccount {
    public:
        explicit GameOnlineAccount(RacingGame& game) : game(game) {}
        bool LoggedIn() const override;
        std::string UserId() const override;
        std::string SessionToken() const override;
        std::string ApiUrl() const override;
        void ShowOnlinePage() override;

    private:
        RacingGame& game;
    };
    GameOnlineAccount onlineAccount{*this};

    // The pit crew as the online client mirrors it, and the online race as the crew reads it.
    class GameOnlineCrew : public OnlineCrew {
    public:
        explicit GameOnlineCrew(RacingGame& game) : game(game) {}
        bool NetworkActive() const override;
        std::vector<OnlineCrewState> CaptureOnline() override;
        int StrikeCount() const override;
        void ReceiveOnline(const std::vector<OnlineCrewState>& states, double time, int strikes) override;
        void RestoreOnlineAuthority() override;
        void PrepareTraffic(const std::vector<RaceCar*>& cars) override;
        void SimulateContacts(float dt) override;

    private:
        RacingGame& game;
    };
    class GameCrewOnline : public CrewOnlineView {
    public:
        explicit GameCrewOnline(const RacingGame& game) : game(game) {}
        bool Active() const override;
        bool IsHost() const override;
        double CrewRenderTime() const override;

    private:
        const RacingGame& game;
    };
    GameOnlineCrew onlineCrew{*this};
    GameCrewOnline crewOnline{*this};

    void Screenshot();
    void ToggleFullScreen();
    bool fullScreen = false;
    // Raised at every circuit load and grid rebuild (the crew rebuilds on a change).
    uint64_t circuitGeneration = 0;
    uint64_t gridGeneration = 0;
};

}  // namespace KagiroRacing
