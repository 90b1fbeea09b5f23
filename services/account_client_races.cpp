/*
 * Takes a race from the start gate to its stored result. PrepareRace either launches at once
 * without a registration or first drains the account's old reports and registers, which sets
 * ActiveRaceId and activeOwner. While activeOwner is still the logged-in account, Lap, Finished
 * and Abandon turn race events into reports that Enqueue appends to the outbox. Update starts
 * Pump, which sends them oldest first, one at a time. The routines suspend while they wait, so the
 * login can change under them and is checked again afterwards.
 */
#include "engine/random/guid.h"
#include "engine/store/key_value_store.h"
#include "race/race_car.h"
#include "race/race_setup.h"
#include "services/account_client.h"
#include "services/personal_ghost.h"
#include "services/single_race_scores.h"

namespace KagiroRacing {

namespace {

std::vector<ScoreRow> FiveLapRowsOf(const std::vector<ScoreRow>& rows, const std::string& track) {
    std::vector<ScoreRow> kept;
    for (const ScoreRow& row : rows)
        if (row.track == track && row.laps == 5) kept.push_back(row);
    return kept;
}

}  // namespace

bool AccountClient::HasPending() const {
    return LoggedIn() && reports.HasItemsOf(User->id);
}

// The start gate.

void AccountClient::PrepareRace(std::function<void()> launch) {
    const bool verification = game != nullptr && game->VerificationMode();
    const bool localDuel = game != nullptr && game->Setup().mode == RaceMode::LocalDuel;
    // Guests, local duels and verification runs skip this branch and race unregistered. The null
    // test also covers Register, which uses game unchecked.
    if (LoggedIn() && !localDuel && !verification && game != nullptr) {
        // A call made while another flow runs is ignored, and its launch is not queued.
        if (Busy) return;
        if (!User->has_team) {
            Page = PortalPage::Profile;
            Message = "请先设置车队名称和配色。";
            return;
        }
        if (HasPending())
            StartRoutine(WaitForReports(std::move(launch)));
        else
            StartRoutine(Register(std::move(launch)));
        return;
    }
    // With no active race id, Enqueue drops whatever this race reports.
    ActiveRaceId.reset();
    SaveStatus.clear();
    if (launch) launch();
}

engine::Routine AccountClient::WaitForReports(std::function<void()> launch) {
    Busy = true;
    // Lets Update start the pump on its next pass instead of waiting out an earlier retry delay.
    // If a send then fails 2 seconds in, the retry at 17 still falls before the 25-second
    // deadline.
    retryAt = 0.0;
    Message = "正在同步上一场成绩，同步后自动开赛…";
    const double deadline = Now() + PendingWaitSeconds;
    while (HasPending() && Now() < deadline) co_await engine::NextFrame{};
    Busy = false;
    if (HasPending()) {
        Message = "成绩仍在等待同步，请检查网络后再试。";
        co_return;
    }
    // HasPending is also false after a sign-out, so the login is tested before Register reads
    // User.
    if (LoggedIn()) co_await engine::WaitFor(StartRoutine(Register(std::move(launch))));
}

engine::Routine AccountClient::Register(std::function<void()> launch) {
    Busy = true;
    const RaceSetup& setup = game->Setup();
    const int team = setup.teams[0];
    // Copied because User may be replaced or cleared during the waits below; IsOwner compares
    // against this copy after each reply.
    const std::string owner = User->id;

    RaceRequest request;
    request.race_id = engine::Guid::NewGuid().ToString();
    request.laps = setup.laps;
    request.mode = setup.mode == RaceMode::TimeTrial ? "time_trial" : "competitive";
    if (setup.championship) {
        // A championship not yet begun opens on the first circuit.
        const std::string round = game->ChampionshipTrack();
        request.track = round.empty() ? "kagiro" : round;
    } else {
        request.track = setup.trackId;
    }

    if (request.mode == "competitive") {
        auto singles = std::make_shared<Answer>();
        co_await engine::WaitFor(Ask("/single-races?track=" + request.track, std::nullopt, singles));
        // A failed reply only skips the merge. This download and the ghost below are optional;
        // only a refused registration stops the launch.
        if (singles->reply.ok && IsOwner(owner))
            SingleRaceScores::Merge(owner, request.track, FiveLapRowsOf(singles->reply.singles, request.track));
        if (!IsOwner(owner)) {
            Busy = false;
            co_return;
        }
    }

    auto ghost = std::make_shared<Answer>();
    co_await engine::WaitFor(Ask("/ghost5?track=" + request.track, std::nullopt, ghost));
    if (ghost->reply.ok && IsOwner(owner)) PersonalGhost::Offer(owner, request.track, ghost->reply.ghost);
    if (!IsOwner(owner)) {
        Busy = false;
        co_return;
    }

    auto race = std::make_shared<Answer>();
    co_await engine::WaitFor(Ask("/races", engine::Json::ToJson(request), race));
    if (race->reply.ok && IsOwner(owner)) {
        // A service that accepts without naming the race keeps the id it was sent.
        ActiveRaceId = race->reply.race_id.empty() ? request.race_id : race->reply.race_id;
        activeOwner = owner;
        Message.clear();
        SaveStatus = "成绩自动保存";
        // The set-up races what the service registered.
        RaceSetup registered = setup;
        registered.laps = request.laps;
        registered.trackId = request.track;
        registered.mode = request.mode == "time_trial" ? RaceMode::TimeTrial : RaceMode::Competitive;
        registered.teams[0] = team;
        game->UseSetup(registered);
        // Cleared before launch, so that code run by it is not turned away by the Busy test in
        // PrepareRace.
        Busy = false;
        if (launch) launch();
        co_return;
    }
    // If the service accepted but the account changed meanwhile, the routine ends here with no
    // error message and no launch.
    if (!race->reply.ok) Message = race->reply.error;
    Busy = false;
}

// Reports.

void AccountClient::Lap(const RaceCar& car) {
    if (car.id != 0 || game == nullptr || game->Setup().mode == RaceMode::TimeTrial) return;
    const LapProgress& progress = car.progress;
    // The lap just completed is the last entry: laps of 3 reads index 2, and laps of 0 gives -1,
    // which is refused below.
    const int index = progress.laps - 1;
    if (index < 0 || index >= static_cast<int>(progress.lapDurations.size()) ||
        index >= static_cast<int>(progress.validLaps.size()))
        return;
    LapRequest report;
    report.race_id = ActiveRaceId.value_or("");
    report.lap = progress.laps;
    report.seconds = progress.lapDurations[index];
    report.elapsed = progress.lapStartedAt;
    report.valid = progress.validLaps[index];
    Enqueue("/lap", engine::Json::ToJson(report));
}

void AccountClient::Finished(int rank) {
    if (game == nullptr) return;
    const RaceCar* car = game->Player();
    if (car == nullptr) return;
    const RaceSetup& setup = game->Setup();
    if (setup.mode == RaceMode::Competitive) {
        if (car->retired || !car->progress.finished) return;
        // One invalid lap turns the whole finish into an abandon report. SaveStatus is set after
        // Abandon because Enqueue overwrites it.
        if (!car->progress.AllValid()) {
            Abandon();
            SaveStatus = "包含无效圈，本场竞技成绩不入榜";
            return;
        }
        FinishRequest report;
        report.race_id = ActiveRaceId.value_or("");
        report.rank = rank;
        report.seconds = car->finishSeconds;
        Enqueue("/finish", engine::Json::ToJson(report));
        // Must follow Enqueue, which discards reports once the id is gone.
        ActiveRaceId.reset();
    } else if (setup.mode == RaceMode::TimeTrial) {
        if (!car->retired && car->progress.finished && car->progress.AllValid() && car->finishSeconds > 0.0) {
            // Time trial totals are kept locally, under "guest" without a login. The registration
            // is then closed through Abandon, even after a valid run.
            SingleRaceScores::Save(LoggedIn() ? User->id : "guest", setup.trackId, setup.laps, car->finishSeconds,
                                   car->team);
            Abandon();
            SaveStatus = LoggedIn() ? "总成绩已存本机，成绩与幽灵等待成对同步" : "单人赛总成绩已保存到本机";
        } else {
            Abandon();
            SaveStatus = "包含无效圈或未完赛，本场总成绩不入榜";
        }
    }
}

void AccountClient::Abandon() {
    if (ActiveRaceId && !ActiveRaceId->empty()) {
        RaceRequest report;
        report.race_id = *ActiveRaceId;
        Enqueue("/abandon", engine::Json::ToJson(report));
    }
    ActiveRaceId.reset();
}

void AccountClient::Enqueue(const std::string& path, const std::string& json) {
    // Reports are accepted only for a registered race and only while the account that registered
    // it is logged in, so a race is never credited to another account.
    if (!ActiveRaceId || ActiveRaceId->empty() || !LoggedIn() || User->id != activeOwner) return;
    reports.Append({activeOwner, path, json}, Store());
    retryAt = 0.0;
    SaveStatus = "成绩同步中…";
}

// The pump.

void AccountClient::Update() {
    if (!LoggedIn() || pumping || !reports.HasItemsOf(User->id) || Now() < retryAt) return;
    StartRoutine(Pump());
}

engine::Routine AccountClient::Pump() {
    pumping = true;
    while (LoggedIn()) {
        const PendingScore* oldest = reports.Oldest(User->id);
        if (oldest == nullptr) break;
        // Copied because the outbox can gain or lose items while the request is awaited, which
        // could invalidate the pointer.
        const PendingScore item = *oldest;
        auto answer = std::make_shared<Answer>();
        co_await engine::WaitFor(Ask(item.path, item.json, answer));
        if (answer->reply.ok) {
            reports.ClearRefusals();
            reports.Remove(item, Store());
            // Asks about the item's own account, since User may have changed during the request.
            SaveStatus = reports.HasItemsOf(item.account) ? "成绩同步中…" : "成绩已保存";
            continue;
        }
        SaveStatus = "成绩尚未保存：" + answer->reply.error;
        // A report the service keeps refusing is given up, so it cannot hold back later races for ever.
        const bool refused = answer->outcome.readable && ReportOutbox::IsRefusal(answer->outcome.status);
        // When Refused returns true, the loop goes straight on to the next oldest report;
        // otherwise the same one is tried again after the delay.
        if (refused && reports.Refused(item, Store())) continue;
        // A failure that is not a refusal, such as an unreadable reply, breaks the run of
        // refusals, so being offline does not count against a report.
        if (!refused) reports.ClearRefusals();
        retryAt = Now() + RetrySeconds;
        pumping = false;
        co_return;
    }
    pumping = false;
}

}  // namespace KagiroRacing
