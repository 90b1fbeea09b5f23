/*
 * Takes a race from the menu choices to its classification. The choices act only in the Menu state
 * and may rebuild the grid. BeginRace goes through the tuning and account services when they
 * exist, and BeginPreparedRace then loads the circuit, builds and resets the cars and starts the
 * countdown. Pit orders and ERS requests go to the online client while it is active, and otherwise
 * to the local car. Ranking uses finish, retirement and distance, or the network's ranks when
 * every car has one.
 */
#include <algorithm>

#include "ai/ai_pilot.h"
#include "ai/elite_driving.h"
#include "app/racing_game.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/random/guid.h"
#include "engine/random/random.h"
#include "online/online_client.h"
#include "presentation/wheel_visuals.h"
#include "track/circuit.h"
#include "race/ers_config.h"
#include "track/pit_lane.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "track/track_catalog.h"
#include "race/tyre_config.h"
#include "services/account_client.h"
#include "services/personal_ghost.h"
#include "services/single_race_scores.h"
#include "services/tuning_client.h"

namespace KagiroRacing {

using engine::Log;

namespace {

bool OnlineActive(const OnlineClient* online) {
    return online != nullptr && online->Active();
}

}  // namespace

// Menu commands.

void RacingGame::SelectTrack(const std::string& id) {
    if (state != RaceState::Menu || OnlineActive(online)) return;
    // Drops the rounds under way but leaves setup.championship as it was, so with that on the next
    // race starts a new championship.
    championship.Clear();
    setup.trackId = TrackCatalog::Get(id).Id;
}

void RacingGame::SetChampionship(bool on) {
    if (state != RaceState::Menu || setup.mode != RaceMode::Competitive) return;
    championship.Clear();
    setup.championship = on;
    if (on) SelectTrack("kagiro");
}

void RacingGame::SetMode(RaceMode mode) {
    // Choosing the present mode again returns here and so spares the cars a rebuild.
    if (state != RaceState::Menu || mode == setup.mode) return;
    setup.mode = mode;
    setup.Normalize();
    RefreshGrid();
}

void RacingGame::ChooseTeam(int player, int team) {
    if (state != RaceState::Menu) return;
    // A car gets its team when it is constructed, so an accepted change needs new cars, not an
    // update of the old ones.
    if (setup.ChooseTeam(player, team)) {
        BuildGrid();
        CameraUpdate(true);
    }
}

void RacingGame::ChooseTyre(int player, TyreKind kind) {
    // player is an index into setup.tyres, so it is held below both the number of players and 2.
    if (state != RaceState::Menu || player < 0 || player >= setup.players || player >= 2) return;
    if (!IsTyreKind(static_cast<int>(kind))) return;
    setup.tyres[player] = kind;
    // The waiting car gets the tyres at once, without a new grid. The stored kind is read again
    // whenever the cars are built or a race starts.
    if (player < static_cast<int>(cars.size())) cars[player]->tyres.Install(kind);
}

void RacingGame::ChooseLaps(int laps) {
    if (state != RaceState::Menu) return;
    // A time trial has 5 laps whatever is asked for. Otherwise the number is clamped: 0 gives 1,
    // and anything above MaxLaps gives MaxLaps.
    setup.laps = setup.mode == RaceMode::TimeTrial ? 5 : std::max(1, std::min(laps, RaceSetup::MaxLaps));
}

void RacingGame::RefreshGrid() {
    BuildGrid();
    CameraUpdate(true);
}

// Race start.

void RacingGame::BeginRace() {
    // Without an account client, or in a verification run, there is nothing to wait for and the
    // race starts at once.
    if (accounts == nullptr || verificationMode()) {
        BeginPreparedRace();
        return;
    }
    // With accounts in use, a race starts from the settings page alone; on other pages the call is
    // ignored.
    if (accounts->Page != PortalPage::Settings) return;
    // The steps are chained as callbacks: tuning first if there is a client for it, then the
    // account's preparation, then the race. They capture this, so the game has to exist until they
    // have run.
    auto prepare = [this] { accounts->PrepareRace([this] { BeginPreparedRace(); }); };
    if (tuning != nullptr)
        tuning->BeforeRace(prepare);
    else
        prepare();
}

void RacingGame::BeginPreparedRace() {
    setup.Normalize();
    // The championship comes before the circuit is loaded because an active one overrides the
    // menu's choice of trackId. A later round finds it active already and keeps its place in it.
    if (setup.championship && !championship.Active) championship.Start(setup.laps);
    if (championship.Active) setup.trackId = championship.CurrentTrack();
    if (!LoadTrack(setup.trackId)) {
        Log::Error("Race not started: the centre line of circuit \"" + setup.trackId + "\" cannot be loaded");
        // After a failed load the state stays as it was and no countdown begins. A verification
        // run quits with code 1, since the race it needs will not come.
        if (verifyRun) {
            verifyFailed = true;
            engine::App::Quit(1);
        }
        return;
    }
    // Applied before BuildGrid, so the cars are constructed with this circuit's tuning already in
    // place.
    if (tuning != nullptr) tuning->ApplyFor(setup.trackId);
    BuildGrid();
    // BuildGrid sets racePlayers to 1 for the menu, so the real number has to be put back after
    // it. The loop below then decides again which cars are human.
    racePlayers = setup.players;
    raceLaps = setup.laps;

    // With raceSeed set, the same draws come out again. One generator serves the grid slots, the
    // elite drivers, the ERS seeds and the weather in turn, so an added or moved draw changes all
    // that follow it.
    engine::Random random(raceSeed ? *raceSeed
                                   : static_cast<uint64_t>(static_cast<int64_t>(engine::Guid::NewGuid().Hash())));
    const std::vector<int> slots = setup.DrawGridSlots(random);
    for (const auto& car : cars) {
        const bool human = car->id < racePlayers;
        const TyreKind tyre = human && car->id < 2 ? setup.tyres[car->id] : TyreKind::Medium;
        // A car beyond the drawn slots takes its own id as its slot.
        const int slot = car->id < static_cast<int>(slots.size()) ? slots[car->id] : car->id;
        car->Reset(raceLaps, tyre, slot);
        PresenterOf(*car).Reset(*car);
        car->automatic = human ? demo : true;
    }
    context->world.barriers.Destructible = true;
    context->world.barriers.Reset();

    const std::string owner = accounts != nullptr && accounts->LoggedIn() ? "user" : "guest";
    const auto rows = SingleRaceScores::Load(owner, setup.trackId, 5);
    // The first stored score covers five laps, so dividing by 5 gives an average lap: 450 seconds
    // become 90. Without a score the average is 0.
    const float personalAverage = rows.empty() ? 0.0f : static_cast<float>(rows.front().seconds / 5.0);
    EliteDriving::Assign(CarList(), racePlayers, random, personalAverage);

    for (int slot = 0; slot < 2; ++slot) {
        // A seed is drawn for both slots even with one player, so the number of draws made here
        // does not depend on how many race.
        const int seed = random.Next();
        const float baseIndex = slot < racePlayers && slot < static_cast<int>(cars.size())
                                    ? cars[slot]->BasePerformanceIndex()
                                    : 1.0f;
        ers[slot].Configure(context->rules.ers, setup.trackId, seed, baseIndex);
    }
    context->weather.Configure(raceLaps, track->Definition().PaceRatio() * 100.0f, random);

    // The clocks, notices and flags of the previous race are cleared before the state becomes
    // Countdown, so nothing of them carries over.
    accumulator = 0.0f;
    raceTime = 0.0f;
    preciseTime = 0.0;
    finishWait = 0.0f;
    for (RaceNotices& list : notices) list.Clear();
    damageInjected = false;
    countdown = 5.0f;
    state = RaceState::Countdown;
    if (ghost != nullptr) ghost->Begin();
    if (startSignal != nullptr) startSignal->ResetSequence();
    CameraUpdate(true);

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

void RacingGame::AdvanceChampionship() {
    // Recorded has to be set, and it is cleared when the round advances, so one result moves the
    // championship on just once.
    if (state != RaceState::Finished || !championship.Active || !championship.Recorded) return;
    // Round 2 is the last. After it the championship is cleared, and if setup.championship is
    // still on, BeginPreparedRace starts a new one.
    if (championship.Round >= 2) {
        championship.Clear();
    } else {
        championship.Recorded = false;
        championship.Round += 1;
    }
    state = RaceState::Menu;
    // The championship holds its own lap count, which replaces any number chosen in the set-up
    // since.
    if (championship.Active) setup.laps = championship.Laps;
    BeginRace();
}

void RacingGame::BuildGrid() {
    ReleaseCars();
    setup.Normalize();
    // The grid shown before a race has one human car; BeginPreparedRace sets the real number
    // afterwards.
    racePlayers = 1;
    raceLaps = setup.laps;
    // The old cars are already released here, so without a circuit the grid stays empty.
    if (!track) return;
    const std::vector<int> teams = setup.GridTeams();
    // The number passed is also the car's place in cars, which is why a player number can index
    // that list directly.
    for (size_t n = 0; n < teams.size(); ++n) MakeCar(static_cast<int>(n), teams[n]);
    for (StableCameraRig& rig : rigs) rig.Reset();
}

void RacingGame::MakeCar(int number, int team) {
    auto car = std::make_unique<RaceCar>(*context, number, team);
    AIPilot::Attach(*car);
    const bool human = number < racePlayers;
    car->automatic = human ? demo : true;
    const TyreKind tyre = human && number < 2 ? setup.tyres[number] : TyreKind::Medium;
    // No slot has been drawn yet, hence -1; BeginPreparedRace resets the car again with its drawn
    // slot.
    car->Reset(raceLaps, tyre, -1);
    // The car model comes with the car-model builder; the simulation runs without it.
    CarPresenter presenter;
    presenter.Reset(*car);
    presenter.Render(*car, 1.0f);
    // The presenter is set up from the car first, because the move leaves the local pointer null.
    // Both lists grow together, so a car and its presenter share an index.
    cars.push_back(std::move(car));
    presenters.push_back(std::move(presenter));
}

int RacingGame::OnlineERSSeed(const std::string& raceId, const std::string& key) {
    // Over the UTF-16 code units of raceId + ":" + key, in wrapping 32-bit arithmetic.
    const std::string text = raceId + ":" + key;
    // Each unit is folded in as h * 31 + unit, and unsigned arithmetic wraps by definition, so the
    // same raceId and key give the same seed on every machine. With both empty the text is ":",
    // which gives 17 * 31 + 58 = 585.
    uint32_t h = 17;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp = c;
        int extra = 0;
        // The lead byte tells how many bytes follow and holds the highest bits: 0xC3 gives 3 and
        // one more byte, and with 0xA9 the result is 3 * 64 + 41 = 233.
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
        // Six bits are added per following byte. The text's end stops the loop too, so a sequence
        // cut short counts with the bits read so far.
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        if (cp >= 0x10000) {
            // A code point above 0xFFFF counts as two surrogate units: 0x1F600 leaves 0xF600,
            // which is hashed as 0xD83D and then 0xDE00.
            cp -= 0x10000;
            h = h * 31u + (0xD800u + (cp >> 10));
            h = h * 31u + (0xDC00u + (cp & 0x3FF));
        } else {
            h = h * 31u + cp;
        }
    }
    // The bits are kept as they are, so hashes from 0x80000000 up come out as negative seeds.
    return static_cast<int>(h);
}

// Pit and ERS commands.

namespace {

// Tells whether a player's car can be serviced now: racing, not done, in the pit lane, within its
// own team's box and slow enough to count as stopped. Both bounds of player are checked before
// cars is read.
bool BoxTest(const RacingGame& game, int player) {
    if (game.state != RaceState::Racing || player < 0 || player >= game.racePlayers) return false;
    if (player >= static_cast<int>(game.cars.size())) return false;
    const RaceCar& car = *game.cars[player];
    return !car.Done() && car.inPitLane && car.track->Pit().InBox(car.teamId, car.distance, car.lateral) &&
           car.race->rules.tyres.WithinStopSpeed(car.speed);
}

}  // namespace

bool RacingGame::ConfirmPitService(int player, TyreKind kind, bool changeTyres, bool repair) {
    // Online, true means that the order was handed to the client, not that the stop was accepted.
    // The box test is left out on this path, as it is for the tyre and repair orders.
    if (OnlineActive(online)) {
        online->Action("pit_service", kind, changeTyres, repair);
        return true;
    }
    if (!BoxTest(*this, player)) return false;
    RaceCar& car = *cars[player];
    return car.pit.ConfirmService(kind, changeTyres, repair, &car.damage);
}

bool RacingGame::ConfirmTyre(int player, TyreKind kind) {
    if (OnlineActive(online)) {
        online->Action("pit_tyre", kind, false, false);
        return true;
    }
    if (!BoxTest(*this, player)) return false;
    return cars[player]->pit.Confirm(kind);
}

bool RacingGame::RepairCar(int player) {
    if (OnlineActive(online)) {
        online->Action("pit_repair", TyreKind::Medium, false, false);
        return true;
    }
    if (!BoxTest(*this, player)) return false;
    RaceCar& car = *cars[player];
    return car.pit.ConfirmRepair(&car.damage);
}

void RacingGame::OpenPit(int player) {
    if (OnlineActive(online)) {
        online->Action("pit_open", TyreKind::Medium, false, false);
        return;
    }
    if (state != RaceState::Racing || player < 0 || player >= racePlayers ||
        player >= static_cast<int>(cars.size()))
        return;
    RaceCar& car = *cars[player];
    if (car.Done() || !car.inPitLane) return;
    // Being in the pit lane is enough to open the pit menu; whether the car is in its box is
    // passed on with its speed, unlike the confirming calls, which refuse outside the box.
    car.pit.Reopen(car.track->Pit().InBox(car.teamId, car.distance, car.lateral), car.speed);
}

void RacingGame::CancelPit(int player) {
    if (OnlineActive(online)) {
        online->Action("pit_cancel", TyreKind::Medium, false, false);
        return;
    }
    // Cancelling asks for neither the pit lane nor a car still running, so it also works out on
    // the circuit.
    if (state != RaceState::Racing || player < 0 || player >= racePlayers ||
        player >= static_cast<int>(cars.size()))
        return;
    cars[player]->pit.Cancel();
}

bool RacingGame::ERSEnabled() const {
    // ERS needs a loaded circuit on which the rules allow it, and during an online race the
    // client's support as well.
    if (!track || !context->rules.ers.Enabled(track->Definition().Id)) return false;
    return !OnlineActive(online) || online->SupportsERS();
}

bool RacingGame::ActivateERS(int player) {
    if (player < 0 || player >= 2 || player >= static_cast<int>(cars.size())) return false;
    RaceCar& car = *cars[player];
    if (car.CrewControlsLocked()) return false;
    // The offer gate: racing, ERS on, the car running and free, its controller offering a boost.
    const ERSController& controller = ers[player];
    const bool ready = state == RaceState::Racing && ERSEnabled() && !car.Done() && !car.pit.Locked() &&
                       controller.Enabled && controller.Available && !controller.Active() &&
                       (!OnlineActive(online) || (!online->Overlay && !online->Spectating()));
    if (!ready) return false;
    // Online the boost is requested from the client, and just for slot 0, the own car; offline the
    // controller starts it at the present race time.
    if (OnlineActive(online)) return player == 0 && online->RequestERS();
    return ers[player].Activate(raceTime, car.BasePerformanceIndex());
}

// Classification.

int RacingGame::CompareRaceRank(const RaceCar& a, const RaceCar& b) {
    // A negative result puts a first. Finishers lead by time, then come running cars and after
    // them retired ones, both by distance, with the lower id first on a tie. A negative finishTime
    // means not finished.
    const bool af = a.finishTime >= 0.0f;
    const bool bf = b.finishTime >= 0.0f;
    if (af != bf) return af ? -1 : 1;
    if (af) {
        // The double is preferred because two close finishes can round to the same float; a
        // negative finishSeconds falls back to the float time.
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

int RacingGame::CompareNetworkRank(const RaceCar& a, const RaceCar& b) {
    return a.networkRank < b.networkRank ? -1 : a.networkRank > b.networkRank ? 1 : 0;
}

void RacingGame::FillRanked(std::vector<RaceCar*>& list) const {
    list.clear();
    for (const auto& car : cars) list.push_back(car.get());
    bool network = OnlineActive(online);
    // One car without a positive rank turns the network order off for the whole list, since a rank
    // of 0 would sort ahead of the leader.
    if (network)
        for (RaceCar* car : list)
            if (car->networkRank <= 0) network = false;
    auto compare = network ? CompareNetworkRank : CompareRaceRank;
    // An insertion sort in which a car moves only past those strictly behind it, so cars that
    // compare equal, such as two with the same finish time, keep their order from cars.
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

// The pointers are borrowed from cars, so they must not be kept across a grid rebuild.
std::vector<RaceCar*> RacingGame::Ranked() const {
    std::vector<RaceCar*> list;
    list.reserve(cars.size());
    FillRanked(list);
    return list;
}

// Returns -1 when no valid lap has been completed. Times of 92, 88 and 90 with the second lap
// invalid give 90.
float RacingGame::BestLap(const RaceCar& car) {
    float best = -1.0f;
    const LapProgress& p = car.progress;
    for (int lap = 0; lap < p.laps; ++lap) {
        // Stops as soon as either list is shorter than the lap count, so neither is read past its
        // end.
        if (lap >= static_cast<int>(p.lapTimes.size()) || lap >= static_cast<int>(p.validLaps.size())) break;
        if (!p.validLaps[lap]) continue;
        if (best < 0.0f || p.lapTimes[lap] < best) best = p.lapTimes[lap];
    }
    return best;
}

}  // namespace KagiroRacing
