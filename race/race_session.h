#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "race/car_input.h"
#include "race/championship.h"
#include "race/ers_controller.h"
#include "race/race_mode.h"
#include "race/race_notices.h"
#include "race/race_rules.h"
#include "race/race_setup.h"
#include "race/race_state.h"
#include "race/race_step.h"
#include "race/tyre_kind.h"

namespace engine {
class Random;
}

namespace KagiroRacing {

class Circuit;
class RaceCar;
class RaceContext;
class RaceSession;
struct TrackDefinition;

// The online race as the session sees it. Without one every race is offline.
class OnlineRace {
public:
    virtual ~OnlineRace() = default;
    virtual bool Active() const = 0;
    virtual bool Loaded() const = 0;
    virtual bool Completed() const = 0;
    virtual bool Spectating() const = 0;
    virtual bool SupportsERS() const = 0;
    virtual bool OverlayShown() const = 0;
    // This player hosts the room.
    virtual bool Host() const { return false; }
    virtual void ToggleOverlay() = 0;
    virtual void Leave() = 0;
    virtual void Command(const std::string& type, const std::string& id, const std::string& text) = 0;
    virtual void Action(const std::string& action, TyreKind kind, bool changeTyres, bool repair) = 0;
    virtual bool RequestERS() = 0;
    // Gives up the own car of the running race.
    virtual void Retire() {}
    // The room still waits for every player to load the circuit.
    virtual bool RoomLoading() const { return false; }
    // Someone has won the running race.
    virtual bool HasChampion() const { return false; }
};

// One racer of an online race as the room lists it.
struct OnlineRacer {
    std::string id;
    std::string team;
    int skin = 0;  // team index 0..7
    TyreKind tyre = TyreKind::Medium;
    int grid = 0;  // 0..7
    int slot = 0;
};

// What an online race view is built from.
struct OnlineGrid {
    std::string trackId;
    std::string raceId;
    int laps = 1;
    bool ersSupported = true;
    // This peer hosts the room (it runs the race's authority).
    bool authority = false;
    std::vector<OnlineRacer> racers;
    // The race's rule tables: the built-in ones, or the room's tuning document applied over them.
    RaceRules rules;
};

// Who drives the field: the AI pilots and pace, the human inputs and the pit-lane traffic.
class SessionDrivers {
public:
    virtual ~SessionDrivers() = default;
    // A new car gets its AI pilot.
    virtual void AttachPilot(RaceCar& car) = 0;
    // At the race start: the AI pace of every car.
    virtual void AssignPace(const std::vector<RaceCar*>& cars, int humans, engine::Random& random,
                            float personalAverage) = 0;
    // Once per race step before the inputs.
    virtual void UpdatePace(const std::vector<RaceCar*>& cars, float dt) = 0;
    // Where a human car's inputs come from: the keys (and touch) or a replay.
    virtual InputSource HumanSource(const RaceCar& car) const {
        (void)car;
        return InputSource::Keys;
    }
    // A human car's inputs for one step from its source; by default its controls stay as they are.
    virtual CarInput Drive(InputSource source, RaceCar& car, float dt);
    // The pit crew: its traffic before the inputs, its contacts after the car-to-car contacts.
    virtual void PrepareTraffic(const std::vector<RaceCar*>& cars) { (void)cars; }
    virtual void SimulateContacts(float dt) { (void)dt; }
};

// What the session tells the scene and the services around it. Every call is optional.
class SessionListener {
public:
    virtual ~SessionListener() = default;
    // A new circuit is current (its cars are gone): its scenery and map follow.
    virtual void CircuitLoaded(const TrackDefinition& definition) { (void)definition; }
    // A car is about to go: its drawing state goes first.
    virtual void ReleasingCar(RaceCar& car) { (void)car; }
    // A new car joined the grid.
    virtual void CarMade(RaceCar& car) { (void)car; }
    // A car was put back on the grid.
    virtual void CarReset(RaceCar& car) { (void)car; }
    // A car was brought to rest or moved where it is drawn from now on, not from where it came.
    virtual void CarHalted(RaceCar& car) { (void)car; }
    // A local player's car was put back on the circuit by a recovery.
    virtual void CarRecovered(RaceCar& car) { (void)car; }
    // A car's step: before its inputs, and right after its physics (before the contacts).
    virtual void CarStepping(RaceCar& car) { (void)car; }
    virtual void CarStepped(RaceCar& car, float dt) {
        (void)car;
        (void)dt;
    }
    // A new grid stands on the circuit.
    virtual void GridBuilt() {}
    // The cameras jump to their cars.
    virtual void SnapCameras() {}
    // A local player's car was moved: its camera starts over.
    virtual void CarPlaced(int player) { (void)player; }
    // A race is asked for; the default starts it at once.
    virtual void RaceRequested(RaceSession& session);
    // The race on a circuit is being prepared, before its grid.
    virtual void RacePreparing(const std::string& trackId) { (void)trackId; }
    // The team name car 0 races under (the account's own team); empty for the set-up team's name.
    virtual std::string PlayerTeamName() { return {}; }
    // The local history's average lap on the circuit, 0 without one.
    virtual float PersonalAverage(const std::string& trackId) {
        (void)trackId;
        return 0.0f;
    }
    // The countdown of a new race has begun.
    virtual void RaceBegun() {}
    virtual void LapCompleted(const RaceCar& car) { (void)car; }
    // Car 0 got its final rank.
    virtual void PlayerFinished(int rank) { (void)rank; }
    // The race in progress is given up.
    virtual void RaceAbandoned() {}
    // The online race view is gone: the session is back at the menu.
    virtual void OnlineEnded() {}
    // The end of a race step.
    virtual void Stepped(double preciseTime) { (void)preciseTime; }
};

// A harness riding on the session: how many steps a clock slice runs, and its per-step hook.
class SessionHarness {
public:
    virtual ~SessionHarness() = default;
    virtual int BurstLength(const RaceSession& session) const {
        (void)session;
        return 1;
    }
    // Once per race step after the ERS step, before the pace update.
    virtual void StepBegun(RaceSession& session) { (void)session; }
    // Once per race step after the pace update, before the inputs.
    virtual void BeforeDrivers(RaceSession& session) { (void)session; }
    // Whether the harness drives a car in place of its driver, and its inputs for the step.
    virtual bool DrivesCar(const RaceSession& session, const RaceCar& car) const {
        (void)session;
        (void)car;
        return false;
    }
    virtual CarInput DriveCar(RaceSession& session, RaceCar& car, float dt);
    // Once per race step after the split times, before the final ranks.
    virtual void StepMoved(RaceSession& session, float dt) {
        (void)session;
        (void)dt;
    }
    // A race's countdown is about to begin.
    virtual void RaceReset() {}
    // A race could not start: its circuit cannot be loaded.
    virtual void RaceNotStarted() {}
};

// One race session without any scene: set-up, championship, the circuit and its cars, the state
// machine, the fixed-step race loop, finish rules, classification and the race commands.
class RaceSession {
public:
    static constexpr float StepSeconds = 1.0f / 60.0f;

    explicit RaceSession(SessionDrivers& drivers);
    ~RaceSession();
    RaceSession(const RaceSession&) = delete;
    RaceSession& operator=(const RaceSession&) = delete;

    Championship championship;
    std::array<RaceNotices, 2> notices;
    // The state machine and the race clocks, read-only: they change by the race clock, the step and
    // the commands below.
    const RaceState& state = raceState;
    const double& preciseTime = preciseClock;
    const float& raceTime = raceClock;
    const float& countdown = countdownLeft;
    std::unique_ptr<Circuit> track;
    // What the race on the loaded circuit shares: its collision world and weather.
    std::unique_ptr<RaceContext> context;
    RaceSetup setup;
    std::vector<std::unique_ptr<RaceCar>> cars;
    std::array<ERSController, 2> ers;

    // The race as it runs, changed by the race start, the step and the commands below.
    // The local players and the laps of the race on the grid.
    int RacePlayers() const { return racePlayers; }
    int RaceLaps() const { return raceLaps; }
    // The seconds since every local human car was done.
    float FinishWait() const { return finishWait; }
    // The clock's time not yet stepped, under one step.
    float Accumulator() const { return accumulator; }
    // The last lap notice of a local player (0 or 1).
    const std::string& LapNotice(int player) const { return lapNotices[player]; }
    // The room's race id of the online race view; empty offline.
    const std::string& OnlineRaceId() const { return onlineRaceId; }

    // The wiring, set by Attach, AttachOnline, SetDemo and SetRaceSeed.
    OnlineRace* Online() const { return online; }
    SessionListener* Listener() const { return listener; }
    SessionHarness* Harness() const { return harness; }
    // Human cars drive themselves.
    bool Demo() const { return demo; }
    // Every race draws from this seed instead of a fresh one (reproducible runs).
    std::optional<uint64_t> RaceSeed() const { return raceSeed; }

    // Properties.
    RaceCar* Player() const;
    int PlayerCount() const;
    bool IsHuman(const RaceCar& car) const;
    std::vector<RaceCar*> CarList() const;
    bool OnlineActive() const;

    // Makes the circuit current. False when its centre line cannot be loaded.
    bool LoadTrack(const std::string& id);

    // The countdown and the fixed-step race clock for one frame.
    void AdvanceClock(float dt);
    int BurstLength() const;
    // One fixed race step (race/race_step.cpp): offline by the session's own plan, or by a given one
    // (the online host's, a harness's scene). Offline only in Racing and Finishing.
    void Step(float dt);
    void Step(const StepPlan& plan, float dt);
    // The offline plan: the harness's car, the automatic cars by their pilots, the human cars by
    // their drivers.
    StepPlan OfflinePlan();
    // The lap notices of the human cars whose completed laps grew in this step.
    void LapNotices();

    // Race commands.
    void Pause();
    void Restart();
    void ReturnToMenu();
    void RecoverPlayer(int player);

    // State commands of the online room and the harnesses.
    // The race runs from now without the countdown's end (the room's start, a harness's posed scene).
    void StartRacing();
    // The countdown from a number of seconds (the room's lights, a harness's lights check).
    void BeginCountdown(float seconds);
    // The seconds left on the countdown that the room runs.
    void SetCountdown(float seconds);
    // Every local human car is done: the rest of the field gets its finish wait.
    void BeginFinishWait();
    // The race is over as the room decided it.
    void MarkFinished();
    // Back to the menu where the race stands, nothing reset (a harness sets up its next scene).
    void DropToMenu();
    // Both race clocks at a time (the room's snapshots, a harness's scene).
    void SetClocks(double time);
    // The race time alone (a harness's scene); the precise twin follows it at the next step.
    void SetRaceTime(float time);
    // The seconds the finish wait has run (a harness's late scene).
    void SetFinishWait(float seconds);
    // The local players and laps of the race on the grid, nothing else rebuilt (a harness's layout
    // or lap scene).
    void SetRacePlayers(int players);
    void SetRaceLaps(int laps);
    // Every car's completed laps as its step records them before its inputs, for the next lap notices.
    void RememberLaps();

    // Car commands of the online room and the harnesses; each tells the listener.
    // Back to the grid state of a race of `laps` laps on a tyre, in a grid slot (-1: none).
    void ResetCar(RaceCar& car, int laps, TyreKind tyre, int gridSlot);
    // The car stands where it was put: no motion since its step began, drawn from there.
    void HaltCar(RaceCar& car);
    // As HaltCar, and a local player's camera starts over at the car.
    void PlaceCar(RaceCar& car);
    // Puts the car back on the circuit; false when it may not be moved now.
    bool RecoverCar(RaceCar& car);
    // A posed car takes controls without a step (its pose drawn anew).
    void PoseCar(RaceCar& car, const CarInput& input, float dt);
    // One car's step alone at a time, its laps counted at once (a harness's shot).
    void StepAlone(RaceCar& car, const CarInput& input, float dt, double time);

    // Wiring commands of the game's start-up.
    // The scene and the harness the session tells and asks; either may be null.
    void Attach(SessionListener* sceneListener, SessionHarness* sessionHarness);
    // The online race view; null for offline only.
    void AttachOnline(OnlineRace* onlineRace);
    // Human cars drive themselves from the next grid on.
    void SetDemo(bool on);
    // Every race from now draws from this seed.
    void SetRaceSeed(uint64_t seed);

    // Commands of the start-up options and the harnesses.
    // The next race's set-up as it stands, no grid built (the race start normalises it).
    void UseSetup(const RaceSetup& next);
    // The last car leaves the grid, its drawing state first; the caller keeps it alive (a harness's
    // shot with fewer cars). Null without cars.
    std::unique_ptr<RaceCar> TakeLastCar();
    // A notice on a local player's list.
    void PostNotice(int player, std::string_view key, std::string text, float seconds);
    // The first player's ERS controller follows the own car's online one.
    void FollowOnlineERS();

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
    // Builds the online race view: the room's circuit, one car per racer (the own one first, then by
    // room slot), the weather and ERS plans from the race id, the countdown. False without racers.
    bool StartOnline(const OnlineGrid& grid, const std::string& ownId);
    // Back to the menu after an online race: the set-up's circuit and grid.
    void EndOnline();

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

private:
    // The offline race's inputs: the harness, the pilots and the drivers.
    class OfflineInputs : public StepInputs {
    public:
        explicit OfflineInputs(RaceSession& session) : session(session) {}
        CarInput Read(InputSource source, RaceCar& car, const std::vector<RaceCar*>& cars, float dt) override;
        void Prepare(const std::vector<RaceCar*>& cars, float dt) override;
        void PrepareTraffic(const std::vector<RaceCar*>& cars) override;
        void SimulateContacts(float dt) override;
        void CarStepping(RaceCar& car) override;
        void CarStepped(RaceCar& car) override;

        float dt = StepSeconds;

    private:
        RaceSession& session;
    };

    // A plan's own inputs (the host's, a harness's) with the session's part of each car's step.
    class PlanInputs : public StepInputs {
    public:
        PlanInputs(RaceSession& session, StepInputs& plan, bool host, float dt)
            : session(session), plan(plan), host(host), dt(dt) {}
        CarInput Read(InputSource source, RaceCar& car, const std::vector<RaceCar*>& cars, float dt) override;
        void Prepare(const std::vector<RaceCar*>& cars, float dt) override;
        void PrepareTraffic(const std::vector<RaceCar*>& cars) override;
        void SimulateContacts(float dt) override;
        void CarStepping(RaceCar& car) override;
        void CarStepped(RaceCar& car) override;
        bool LapCounted(RaceCar& car, int place, int before) override;

    private:
        RaceSession& session;
        StepInputs& plan;
        bool host;
        float dt;
    };

    // The step's passes per authority, each around the field step: the offline race (clocks, the
    // finish rules, ranks and listeners), the online host (its clock, split times and the room's
    // ranks) and a harness's scene (the cars and their contacts at the race time it set).
    void StepOffline(const StepPlan& plan, float dt);
    void StepHost(const StepPlan& plan, float dt);
    void StepScene(const StepPlan& plan, float dt);
    void ReleaseCars();
    void MakeCar(int number, int team);
    void FinishRules(float dt);
    bool BoxTest(int player) const;

    SessionDrivers& drivers;
    OnlineRace* online = nullptr;
    SessionListener* listener = nullptr;
    SessionHarness* harness = nullptr;
    bool demo = false;
    std::optional<uint64_t> raceSeed;
    OfflineInputs offlineInputs{*this};
    RaceState raceState = RaceState::Menu;
    double preciseClock = 0.0;
    float raceClock = 0.0f;
    float countdownLeft = 5.0f;
    std::string onlineRaceId;
    RaceMode previousMode = RaceMode::TimeTrial;
    int racePlayers = 1;
    int raceLaps = 5;
    float finishWait = 0.0f;
    std::array<std::string, 2> lapNotices;
    RaceState beforePause = RaceState::Menu;
    float accumulator = 0.0f;
    std::array<int, 8> beforeLaps{};
    std::vector<RaceCar*> simulationOrder;
};

// The shared time text: "mm:ss.fff", a negative time "--:--.---".
std::string TimeText(float seconds);

}  // namespace KagiroRacing
