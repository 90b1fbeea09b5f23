/*
 * Runs a race session from menu to podium, offline or online. It owns the circuit, the race
 * context built on it and the cars built on that context, so they are released in the reverse
 * order. BeginPreparedRace and StartOnline each load a circuit, make a grid and start a countdown;
 * AdvanceClock then turns frame time into fixed steps, and FinishRules closes the race. Many
 * player commands are passed to the online race while one is active. The optional listener is told
 * of changes to cars and race, and the optional harness can alter the stepping.
 */
#include "race/race_session.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/core/log.h"
#include "engine/io/format.h"
#include "engine/random/guid.h"
#include "engine/random/random.h"
#include "race/ers_config.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/tyre_config.h"
#include "track/circuit.h"
#include "track/pit_lane.h"
#include "track/track_catalog.h"

namespace KagiroRacing {

using engine::Log;

namespace {

// The shortest text that reads back as the same float.
std::string FloatText(float value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the length comes from result.ptr.
    return std::string(buffer, result.ptr);
}

}  // namespace

// The default returns the controls the car already has.
CarInput SessionDrivers::Drive(InputSource source, RaceCar& car, float dt) {
    (void)source;
    (void)dt;
    return CarInput::Of(car);
}

CarInput SessionHarness::DriveCar(RaceSession& session, RaceCar& car, float dt) {
    (void)session;
    (void)dt;
    return CarInput::Of(car);
}

// The default starts at once. An override may prepare first, but has to call BeginPreparedRace
// itself for the race to start.
void SessionListener::RaceRequested(RaceSession& session) {
    session.BeginPreparedRace();
}

RaceSession::RaceSession(SessionDrivers& drivers) : drivers(drivers) {
    simulationOrder.reserve(8);
}

// Defined here, where the headers of the car, the circuit and the context are included, since
// deleting through unique_ptr needs complete types.
RaceSession::~RaceSession() = default;

// Properties.

RaceCar* RaceSession::Player() const {
    return cars.empty() ? nullptr : cars.front().get();
}

int RaceSession::PlayerCount() const {
    // In the menu racePlayers is no guide, because BuildGrid sets it to 1; the setup holds the
    // chosen number.
    return state == RaceState::Menu ? setup.players : racePlayers;
}

bool RaceSession::OnlineActive() const {
    return online != nullptr && online->Active();
}

bool RaceSession::IsHuman(const RaceCar& car) const {
    // Online, every car is a person's although racePlayers is 1.
    if (OnlineActive()) return true;
    return car.id < racePlayers;
}

// The pointers stay owned by the session and are valid until the cars are released.
std::vector<RaceCar*> RaceSession::CarList() const {
    std::vector<RaceCar*> list;
    list.reserve(cars.size());
    for (const auto& car : cars) list.push_back(car.get());
    return list;
}

bool RaceSession::LoadTrack(const std::string& id) {
    const TrackDefinition& definition = TrackCatalog::Get(id);
    // The circuit already loaded is kept with its context and cars, and the listener is not told
    // again.
    if (track && track->Definition().Id == definition.Id) return true;
    // Loaded into a local first, so a failure leaves the old circuit, context and cars in place.
    std::unique_ptr<Circuit> circuit = Circuit::Load(definition.Id);
    if (!circuit) return false;
    // The cars point at the old circuit: they go with it (a new grid follows every load).
    ReleaseCars();
    // The context holds a reference to the circuit, so it goes before the circuit is replaced.
    context.reset();
    track = std::move(circuit);
    context = std::make_unique<RaceContext>(*track);
    if (listener != nullptr) listener->CircuitLoaded(definition);
    return true;
}

// The listener hears of each car while it still exists, and the raw pointers in simulationOrder
// are dropped before their owners.
void RaceSession::ReleaseCars() {
    if (listener != nullptr)
        for (auto& car : cars) listener->ReleasingCar(*car);
    simulationOrder.clear();
    cars.clear();
}

// The race clock.

void RaceSession::AdvanceClock(float dt) {
    if (state == RaceState::Countdown) {
        countdownLeft -= dt;
        if (countdown <= 0.0f) {
            raceClock = 0.0f;
            raceState = RaceState::Racing;
        }
    }
    if (state != RaceState::Racing && state != RaceState::Finishing) return;
    // A long frame is cut to 0.1 s, so a 2 s stall costs a few steps instead of a long catch-up.
    accumulator += std::min(dt, 0.1f);
    // Time short of a whole step is carried over: 0.05 s with a step of 0.02 would run two steps
    // and keep 0.01. A harness burst runs more steps for the same share of time.
    while (accumulator >= StepSeconds) {
        for (int i = 0; i < BurstLength(); ++i) Step(StepSeconds);
        accumulator -= StepSeconds;
    }
}

int RaceSession::BurstLength() const {
    return harness != nullptr ? harness->BurstLength(*this) : 1;
}

// Compares each local player's laps with the count kept by RememberLaps, which therefore has to
// run before the laps are counted. Going from 2 to 3 laps reads lapTimes[2] and announces lap 3;
// in a 4-lap race the text adds that the last lap follows. A missing time becomes -1, which
// TimeText shows as dashes.
void RaceSession::LapNotices() {
    for (const auto& owned : cars) {
        RaceCar& car = *owned;
        if (car.id < 0 || car.id >= racePlayers || car.id >= 2) continue;
        const int b = beforeLaps[car.id];
        const int n = car.progress.laps;
        if (n <= b) continue;
        const auto& times = car.progress.lapTimes;
        const float t = b >= 0 && b < static_cast<int>(times.size()) ? times[b] : -1.0f;
        const bool valid =
            b >= 0 && b < static_cast<int>(car.progress.validLaps.size()) && car.progress.validLaps[b];
        std::string text =
            "第 " + std::to_string(n) + " 圈完成 · " + TimeText(t) + (n == raceLaps - 1 ? " · 最后一圈" : "");
        lapNotices[car.id] = text;
        // An invalid lap replaces the text on screen, while lapNotices keeps the one with the
        // time.
        notices[car.id].Post("lap", valid ? text : std::string("本圈无效，不计最佳成绩"), 4.0f);
        if (listener != nullptr) listener->LapCompleted(car);
        Log::Info("LAP_COMPLETED player=" + std::to_string(car.id + 1) + " " + std::to_string(n) + " / " +
                  std::to_string(raceLaps) + " at " + FloatText(car.progress.lapStart));
    }
}

float RaceSession::FinishLimit() const {
    if (!championship.Active || !track) return 20.0f;
    // Championship races wait longer, in proportion to ratio and laps: ratio 0.5 over 3 laps gives
    // 240 s, while ratio 0.05 gives 24 and is raised to 40.
    return std::max(40.0f, track->Definition().Ratio() * static_cast<float>(raceLaps) * 160.0f);
}

void RaceSession::FinishRules(float dt) {
    finishWait += dt;
    bool allDone = true;
    bool humanRetired = false;
    for (const auto& car : cars) {
        if (!car->Done()) allDone = false;
        if (car->id < racePlayers && car->retired) humanRetired = true;
    }
    // The race ends when all cars are done or the limit is reached. If a player has retired it
    // stays open for at least 4 s: with all cars done after 1 s, the result comes at 4 s.
    if (!(allDone || finishWait >= FinishLimit())) return;
    if (humanRetired && finishWait < 4.0f) return;
    raceState = RaceState::Finished;
    const std::vector<RaceCar*> order = Ranked();
    if (championship.Active) championship.Record(order);
    // Halts the cars after ranking and recording, including those still running when the limit ran
    // out.
    for (const auto& car : cars) {
        car->throttle = 0.0f;
        car->brake = 0.0f;
        car->speed = 0.0f;
        car->ClearMotion();
        if (listener != nullptr) listener->CarHalted(*car);
    }
    std::string names;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0) names += ",";
        names += order[i]->team;
    }
    Log::Info("PODIUM_READY " + names);
}

// Race commands.

void RaceSession::Pause() {
    if (OnlineActive()) {
        // An online race cannot be stopped by one player, so pausing just toggles the overlay.
        if (!online->Spectating()) online->ToggleOverlay();
        return;
    }
    if (state == RaceState::Countdown || state == RaceState::Racing || state == RaceState::Finishing) {
        // Remembered so that resuming returns to the countdown, the race or the finish wait,
        // whichever was interrupted.
        beforePause = state;
        raceState = RaceState::Paused;
    } else if (state == RaceState::Paused) {
        raceState = beforePause;
    }
}

void RaceSession::Restart() {
    if (OnlineActive()) {
        // Online, a restart is a request for a rematch and is sent once the race is completed.
        if (online->Completed()) online->Command("rematch", "", "");
        return;
    }
    if (listener != nullptr) listener->RaceAbandoned();
    raceState = RaceState::Menu;
    BeginRace();
}

void RaceSession::ReturnToMenu() {
    if (context) context->weather.Reset();
    championship.Clear();
    // A loaded online race is left through its own call, and the offline reset below is skipped.
    if (online != nullptr && online->Loaded()) {
        online->Leave();
        return;
    }
    if (listener != nullptr) listener->RaceAbandoned();
    raceState = RaceState::Menu;
    raceClock = 0.0f;
    for (const auto& car : cars) {
        const TyreKind tyre =
            car->id < setup.players && car->id < 2 ? setup.tyres[car->id] : TyreKind::Medium;
        // Grid slot -1 is what MakeCar passes too, when no slots have been drawn.
        car->Reset(setup.laps, tyre, -1);
        if (listener != nullptr) listener->CarReset(*car);
    }
    if (listener != nullptr) listener->SnapCameras();
}

void RaceSession::RecoverPlayer(int player) {
    if (OnlineActive()) {
        // Online, the local player is player 0; other numbers are ignored.
        if (player == 0) online->Action("recover", TyreKind::Medium, false, false);
        return;
    }
    if (state != RaceState::Racing || player < 0 || player >= racePlayers || player >= 2) return;
    if (player >= static_cast<int>(cars.size()) || cars[player]->Done()) return;
    RecoverCar(*cars[player]);
    if (listener != nullptr) listener->CarPlaced(player);
}

// Car commands.

void RaceSession::ResetCar(RaceCar& car, int laps, TyreKind tyre, int gridSlot) {
    car.Reset(laps, tyre, gridSlot);
    if (listener != nullptr) listener->CarReset(car);
}

void RaceSession::HaltCar(RaceCar& car) {
    car.ClearMotion();
    if (listener != nullptr) listener->CarHalted(car);
}

void RaceSession::PlaceCar(RaceCar& car) {
    HaltCar(car);
    if (listener != nullptr && car.id >= 0 && car.id < 2) listener->CarPlaced(car.id);
}

bool RaceSession::RecoverCar(RaceCar& car) {
    // When the car refuses to recover, the listener hears nothing.
    if (!car.Recover()) return false;
    if (listener != nullptr) listener->CarRecovered(car);
    return true;
}

// Applies the input without stepping the car.
void RaceSession::PoseCar(RaceCar& car, const CarInput& input, float dt) {
    if (listener != nullptr) listener->CarStepping(car);
    input.Apply(car, dt);
}

void RaceSession::StepAlone(RaceCar& car, const CarInput& input, float dt, double time) {
    // Told before the step, so the listener can still read the old pose.
    if (listener != nullptr) listener->CarStepping(car);
    StepCar(car, input, dt, static_cast<float>(time), time, CarLaps::AtOnce);
    if (listener != nullptr) listener->CarStepped(car, dt);
}

// State commands of the online room and the harnesses.

void RaceSession::StartRacing() {
    raceState = RaceState::Racing;
}

void RaceSession::BeginCountdown(float seconds) {
    countdownLeft = seconds;
    raceState = RaceState::Countdown;
}

void RaceSession::SetCountdown(float seconds) {
    countdownLeft = seconds;
}

void RaceSession::BeginFinishWait() {
    raceState = RaceState::Finishing;
    // The wait starts from zero here, because FinishRules measures its limits by it.
    finishWait = 0.0f;
    Log::Info("ALL_PLAYERS_RESOLVED");
}

void RaceSession::MarkFinished() {
    raceState = RaceState::Finished;
}

void RaceSession::DropToMenu() {
    raceState = RaceState::Menu;
}

void RaceSession::SetClocks(double time) {
    // Sets the double clock and its float copy together. SetRaceTime changes the float alone.
    preciseClock = time;
    raceClock = static_cast<float>(time);
}

void RaceSession::SetRaceTime(float time) {
    raceClock = time;
}

void RaceSession::SetFinishWait(float seconds) {
    finishWait = seconds;
}

void RaceSession::SetRacePlayers(int players) {
    racePlayers = players;
}

void RaceSession::SetRaceLaps(int laps) {
    raceLaps = laps;
}

// Stores the lap counts that LapNotices compares against.
void RaceSession::RememberLaps() {
    for (const auto& car : cars)
        if (car->id >= 0 && car->id < static_cast<int>(beforeLaps.size()))
            beforeLaps[car->id] = car->progress.laps;
}

// Wiring commands of the game's start-up.

void RaceSession::Attach(SessionListener* sceneListener, SessionHarness* sessionHarness) {
    // Neither object is owned here. Either may be null, and calls to them are guarded for that.
    listener = sceneListener;
    harness = sessionHarness;
}

void RaceSession::AttachOnline(OnlineRace* onlineRace) {
    online = onlineRace;
}

void RaceSession::SetDemo(bool on) {
    demo = on;
}

void RaceSession::SetRaceSeed(uint64_t seed) {
    // With a seed set, BeginPreparedRace draws the same random sequence for each race; without one
    // it seeds from a new GUID.
    raceSeed = seed;
}

// Commands of the start-up options and the harnesses.

void RaceSession::UseSetup(const RaceSetup& next) {
    setup = next;
}

// Hands ownership to the caller. The car was built on this session's context, so it must not be
// used after the next circuit load. Its raw pointer is also removed from the simulation order.
std::unique_ptr<RaceCar> RaceSession::TakeLastCar() {
    if (cars.empty()) return nullptr;
    if (listener != nullptr) listener->ReleasingCar(*cars.back());
    std::unique_ptr<RaceCar> car = std::move(cars.back());
    cars.pop_back();
    std::erase(simulationOrder, car.get());
    return car;
}

void RaceSession::PostNotice(int player, std::string_view key, std::string text, float seconds) {
    if (player < 0 || player >= static_cast<int>(notices.size())) return;
    notices[player].Post(key, std::move(text), seconds);
}

void RaceSession::FollowOnlineERS() {
    if (cars.empty()) return;
    // This is a copy, so it has to be repeated for ers[0] to follow later changes in the car's
    // controller.
    ers[0] = cars.front()->onlineERS;
}

// Menu commands.

void RaceSession::SelectTrack(const std::string& id) {
    if (state != RaceState::Menu || OnlineActive()) return;
    championship.Clear();
    // Stores the catalog's own id; the circuit itself is loaded when a race begins. Choosing a
    // track by hand also ends a running championship.
    setup.trackId = TrackCatalog::Get(id).Id;
}

void RaceSession::SetChampionship(bool on) {
    if (state != RaceState::Menu || setup.mode != RaceMode::Competitive) return;
    championship.Clear();
    // Sets the wish for a championship; BeginPreparedRace starts it.
    setup.championship = on;
    if (on) SelectTrack("kagiro");
}

void RaceSession::SetMode(RaceMode mode) {
    if (state != RaceState::Menu || mode == setup.mode) return;
    setup.mode = mode;
    // Normalised right after the change, because LocalDuel is turned into Competitive before the
    // grid is built.
    setup.Normalize();
    RefreshGrid();
}

void RaceSession::ChooseTeam(int player, int team) {
    if (state != RaceState::Menu) return;
    if (setup.ChooseTeam(player, team)) {
        BuildGrid();
        if (listener != nullptr) listener->SnapCameras();
    }
}

void RaceSession::ChooseTyre(int player, TyreKind kind) {
    if (state != RaceState::Menu || player < 0 || player >= setup.players || player >= 2) return;
    // The enum may carry a number from outside, so it is checked before it is stored.
    if (!IsTyreKind(static_cast<int>(kind))) return;
    setup.tyres[player] = kind;
    if (player < static_cast<int>(cars.size())) cars[player]->tyres.Install(kind);
}

void RaceSession::ChooseLaps(int laps) {
    if (state != RaceState::Menu) return;
    // A time trial is fixed at 5 laps. In other modes a request for 0 becomes 1, and large numbers
    // stop at MaxLaps.
    setup.laps = setup.mode == RaceMode::TimeTrial ? 5 : std::max(1, std::min(laps, RaceSetup::MaxLaps));
}

void RaceSession::RefreshGrid() {
    BuildGrid();
    if (listener != nullptr) listener->SnapCameras();
}

// Race start.

void RaceSession::BeginRace() {
    if (listener != nullptr)
        listener->RaceRequested(*this);
    else
        BeginPreparedRace();
}

// Sets up and starts an offline race. The order matters: the championship may replace the track
// before loading, the grid needs the loaded circuit, and the random draws need the finished grid.
void RaceSession::BeginPreparedRace() {
    setup.Normalize();
    if (setup.championship && !championship.Active) championship.Start(setup.laps);
    if (championship.Active) setup.trackId = championship.CurrentTrack();
    if (!LoadTrack(setup.trackId)) {
        Log::Error("Race not started: the centre line of circuit \"" + setup.trackId + "\" cannot be loaded");
        if (harness != nullptr) harness->RaceNotStarted();
        return;
    }
    if (listener != nullptr) listener->RacePreparing(setup.trackId);
    BuildGrid();
    // Set after BuildGrid, which resets the player count to 1.
    racePlayers = setup.players;
    raceLaps = setup.laps;

    engine::Random random(raceSeed ? *raceSeed
                                   : static_cast<uint64_t>(static_cast<int64_t>(engine::Guid::NewGuid().Hash())));
    // One generator serves grid slots, pace, ERS seeds and weather in that order. Adding or moving
    // a draw changes everything drawn after it in a seeded race.
    const std::vector<int> slots = setup.DrawGridSlots(random);
    for (const auto& car : cars) {
        const bool human = car->id < racePlayers;
        const TyreKind tyre = human && car->id < 2 ? setup.tyres[car->id] : TyreKind::Medium;
        // A car without a drawn slot starts from the slot of its own id.
        const int slot = car->id < static_cast<int>(slots.size()) ? slots[car->id] : car->id;
        car->Reset(raceLaps, tyre, slot);
        if (listener != nullptr) listener->CarReset(*car);
        car->automatic = human ? demo : true;
    }
    context->world.barriers.Destructible = true;
    context->world.barriers.Reset();

    const float personalAverage = listener != nullptr ? listener->PersonalAverage(setup.trackId) : 0.0f;
    drivers.AssignPace(CarList(), racePlayers, random, personalAverage);

    // Both slots draw a seed even with one player, so the weather that follows does not depend on
    // the number of players.
    for (int slot = 0; slot < 2; ++slot) {
        const int seed = random.Next();
        const float baseIndex = slot < racePlayers && slot < static_cast<int>(cars.size())
                                    ? cars[slot]->BasePerformanceIndex()
                                    : 1.0f;
        ers[slot].Configure(context->rules.ers, setup.trackId, seed, baseIndex);
    }
    context->weather.Configure(raceLaps, track->Definition().PaceRatio() * 100.0f, random);

    // Clears time left over from the last race, which would otherwise run as extra steps.
    accumulator = 0.0f;
    raceClock = 0.0f;
    preciseClock = 0.0;
    finishWait = 0.0f;
    for (RaceNotices& list : notices) list.Clear();
    if (harness != nullptr) harness->RaceReset();
    countdownLeft = 5.0f;
    raceState = RaceState::Countdown;
    if (listener != nullptr) listener->RaceBegun();

    std::string teams;
    for (size_t i = 0; i < cars.size(); ++i) {
        if (i > 0) teams += ",";
        teams += cars[i]->team;
    }
    std::string slotText;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (i > 0) slotText += ",";
        slotText += std::to_string(slots[i]);
    }
    Log::Info("RACE_START players=" + std::to_string(racePlayers) + " laps=" + std::to_string(raceLaps) +
              " teams=" + teams + " gridSlots=" + slotText);
}

void RaceSession::AdvanceChampionship() {
    // Requires a recorded result, so a round cannot be skipped or advanced twice.
    if (state != RaceState::Finished || !championship.Active || !championship.Recorded) return;
    // Rounds run from 0 to 2. After the third the championship is cleared, and BeginRace starts a
    // new one if the setup still asks for it.
    if (championship.Round >= 2) {
        championship.Clear();
    } else {
        championship.Recorded = false;
        championship.Round += 1;
    }
    raceState = RaceState::Menu;
    if (championship.Active) setup.laps = championship.Laps;
    BeginRace();
}

void RaceSession::BuildGrid() {
    ReleaseCars();
    setup.Normalize();
    racePlayers = 1;
    raceLaps = setup.laps;
    // Without a circuit there is no context to build cars on, so the grid stays empty.
    if (!track) return;
    const std::vector<int> teams = setup.GridTeams();
    // The position in the team list becomes the car's id, so car 0 is the first player.
    for (size_t n = 0; n < teams.size(); ++n) MakeCar(static_cast<int>(n), teams[n]);
    if (listener != nullptr) listener->GridBuilt();
}

void RaceSession::MakeCar(int number, int team) {
    auto car = std::make_unique<RaceCar>(*context, number, team);
    if (number == 0 && listener != nullptr) {
        std::string own = listener->PlayerTeamName();
        if (!own.empty()) car->team = std::move(own);
    }
    drivers.AttachPilot(*car);
    const bool human = number < racePlayers;
    car->automatic = human ? demo : true;
    const TyreKind tyre = human && number < 2 ? setup.tyres[number] : TyreKind::Medium;
    car->Reset(raceLaps, tyre, -1);
    // Stored before CarMade is called, so the listener finds the car in the session.
    cars.push_back(std::move(car));
    if (listener != nullptr) listener->CarMade(*cars.back());
}

// Builds the grid of an online race from the room's data. Racers with an empty id or values out of
// range are skipped with a warning, and those past the eighth are dropped. Returns false when no
// racer is left or the circuit cannot be loaded.
bool RaceSession::StartOnline(const OnlineGrid& grid, const std::string& ownId) {
    if (context) context->weather.Reset();
    championship.Clear();
    std::vector<OnlineRacer> racers;
    for (const OnlineRacer& racer : grid.racers) {
        if (racer.id.empty() || racer.skin < 0 || racer.skin > 7 || racer.grid < 0 || racer.grid > 7 ||
            !IsTyreKind(static_cast<int>(racer.tyre))) {
            Log::Warning("ONLINE_GRID skipped racer \"" + racer.id + "\": skin, grid or tyre out of range");
            continue;
        }
        if (racers.size() < 8) racers.push_back(racer);
    }
    if (racers.empty()) {
        Log::Warning("ONLINE_GRID has no racers");
        return false;
    }
    if (!LoadTrack(TrackCatalog::Get(grid.trackId).Id)) {
        Log::Error("ONLINE_GRID: the circuit \"" + grid.trackId + "\" cannot be loaded");
        return false;
    }
    // Every peer races on the same tables, whatever its own tuning left in this circuit's context.
    context->rules = grid.rules;
    if (listener != nullptr) listener->RaceAbandoned();
    // Not overwritten when already online, so a rematch still returns to the earlier offline mode.
    if (setup.mode != RaceMode::Online) previousMode = setup.mode;
    setup.mode = RaceMode::Online;
    ReleaseCars();
    // The own car goes first to become car 0, which the local controls and notices rely on; the
    // rest follow by slot. With the own car in slot 3 of 0 to 3, the order is 3, 0, 1, 2.
    std::stable_sort(racers.begin(), racers.end(), [&](const OnlineRacer& a, const OnlineRacer& b) {
        const bool ao = a.id == ownId;
        const bool bo = b.id == ownId;
        if (ao != bo) return ao;
        return a.slot < b.slot;
    });
    raceLaps = std::max(1, std::min(grid.laps, RaceSetup::MaxLaps));
    racePlayers = 1;
    onlineRaceId = grid.raceId;
    // Seeded from the race id, so peers with the same id draw the same weather. The int is widened
    // with its sign: -1 becomes a value with all 64 bits set.
    engine::Random weatherRandom(
        static_cast<uint64_t>(static_cast<int64_t>(OnlineERSSeed(grid.raceId, "weather"))));
    context->weather.Configure(raceLaps, track->Definition().PaceRatio() * 100.0f, weatherRandom);
    for (size_t n = 0; n < racers.size(); ++n) {
        const OnlineRacer& racer = racers[n];
        auto car = std::make_unique<RaceCar>(*context, static_cast<int>(n), racer.skin);
        drivers.AttachPilot(*car);
        car->team = racer.team.empty() ? car->team : racer.team;
        car->automatic = false;
        car->aiPhysics = false;
        car->aiTier = AITier::None;
        car->networkId = racer.id;
        // The start place comes from the room, not from the local car order, which differs between
        // peers.
        car->Reset(raceLaps, racer.tyre, racer.grid);
        car->onlineERS.Configure(context->rules.ers, track->Definition().Id, OnlineERSSeed(grid.raceId, racer.id),
                                 car->BasePerformanceIndex());
        if (!grid.ersSupported) car->onlineERS.Disable();
        cars.push_back(std::move(car));
        if (listener != nullptr) listener->CarMade(*cars.back());
    }
    ers[0] = cars.front()->onlineERS;
    // With this off, RailContact takes its plain wall impulse and does not dent the rails.
    context->world.barriers.Destructible = false;
    context->world.barriers.Reset();
    if (listener != nullptr) listener->GridBuilt();
    accumulator = 0.0f;
    raceClock = 0.0f;
    preciseClock = 0.0;
    finishWait = 0.0f;
    for (RaceNotices& list : notices) list.Clear();
    countdownLeft = 5.0f;
    raceState = RaceState::Countdown;
    if (listener != nullptr) listener->RaceBegun();
    std::string ids;
    for (size_t i = 0; i < cars.size(); ++i) ids += (i > 0 ? "," : "") + cars[i]->networkId;
    // Every car of an online race is a person's.
    Log::Info("ONLINE_GRID humans=" + std::to_string(cars.size()) + " cars=" + std::to_string(cars.size()) +
              " laps=" + std::to_string(raceLaps) + " authority=" + (grid.authority ? "True" : "False") +
              " race=" + onlineRaceId + " track=" + track->Definition().Id + " ids=" + ids);
    return true;
}

void RaceSession::EndOnline() {
    if (context) context->weather.Reset();
    raceState = RaceState::Menu;
    // If the remembered mode is itself Online, Competitive is the fallback, so the menu does not
    // stay in online mode.
    if (setup.mode == RaceMode::Online) setup.mode = previousMode == RaceMode::Online ? RaceMode::Competitive
                                                                                      : previousMode;
    onlineRaceId.clear();
    raceClock = 0.0f;
    preciseClock = 0.0;
    setup.Normalize();
    if (LoadTrack(setup.trackId) && context) context->world.barriers.Destructible = true;
    BuildGrid();
    if (listener != nullptr) listener->SnapCameras();
    if (listener != nullptr) listener->OnlineEnded();
}

// Hashes with h * 31 + unit from 17, so peers get the same seed from the same ids. For "a" and "b"
// the text is "a:b": 624, 19402, 601560.
int RaceSession::OnlineERSSeed(const std::string& raceId, const std::string& key) {
    // Over the UTF-16 code units of raceId + ":" + key, in wrapping 32-bit arithmetic.
    const std::string text = raceId + ":" + key;
    uint32_t h = 17;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp = c;
        int extra = 0;
        if (c >= 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        }
        ++i;
        // Stops at the end of the text, so a cut-off sequence does not read past it.
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        // Code points above the 16-bit range count as two surrogate units: U+1F600 is hashed as
        // D83D, then DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            h = h * 31u + (0xD800u + (cp >> 10));
            h = h * 31u + (0xDC00u + (cp & 0x3FF));
        } else {
            h = h * 31u + cp;
        }
    }
    return static_cast<int>(h);
}

// Pit and ERS commands.

bool RaceSession::BoxTest(int player) const {
    if (state != RaceState::Racing || player < 0 || player >= racePlayers) return false;
    if (player >= static_cast<int>(cars.size())) return false;
    const RaceCar& car = *cars[player];
    return !car.Done() && car.inPitLane && car.track->Pit().InBox(car.teamId, car.distance, car.lateral) &&
           car.race->rules.tyres.WithinStopSpeed(car.speed);
}

bool RaceSession::ConfirmPitService(int player, TyreKind kind, bool changeTyres, bool repair) {
    if (OnlineActive()) {
        online->Action("pit_service", kind, changeTyres, repair);
        // Online, true means the request was passed on, not that the service was accepted.
        return true;
    }
    if (!BoxTest(player)) return false;
    RaceCar& car = *cars[player];
    return car.pit.ConfirmService(kind, changeTyres, repair, &car.damage);
}

bool RaceSession::ConfirmTyre(int player, TyreKind kind) {
    if (OnlineActive()) {
        online->Action("pit_tyre", kind, false, false);
        return true;
    }
    if (!BoxTest(player)) return false;
    return cars[player]->pit.Confirm(kind);
}

bool RaceSession::RepairCar(int player) {
    if (OnlineActive()) {
        online->Action("pit_repair", TyreKind::Medium, false, false);
        return true;
    }
    if (!BoxTest(player)) return false;
    RaceCar& car = *cars[player];
    return car.pit.ConfirmRepair(&car.damage);
}

void RaceSession::OpenPit(int player) {
    if (OnlineActive()) {
        online->Action("pit_open", TyreKind::Medium, false, false);
        return;
    }
    if (state != RaceState::Racing || player < 0 || player >= racePlayers ||
        player >= static_cast<int>(cars.size()))
        return;
    RaceCar& car = *cars[player];
    if (car.Done() || !car.inPitLane) return;
    // Reopen is given the box test and the speed to judge for itself, so unlike ConfirmTyre this
    // does not require BoxTest.
    car.pit.Reopen(car.track->Pit().InBox(car.teamId, car.distance, car.lateral), car.speed);
}

void RaceSession::CancelPit(int player) {
    if (OnlineActive()) {
        online->Action("pit_cancel", TyreKind::Medium, false, false);
        return;
    }
    if (state != RaceState::Racing || player < 0 || player >= racePlayers ||
        player >= static_cast<int>(cars.size()))
        return;
    cars[player]->pit.Cancel();
}

bool RaceSession::ERSEnabled() const {
    // The track test comes first because there is no context without a circuit.
    if (!track || !context->rules.ers.Enabled(track->Definition().Id)) return false;
    return !OnlineActive() || online->SupportsERS();
}

bool RaceSession::ActivateERS(int player) {
    if (player < 0 || player >= 2 || player >= static_cast<int>(cars.size())) return false;
    RaceCar& car = *cars[player];
    if (car.CrewControlsLocked()) return false;
    // The offer gate: racing, ERS on, the car running and free, its controller offering a boost.
    const ERSController& controller = ers[player];
    const bool ready = state == RaceState::Racing && ERSEnabled() && !car.Done() && !car.pit.Locked() &&
                       controller.Enabled && controller.Available && !controller.Active() &&
                       (!OnlineActive() || (!online->OverlayShown() && !online->Spectating()));
    if (!ready) return false;
    // Online, the boost is requested for the own car alone and is not started here.
    if (OnlineActive()) return player == 0 && online->RequestERS();
    return ers[player].Activate(raceTime, car.BasePerformanceIndex());
}

// Classification.

int RaceSession::CompareRaceRank(const RaceCar& a, const RaceCar& b) {
    const bool af = a.finishTime >= 0.0f;
    const bool bf = b.finishTime >= 0.0f;
    if (af != bf) return af ? -1 : 1;
    if (af) {
        // The double time is preferred because a float near 1000 s has steps of about 0.00006 s,
        // which could make a close finish look like a tie.
        const double ta = a.finishSeconds >= 0.0 ? a.finishSeconds : static_cast<double>(a.finishTime);
        const double tb = b.finishSeconds >= 0.0 ? b.finishSeconds : static_cast<double>(b.finishTime);
        return ta < tb ? -1 : ta > tb ? 1 : 0;
    }
    if (a.retired != b.retired) return a.retired ? 1 : -1;
    const float da = a.ClassificationDistance();
    const float db = b.ClassificationDistance();
    if (da != db) return da > db ? -1 : 1;
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

int RaceSession::CompareNetworkRank(const RaceCar& a, const RaceCar& b) {
    return a.networkRank < b.networkRank ? -1 : a.networkRank > b.networkRank ? 1 : 0;
}

void RaceSession::FillRanked(std::vector<RaceCar*>& list) const {
    list.clear();
    for (const auto& car : cars) list.push_back(car.get());
    bool network = OnlineActive();
    // Network ranks are used when every car has one. A single rank of 0 sends the whole list back
    // to the race rules, so the two orders are not mixed.
    if (network)
        for (RaceCar* car : list)
            if (car->networkRank <= 0) network = false;
    auto compare = network ? CompareNetworkRank : CompareRaceRank;
    // Insertion sort keeps cars that compare equal in grid order, and works within the caller's
    // list.
    for (size_t i = 1; i < list.size(); ++i) {
        RaceCar* car = list[i];
        size_t j = i;
        while (j > 0 && compare(*list[j - 1], *car) > 0) {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = car;
    }
}

std::vector<RaceCar*> RaceSession::Ranked() const {
    std::vector<RaceCar*> list;
    list.reserve(cars.size());
    FillRanked(list);
    return list;
}

float RaceSession::BestLap(const RaceCar& car) {
    // -1 stands for no valid lap, and TimeText shows it as dashes.
    float best = -1.0f;
    const LapProgress& p = car.progress;
    for (int lap = 0; lap < p.laps; ++lap) {
        // Stops where either list ends, since the lap count may be larger than what was stored.
        if (lap >= static_cast<int>(p.lapTimes.size()) || lap >= static_cast<int>(p.validLaps.size())) break;
        if (!p.validLaps[lap]) continue;
        if (best < 0.0f || p.lapTimes[lap] < best) best = p.lapTimes[lap];
    }
    return best;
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
