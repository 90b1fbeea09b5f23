/*
 * Syncs five-lap ghosts between the local store and the service, one circuit at a time. Update
 * waits for a menu or results screen, a free slot and a passed deadline, then starts Sync, which
 * downloads, lets AfterDownload settle which side wins, and uploads if the local run won. The
 * fields busy, next and trackIndex carry the schedule from one frame to the next. Owner and token
 * are captured at the start and compared again after each wait, since the login can change
 * meanwhile.
 */
#include "services/ghost_cloud.h"

#include <memory>

#include "engine/core/time.h"
#include "services/account_client.h"
#include "services/personal_ghost.h"
#include "track/track_catalog.h"

namespace KagiroRacing {

namespace {

// A reply's ghost field left at its initial value: the service sent none.
bool Carries(const GhostLap& ghost) {
    return !ghost.poses.empty() || !ghost.owner.empty() || !ghost.track.empty() || ghost.duration != 0.0f;
}

std::string Reason(const ApiReply& reply) { return reply.error.empty() ? std::string("连接失败") : reply.error; }

}  // namespace

GhostCloud::GhostCloud() : clock([] { return static_cast<float>(engine::Time::UnscaledTime()); }) {}

void GhostCloud::RecordReady() {
    // A zero deadline makes the next free Update start a sync; if one is running, it waits until
    // busy clears.
    next = 0.0f;
    trackIndex = 0;
    Status = "幽灵已存本机，等待上传";
}

std::string GhostCloud::CircuitAt(int index, const std::string& selectedId) {
    if (index % 2 == 0) return selectedId;
    // With the selected circuit at even positions, index 1 gives catalog entry 1, index 3 entry 2,
    // and the modulo wraps past the last entry to entry 0.
    return TrackCatalog::All()[static_cast<size_t>(((index + 1) / 2) % TrackCatalog::Count)].Id;
}

void GhostCloud::Update() {
    if (game == nullptr || game->VerificationMode()) return;
    AccountClient* accounts = GetComponent<AccountClient>();
    if (accounts == nullptr || !accounts->LoggedIn()) return;
    const std::string id = accounts->User->id;
    const std::string circuit = game->TrackId();
    // A new player or circuit drops the remaining wait and restarts the cycle at the selected
    // circuit.
    if (id != identity || circuit != selected) {
        identity = id;
        selected = circuit;
        next = 0.0f;
        trackIndex = 0;
    }
    const RaceState state = game->State();
    if ((state != RaceState::Menu && state != RaceState::Finished) || busy || clock() < next) return;
    busy = true;
    const std::string target = CircuitAt(trackIndex++, selected);
    StartRoutine(Sync(accounts, id, accounts->SessionToken(), target));
}

// What one sync decides after its download: keep the service's ghost, upload the local one, or
// neither. Returns the ghost to upload, if any.
std::optional<GhostLap> GhostCloud::AfterDownload(const std::string& key, const std::string& owner,
                                                  const std::string& circuit, const GhostLap& server) {
    // With a local 310 s and a valid server 300 s, the server ghost is saved and nothing is
    // uploaded; with 290 s against 300 s, the local one is returned. Equal times need neither.
    std::optional<GhostLap> local = PersonalGhost::Load(key, owner, circuit);
    if (PersonalGhost::Valid(&server, owner, circuit)) {
        if (!local || local->duration > server.duration) {
            PersonalGhost::Save(key, server);
            local = server;
        } else if (local->duration == server.duration) {
            return std::nullopt;
        }
    }
    // A server ghost that fails the validity check still blocks the upload unless the local time
    // is shorter.
    if (local && (!Carries(server) || local->duration < server.duration)) return local;
    return std::nullopt;
}

// The strings are taken by value because the coroutine outlives the call in Update that passed
// them.
engine::Routine GhostCloud::Sync(AccountClient* accounts, std::string owner, std::string token, std::string circuit) {
    // Set before the first wait, so a RecordReady arriving during the requests can zero it again
    // without being overwritten.
    next = clock() + PeriodSeconds;
    const std::string key = PersonalGhost::Key(owner, circuit);
    // The callback shares ownership of the reply, so the object lives as long as either side needs
    // it.
    auto download = std::make_shared<ApiReply>();
    engine::RoutineHandle fetch = StartRoutine(accounts->Request("/ghost5?track=" + circuit, std::nullopt,
                                                                 [download](const ApiReply& r) { *download = r; }));
    co_await engine::WaitFor(fetch);
    std::optional<GhostLap> upload;
    if (!Current(*accounts, owner, token)) {
        // Another account: the result is dropped.
    } else if (!download->ok) {
        Status = "幽灵云同步失败：" + Reason(*download) + "；将重试";
    } else {
        upload = AfterDownload(key, owner, circuit, download->ghost);
    }
    if (upload) {
        auto reply = std::make_shared<ApiReply>();
        const std::string body = engine::Json::ToJson(GhostUpload{circuit, *upload});
        engine::RoutineHandle send =
            StartRoutine(accounts->Request("/best-run", body, [reply](const ApiReply& r) { *reply = r; }));
        co_await engine::WaitFor(send);
        Uploaded(*accounts, owner, token, circuit, *reply);
    }
    // Both branches end here; until then Update starts no second sync.
    busy = false;
}

bool GhostCloud::Current(const AccountClient& accounts, const std::string& owner, const std::string& token) {
    return accounts.LoggedIn() && accounts.User->id == owner && accounts.SessionToken() == token;
}

void GhostCloud::Uploaded(const AccountClient& accounts, const std::string& owner, const std::string& token,
                          const std::string& circuit, const ApiReply& reply) {
    if (!reply.ok) Status = "幽灵上传失败：" + Reason(reply) + "；将重试";
    if (!Current(accounts, owner, token) || !reply.ok || !PersonalGhost::Valid(&reply.ghost, owner, circuit)) return;
    Status = "最佳总成绩与幽灵已一并同步 · " + TrackCatalog::Label(circuit);
    const std::string key = PersonalGhost::Key(owner, circuit);
    // Read again because a faster run may have been stored while the upload was under way.
    const auto local = PersonalGhost::Load(key, owner, circuit);
    if (!local || reply.ghost.duration < local->duration) PersonalGhost::Save(key, reply.ghost);
}

}  // namespace KagiroRacing
