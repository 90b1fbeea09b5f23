/*
 * Keeps the logged-in account's single-race results in step with the service, one circuit at a
 * time, while the menu or the finished screen is up. Update first finds the AccountClient and
 * borrows its session, then starts Sync when none is running and the wait is over. Sync imports
 * the local ghost, requests the circuit's results and merges them into the local scores.
 */
#include "services/single_race_cloud.h"

#include <memory>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "services/account_client.h"
#include "services/ghost_cloud.h"
#include "services/single_race_scores.h"

namespace KagiroRacing {

SingleRaceCloud::SingleRaceCloud() : clock([] { return static_cast<float>(engine::Time::UnscaledTime()); }) {}

SingleRaceCloud* SingleRaceCloud::Install() {
    engine::Scene* scene = engine::Scene::Current();
    if (scene == nullptr) return nullptr;
    return scene->CreateObject(ObjectName)->AddComponent<SingleRaceCloud>();
}

void SingleRaceCloud::Update() {
    if (game == nullptr) {
        accounts = GetScene().FindObjectOfType<AccountClient>();
        if (accounts != nullptr) game = accounts->game;
        return;
    }
    if (game->VerificationMode() || accounts == nullptr || !accounts->LoggedIn()) return;
    const std::string id = accounts->User->id;
    // A change of account restarts the circuit sequence and drops the wait.
    if (id != owner) {
        owner = id;
        next = 0.0f;
        index = 0;
    }
    const RaceState state = game->State();
    if ((state != RaceState::Menu && state != RaceState::Finished) || busy || clock() < next) return;
    busy = true;
    const std::string circuit = GhostCloud::CircuitAt(index++, game->TrackId());
    StartRoutine(Sync(accounts, id, accounts->SessionToken(), circuit));
}

engine::Routine SingleRaceCloud::Sync(AccountClient* client, std::string account, std::string token,
                                      std::string circuit) {
    SingleRaceScores::ImportGhost(account, circuit);
    // Shared by the callback and this routine, so the reply stays alive for whichever of them ends
    // last.
    auto reply = std::make_shared<ApiReply>();
    engine::RoutineHandle fetch = StartRoutine(
        client->Request("/single-races?track=" + circuit, std::nullopt, [reply](const ApiReply& r) { *reply = r; }));
    co_await engine::WaitFor(fetch);
    // The login may have changed during the wait; a reply for another account or an older token is
    // not merged.
    const bool current = client->LoggedIn() && client->User->id == account && client->SessionToken() == token;
    if (current && reply->ok) {
        SingleRaceScores::Merge(account, circuit, reply->singles);
        if (client->Page == PortalPage::Profile && client->FilterTrack == circuit)
            client->Trials = SingleRaceScores::Load(account, circuit, 5);
    }
    // Reached after a failed or outdated reply too, so the next circuit still gets its turn after
    // the usual period.
    busy = false;
    next = clock() + PeriodSeconds;
}

}  // namespace KagiroRacing
