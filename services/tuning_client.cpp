#include "services/tuning_client.h"

#include "engine/core/time.h"
#include "engine/store/key_value_store.h"
#include "race/race_car.h"
#include "services/account_client.h"

namespace KagiroRacing {

TuningClient::TuningClient() : clock([] { return static_cast<float>(engine::Time::UnscaledTime()); }) {}

bool TuningClient::HasAccounts() const { return GetComponent<AccountClient>() != nullptr; }

void TuningClient::Start() {
    if (game == nullptr || game->VerificationMode()) return;
    TyreTuning cached;
    bool read = false;
    cached = engine::Json::FromJson<TyreTuning>(engine::KeyValueStore::Shared().Get(CacheKey), &read);
    if (!read) return;
    RaceRules scratch;
    RaceRules* rules = game->Rules() != nullptr ? game->Rules() : &scratch;
    if (cached.Apply(*rules)) Latest = std::move(cached);
}

bool TuningClient::ApplyFor(const std::string& trackId) {
    RaceRules scratch;
    RaceRules* rules = game != nullptr && game->Rules() != nullptr ? game->Rules() : &scratch;
    return Latest.ApplyFor(trackId, *rules);
}

void TuningClient::Update() {
    if (game == nullptr || !HasAccounts() || game->VerificationMode() || Busy) return;
    if (game->State() != RaceState::Menu && game->OnlineActive()) return;
    if (clock() < next) return;
    Busy = true;
    StartRoutine(Fetch());
}

void TuningClient::RefreshNow() {
    next = 0.0f;
    if (game != nullptr && game->State() == RaceState::Menu && !Busy) {
        Busy = true;
        StartRoutine(Fetch());
    }
}

engine::Routine TuningClient::Fetch() {
    Busy = true;
    next = clock() + PollSeconds;
    const PlainFetchHandle request = send(ServiceApiUrl() + "/online/tuning", {}, TimeoutSeconds);
    co_await engine::WaitFor(request);
    TyreTuning document;
    if (request && request->Succeeded() && game != nullptr &&
        engine::Json::TryFromJson(request->Text(), document)) {
        RaceRules scratch;
        RaceRules* rules = game->Rules() != nullptr ? game->Rules() : &scratch;
        bool applied = false;
        if (game->State() == RaceState::Menu)
            applied = document.ApplyFor(game->TrackId(), *rules);
        else if (!game->OnlineActive())
            applied = document.ApplyRoadFor(game->TrackId(), rules->vehicle);
        if (applied) {
            for (RaceCar* car : game->CarList())
                car->surfaceMultiplier = car->OffRoad() ? rules->vehicle.OffRoadMultiplier : 1.0f;
            engine::KeyValueStore& store = engine::KeyValueStore::Shared();
            store.Set(CacheKey, engine::Json::ToJson(document));
            store.Save();
            Latest = std::move(document);
        }
    }
    Busy = false;
}

void TuningClient::BeforeRace(const std::function<void()>& launch) {
    if (launchPending) return;
    launchPending = true;
    StartRoutine(PreRace(launch));
}

engine::Routine TuningClient::PreRace(std::function<void()> launch) {
    co_await engine::WaitUntil{[this] { return !Busy; }};
    Busy = true;
    co_await engine::WaitFor(StartRoutine(Fetch()));
    if (game != nullptr && game->State() == RaceState::Menu) {
        ApplyFor(game->TrackId());
        if (launch) launch();
    }
    launchPending = false;
}

}  // namespace KagiroRacing
