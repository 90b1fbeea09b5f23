/*
 * Carries an online race from load to finish, for the host and for everyone else. Prepare resets
 * the per-race state and starts the race from the room's roster; TickFrame then follows the server
 * clock. The host runs fixed steps on the input packets it holds and sends snapshots, while the
 * others send one input per step, predict their own car and draw from received snapshots.
 * ReceiveSnapshot keeps the newest state of each car in latest, and TakeOver continues from that
 * store when this client has to run the simulation itself.
 */
#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "online/online_client.h"
#include "online/online_metrics.h"
#include "presentation/car_presenter.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "track/circuit.h"
#include "track/pit_lane.h"

namespace KagiroRacing {

using engine::Log;

namespace {

// A racer whose record fails validation is left out with a warning and the rest still start, so
// the grid can be shorter than the roster, or empty.
OnlineGrid GridOf(const OnlineRoom& room, bool ersSupported, bool host) {
    OnlineGrid grid;
    grid.authority = host;
    grid.trackId = room.track;
    grid.raceId = room.race;
    grid.laps = room.race_laps;
    grid.ersSupported = ersSupported;
    for (const OnlinePerson& person : room.roster) {
        std::string reason;
        if (!OnlineValidation::Racer(person, reason)) {
            Log::Warning("ONLINE_SKIPPED racer \"" + person.id + "\": " + reason);
            continue;
        }
        OnlineRacer racer;
        racer.id = person.id;
        racer.team = person.team;
        racer.skin = person.skin;
        racer.tyre = static_cast<TyreKind>(person.tyre);
        racer.grid = person.grid;
        racer.slot = person.slot;
        grid.racers.push_back(std::move(racer));
    }
    return grid;
}

}  // namespace

// Race load.

void OnlineClient::Prepare(bool acknowledge) {
    RaceSession* race = Race();
    if (!Room || race == nullptr) return;
    // A repeated call for the race already loaded must not reset a running race. It also returns
    // before the loaded message, so that is not sent twice.
    if (loaded && race->OnlineRaceId() == Room->race) return;
    completed = false;
    loaded = true;
    watchOnly = false;
    SpectatedIndex = 0;
    contactWorld.Clear();
    simulationTime = 0.0;
    physicsAccumulator = 0.0f;
    clockStarted = false;
    Overlay = false;
    remoteClock = 0.0;
    prediction.reset();
    snapshotSequence = 0;
    // Any sequence number from 0 up passes the age test in ReceiveSnapshot, so a new race is not
    // measured against the numbers of the last one.
    lastSequence = -1;
    inputSequence = 0;
    nextRetireRequest = nextState = nextCrew = 0.0f;
    inputs.clear();
    inputAt.clear();
    latest.clear();
    lastWeather.reset();
    awaitingHostSnapshot = false;
    // StaleHost measures silence from this moment, so the three seconds count from the load and
    // not from the previous race's last snapshot.
    lastArrival = Unscaled();
    lastSnapshotTime = 0.0;
    OnlineGrid grid = GridOf(*Room, supportsERS, IsHost());
    // The room's document over the built-in tables; refused whole, the race keeps the built-in ones.
    bool tuned = false;
    if (Room->tuning) {
        tuned = ApplyTuning && ApplyTuning(Room->tuning->document, grid.rules);
        if (!tuned) {
            // ApplyTuning writes straight into grid.rules, so a refusal may leave some values
            // changed; starting from fresh rules drops them. A document with no ApplyTuning set
            // counts as refused too.
            grid.rules = RaceRules();
            Log::Warning("ONLINE_TUNING race=" + Room->race + " the room's tuning document was refused");
        }
    }
    if (!race->StartOnline(grid, MyId)) {
        // Nothing to race: the view is not built.
        loaded = false;
        Message = "无法载入联机比赛";
        return;
    }
    Log::Info("ONLINE_RULES race=" + Room->race + " tuned=" + (tuned ? "1" : "0") +
              " mechanicalGrip=" + std::to_string(grid.rules.vehicle.MechanicalGrip) +
              " stopKph=" + std::to_string(grid.rules.tyres.StopKph) +
              " ersMultiplier=" + std::to_string(grid.rules.ers.Multiplier));
    // Has to follow StartOnline, which sets up the race. Snapshots carry cars and weather but no
    // barrier state, so a barrier broken on one machine would not be broken on the others.
    if (race->context) race->context->world.barriers.Destructible = false;
    SyncOwnERS();
    if (acknowledge) {
        OnlinePacket loadedPacket;
        loadedPacket.type = "loaded";
        loadedPacket.race = Room->race;
        Send(loadedPacket);
    }
}

// The race frame.

void OnlineClient::TickFrame() {
    ONLINE_METRIC_SCOPE(OnlineMetrics::Area::Tick);
    TickNetworkFrame();
}

void OnlineClient::TickNetworkFrame() {
    RaceSession* race = Race();
    // While awaitingHostSnapshot is set, a new host neither steps nor publishes; ReceiveSnapshot
    // clears the flag once the cars are placed.
    if (!Active() || race == nullptr || awaitingHostSnapshot) return;
    if (Room->state == "loading") {
        race->SetCountdown(5.0f);
        return;
    }
    // Negative before the start. With start_at 100 and a server time of 97, elapsed is -3 and left
    // is 3; at 102, elapsed is 2 and left is 0.
    const double elapsed = ServerNow() - Room->start_at;
    const float left = static_cast<float>(std::max(0.0, -elapsed));
    // Once clockStarted is set, a server clock that slips back behind start_at cannot return the
    // race to this branch.
    if (elapsed < 0.0 && !clockStarted) {
        race->BeginCountdown(left);
        return;
    }
    race->SetCountdown(left);
    if (!clockStarted) {
        clockStarted = true;
        // The first racing frame makes up for its own lateness, up to 0.1 s or about six steps. A
        // frame 0.04 s late starts with 0.04 in the accumulator; one 10 s late starts with 0.1.
        physicsAccumulator = static_cast<float>(std::clamp(elapsed, 0.0, 0.1));
    }
    if (race->state == RaceState::Finished) return;
    if (race->state == RaceState::Countdown) race->StartRacing();

    CarInput input;
    if (!Overlay && !Spectating()) {
        if (VerificationInput)
            input = VerificationInput();
        else if (game != nullptr)
            input = game->ReadInput();
    }
    // After a long stall the time beyond 0.2 s is dropped, which limits a frame to about twelve
    // new steps instead of a burst that would delay the next frame as well.
    const float dt = std::min(clocks.frame(), 0.2f);
    physicsAccumulator += dt;

    if (IsHost()) {
        OnlinePacket own = InputPacket(input);
        own.id = MyId;
        // The host's own input goes into the same map as the relayed ones, so HostInputs::Read
        // treats all cars alike. Its time is renewed each frame, just before the steps that use
        // it.
        inputs[MyId] = own;
        inputAt[MyId] = Unscaled();
        // The remainder stays for the next frame: 0.010 left over plus a 0.025 frame gives two
        // steps and leaves about 0.0017. RenderCars uses that rest as the fraction between steps.
        while (physicsAccumulator >= StepSeconds) {
            physicsAccumulator -= StepSeconds;
            HostStep(StepSeconds);
        }
        OnlineCrew* crew = game != nullptr ? game->Crew() : nullptr;
        if (crew != nullptr && Unscaled() >= nextCrew) {
            // Crew state goes out up to five times a second while the crew is active, otherwise
            // about once a second.
            nextCrew = Unscaled() + (crew->NetworkActive() ? 0.2f : 1.0f);
            OnlinePacket packet;
            packet.type = "crew";
            packet.race = Room->race;
            packet.time = simulationTime;
            packet.crew = crew->CaptureOnline();
            packet.crewStrikes = crew->StrikeCount();
            Send(packet);
        }
        if (Unscaled() >= nextState) {
            // At most twenty snapshots a second. The next one is timed from now, so a slow frame
            // does not cause several to be sent in a row.
            nextState = Unscaled() + 0.05f;
            Publish();
        }
        return;
    }
    while (physicsAccumulator >= StepSeconds) {
        physicsAccumulator -= StepSeconds;
        // A spectator still drains the accumulator but sends and predicts nothing.
        if (Spectating()) continue;
        // Each step has its own packet and number, even when several steps in one frame share the
        // same input. Prediction gets the same number that the host later records in
        // networkInputAck.
        OnlinePacket packet = InputPacket(input);
        Send(packet);
        // Checked again after every Send, so the loop stops at once if the race is no longer
        // active.
        if (!Active()) return;
        if (prediction) prediction->Step(packet.seq, input, StepSeconds, race->raceTime);
    }
    RenderRemote(dt);
}

// Every call uses up a sequence number: one per frame on the host, one per step elsewhere. The up
// and down flags repeat the analog values as on or off, so a throttle of 0.3 also sets up.
OnlinePacket OnlineClient::InputPacket(const CarInput& input) {
    OnlinePacket p;
    p.type = "input";
    p.race = Room ? Room->race : std::string();
    p.seq = ++inputSequence;
    p.throttle = input.throttle;
    p.brake = input.brake;
    p.turn = input.steering;
    p.analogInput = true;
    p.analogBrake = true;
    p.up = input.throttle > 0.0f;
    p.down = input.brake > 0.0f;
    return p;
}

// Every source is set to Relayed, the host's own car included, so each car's input comes from
// HostInputs::Read. The clock moves first, so the step is given the time at its end.
void OnlineClient::HostStep(float dt) {
    RaceSession* race = Race();
    if (race == nullptr || !race->context || !race->track) return;
    simulationTime += dt;
    StepPlan plan;
    plan.authority = StepAuthority::Host;
    plan.sources.fill(InputSource::Relayed);
    plan.inputs = &hostInputs;
    plan.hostClock = simulationTime;
    hostInputs.now = Unscaled();
    race->Step(plan, dt);
    SyncOwnERS();
}

CarInput OnlineClient::HostInputs::Read(InputSource source, RaceCar& car, const std::vector<RaceCar*>& cars,
                                        float dt) {
    (void)source;
    (void)cars;
    (void)dt;
    CarInput input;
    auto held = client.inputs.find(car.networkId);
    // A car that has sent nothing yet gets a neutral input.
    if (held == client.inputs.end()) return input;
    car.networkInputAck = held->second.seq;
    auto at = client.inputAt.find(car.networkId);
    // An input 0.6 s old is still acknowledged but drives nothing.
    if (at != client.inputAt.end() && now - at->second < 0.6f) {
        const OnlinePacket& p = held->second;
        input.throttle = p.InputThrottle();
        input.brake = p.InputBrake();
        // std::clamp would let a NaN through, so a value that is not finite becomes straight ahead
        // first.
        input.steering = std::isfinite(p.turn) ? std::clamp(p.turn, -1.0f, 1.0f) : 0.0f;
        // InputPacket sends no separate reverse flag, so any braking also counts as holding
        // reverse.
        input.reverseHeld = p.InputBrake() > 0.0f;
    }
    return input;
}

void OnlineClient::HostInputs::PrepareTraffic(const std::vector<RaceCar*>& cars) {
    OnlineCrew* crew = client.game != nullptr ? client.game->Crew() : nullptr;
    if (crew != nullptr) crew->PrepareTraffic(cars);
}

void OnlineClient::HostInputs::SimulateContacts(float dt) {
    OnlineCrew* crew = client.game != nullptr ? client.game->Crew() : nullptr;
    if (crew != nullptr) crew->SimulateContacts(dt);
}

bool OnlineClient::HostInputs::LapCounted(RaceCar& car, int place, int before) {
    // The host's own car: its lap notice.
    if (place != 0 || car.networkId != client.MyId) return false;
    // before is the index of the lap's duration; outside the list, the notice is given -1 instead
    // of reading past the end.
    const double duration = before >= 0 && before < static_cast<int>(car.progress.lapDurations.size())
                                ? car.progress.lapDurations[before]
                                : -1.0;
    client.Post("lap",
                "第 " + std::to_string(car.progress.laps) + " 圈完成 · " + TimeText(static_cast<float>(duration)),
                4.0f);
    return true;
}

void OnlineClient::Publish() {
    ONLINE_METRIC_SCOPE(OnlineMetrics::Area::Publish);
    PublishPacket();
}

void OnlineClient::PublishPacket() {
    RaceSession* race = Race();
    if (race == nullptr || !Room) return;
    const std::vector<RaceCar*> ranked = race->Ranked();
    // Without a leader there is nothing to measure gaps from. Returning here also leaves the
    // sequence number unused.
    if (ranked.empty()) return;
    auto runner = [](const RaceCar& car) {
        RaceTimeline::Runner r;
        r.timeline = &car.timeline;
        r.classificationDistance = car.ClassificationDistance();
        // A negative finishSeconds means the car has not finished.
        r.finished = car.finishSeconds >= 0.0;
        r.finishSeconds = car.finishSeconds;
        r.retired = car.retired;
        r.networkGap = car.networkGap;
        return r;
    };
    const RaceTimeline::Runner leader = runner(*ranked.front());
    OnlinePacket p;
    p.type = "snapshot";
    p.race = Room->race;
    p.seq = ++snapshotSequence;
    p.time = simulationTime;
    for (RaceCar* car : Cars()) {
        OnlineCarState state = car->CaptureOnline();
        // The gap label is set here and not left to the car, because it needs the leader's
        // timeline as well as the car's own.
        state.gap = RaceTimeline::Label(runner(*car), leader, race->raceTime);
        p.cars.push_back(std::move(state));
    }
    if (race->context) p.weather = race->context->weather.CaptureOnline();
    Send(p);
}

// Relayed race messages.

void OnlineClient::ApplyAction(const OnlinePacket& p) {
    RaceSession* race = Race();
    RaceCar* car = CarOf(p.id);
    // A car that is done, or a race not in its racing state, ignores every action, including one
    // that arrives late.
    if (race == nullptr || car == nullptr || car->Done() || race->state != RaceState::Racing) return;
    if (p.action == "ers") {
        if (supportsERS && !car->CrewControlsLocked())
            car->onlineERS.Activate(race->raceTime, car->BasePerformanceIndex());
        return;
    }
    if (p.action == "recover") {
        race->RecoverCar(*car);
        // Recovery can move the car abruptly, so contact corrections built up around its old place
        // are dropped.
        contactWorld.Clear();
        return;
    }
    // Cancelling comes before the box test, so it also works while the car is moving or outside
    // its box.
    if (p.action == "pit_cancel") {
        car->pit.Cancel();
        return;
    }
    // The remaining pit actions need all three: the car in the pit lane, inside its own team's
    // box, and slow enough to count as stopped.
    const bool inBox = car->inPitLane && car->track->Pit().InBox(car->teamId, car->distance, car->lateral) &&
                       car->race->rules.tyres.WithinStopSpeed(car->speed);
    if (!inBox) return;
    if (p.action == "pit_open") {
        car->pit.Reopen(inBox, car->speed);
    } else if (p.action == "pit_tyre") {
        // The tyre arrives as a plain number in the packet, so it is checked before the pit stop
        // uses it.
        if (IsTyreKind(p.tyre)) car->pit.Confirm(p.tyre);
    } else if (p.action == "pit_service") {
        if (IsTyreKind(p.tyre)) car->pit.ConfirmService(p.tyre, p.changeTyres, p.repair, &car->damage);
    } else if (p.action == "pit_repair") {
        car->pit.ConfirmRepair(&car->damage);
    }
}

void OnlineClient::RetireCar(RaceCar& car, float raceDistance, float at) {
    car.retirementDistance = raceDistance;
    car.retired = true;
    car.speed = 0.0f;
    car.retiredAt = at;
}

void OnlineClient::ReceiveSnapshot(OnlinePacket& p) {
    // With 40 as the last number, 39 is dropped while 40 and 41 are accepted.
    if (p.seq < lastSequence) return;
    // States that would index outside the game's tables are dropped.
    auto bad = std::remove_if(p.cars.begin(), p.cars.end(), [](const OnlineCarState& s) {
        std::string reason;
        if (OnlineValidation::CarState(s, reason)) return false;
        Log::Warning("ONLINE_SKIPPED car state \"" + s.id + "\": " + reason);
        return true;
    });
    p.cars.erase(bad, p.cars.end());
    // Keeps the own counter at or above what was received, so a snapshot published later from here
    // gets a higher number.
    snapshotSequence = std::max(snapshotSequence, p.seq);
    lastSequence = p.seq;
    lastArrival = Unscaled();
    lastSnapshotTime = p.time;
    ReceivedSnapshots += 1;
    lastWeather = p.weather;
    // A running host is the authority on motion, so it takes ranks, gaps, finishing and retirement
    // from the snapshot but leaves its own positions and speeds alone.
    if (IsHost() && !awaitingHostSnapshot) {
        for (const OnlineCarState& s : p.cars) {
            latest[s.id] = s;
            RaceCar* car = CarOf(s.id);
            if (car == nullptr) continue;
            car->networkRank = s.rank;
            car->networkGap = s.gap;
            car->networkFinishOrder = s.finishOrder;
            car->networkRetireOrder = s.retireOrder;
            if (s.retired && !car->retired) RetireCar(*car, s.raceDistance, s.retiredAt);
            if (s.finished) car->finalRank = s.rank;
        }
        if (p.complete) EndRace();
        return;
    }
    const bool awaiting = awaitingHostSnapshot;
    AcceptState(p);
    // A waiting new host adopts the snapshot's time and places. Setting previousPosition as well
    // keeps the next drawing from sliding the car over from its old place.
    if (awaiting) {
        simulationTime = p.time;
        for (RaceCar* car : Cars()) {
            auto it = latest.find(car->networkId);
            if (it == latest.end()) continue;
            car->position = car->previousPosition = engine::Vector3(it->second.x, it->second.y, it->second.z);
            car->yaw = it->second.yaw;
            if (game != nullptr)
                if (CarPresenter* presenter = game->Presenter(*car)) presenter->Sync(*car);
        }
        awaitingHostSnapshot = false;
    }
    if (p.complete) EndRace();
}

void OnlineClient::EndRace() {
    completed = true;
    if (RaceSession* race = Race()) race->MarkFinished();
    Overlay = false;
}

// Continues from the last snapshot and not from the predicted state: if that was at 62.4 s, the
// simulation resumes at 62.4. The next snapshot is numbered lastSequence + 1, so the others do not
// drop it as old.
void OnlineClient::TakeOver() {
    RaceSession* race = Race();
    if (race == nullptr) return;
    physicsAccumulator = 0.0f;
    // Keeps TickNetworkFrame from showing the countdown again or adding its first-frame catch-up.
    clockStarted = true;
    prediction.reset();
    simulationTime = lastSnapshotTime;
    race->SetClocks(simulationTime);
    snapshotSequence = lastSequence;
    // If the room already holds results, stepping waits for one more snapshot; otherwise it
    // resumes on the next frame.
    awaitingHostSnapshot = Room && !Room->results.empty();
    if (lastWeather && race->context) race->context->weather.ApplyOnline(&*lastWeather);
    OnlineCrew* crew = game != nullptr ? game->Crew() : nullptr;
    if (crew != nullptr) crew->RestoreOnlineAuthority();
    for (RaceCar* car : Cars()) {
        auto it = latest.find(car->networkId);
        if (it == latest.end()) continue;
        car->ApplyOnline(it->second);
        car->position = car->previousPosition = engine::Vector3(it->second.x, it->second.y, it->second.z);
        car->yaw = it->second.yaw;
        // Follows the position change, so the projection belongs to the restored place.
        car->RefreshProjection();
        if (game != nullptr)
            if (CarPresenter* presenter = game->Presenter(*car)) presenter->Sync(*car);
    }
    Log::Info("ONLINE_TAKEOVER race=" + (Room ? Room->race : std::string()) + " time=" +
              std::to_string(simulationTime) + " awaiting=" + (awaitingHostSnapshot ? "1" : "0"));
}

void OnlineClient::StaleHost() {
    if (!Active() || Room->state != "racing" || IsHost()) return;
    // Three seconds is about sixty snapshots at the host's normal rate, so ordinary jitter does
    // not raise the notice.
    if (Unscaled() - lastArrival > 3.0f) Post("online-stale", "联机同步延迟，正在等待房主…", 1.0f);
}

void OnlineClient::SyncOwnERS() {
    if (RaceSession* race = Race()) race->FollowOnlineERS();
}

// Race commands.

void OnlineClient::Action(const std::string& action, TyreKind kind, bool changeTyres, bool repair) {
    if (!Active() || Spectating()) return;
    OnlinePacket p;
    p.type = "action";
    p.race = Room->race;
    p.action = action;
    p.tyre = static_cast<int>(kind);
    p.changeTyres = changeTyres;
    p.repair = repair;
    Send(p);
}

// True means the request was made, not that the boost is running. The host applies it directly
// through the same ApplyAction as relayed requests; others send it, and the tyre and repair
// arguments are unused for this action.
bool OnlineClient::RequestERS() {
    RaceSession* race = Race();
    RaceCar* own = CarOf(MyId);
    if (!supportsERS || !Active() || Spectating() || race == nullptr || own == nullptr) return false;
    if (own->CrewControlsLocked() || race->state != RaceState::Racing || !own->onlineERS.Available) return false;
    if (IsHost()) {
        OnlinePacket p;
        p.type = "action";
        p.id = MyId;
        p.action = "ers";
        p.race = Room->race;
        ApplyAction(p);
    } else {
        Action("ers", TyreKind::Medium, false, false);
    }
    return true;
}

// Sends a request at most every two seconds and does not mark the car retired itself.
void OnlineClient::Retire() {
    if (!Active() || Spectating() || Unscaled() < nextRetireRequest) return;
    nextRetireRequest = Unscaled() + 2.0f;
    OnlinePacket p;
    p.type = "retire";
    p.race = Room->race;
    Send(p);
}

// The message goes out first, then the local race and room are dropped without waiting for a
// reply.
void OnlineClient::Leave() {
    OnlinePacket p;
    p.type = "leave";
    Send(p);
    EndRaceView();
    Room.reset();
    RoomChat.clear();
    if (game != nullptr) game->ClearRoomField();
}

}  // namespace KagiroRacing
