/*
 * Fetches the tuning document and applies it to the race rules, with a stored copy for the next
 * start. Every fetch goes through Send, which sets Busy, and must end in Take, which clears it;
 * between them a routine waits unless the call has already ended. Take passes a readable document
 * to Accept, and only an accepted one is written to the store. BeforeRace runs the same pair once
 * more and then Launch, which starts the race whether or not that fetch succeeded.
 */
#include "services/tuning_client.h"

#include "engine/core/time.h"
#include "engine/store/key_value_store.h"
#include "race/race_car.h"
#include "services/account_client.h"
#include "services/web_transport.h"

namespace KagiroRacing {

TuningClient::TuningClient() : clock([] { return static_cast<float>(engine::Time::UnscaledTime()); }) {}

bool TuningClient::HasAccounts() const { return GetComponent<AccountClient>() != nullptr; }

WebTransport& TuningClient::Transport() const {
    return transport != nullptr ? *transport : WebTransport::Shared();
}

void TuningClient::Start() {
    if (game == nullptr || game->VerificationMode()) return;
    bool read = false;
    TyreTuning cached = engine::Json::FromJson<TyreTuning>(engine::KeyValueStore::Shared().Get(CacheKey), &read);
    if (!read) return;
    RaceRules scratch;
    // Without a loaded race the document is applied to throwaway rules, which still tells whether
    // it would be accepted.
    RaceRules* rules = game->Rules() != nullptr ? game->Rules() : &scratch;
    if (cached.Apply(*rules)) {
        Latest = std::move(cached);
        lastWhole = Latest;
    }
}

bool TuningClient::ApplyFor(const std::string& trackId) {
    RaceRules scratch;
    RaceRules* rules = game != nullptr && game->Rules() != nullptr ? game->Rules() : &scratch;
    if (Latest.ApplyFor(trackId, *rules)) {
        lastWhole = Latest;
        return true;
    }
    // A race on another circuit has fresh rules: they get the last whole document, and the off-road
    // values taken during the last race stay.
    lastWhole.ApplyFor(trackId, *rules);
    Latest.ApplyRoadFor(trackId, rules->vehicle);
    return false;
}

void TuningClient::Update() {
    if (game == nullptr || !HasAccounts() || game->VerificationMode() || Busy) return;
    // During an online race no poll is sent; offline races go on polling for the off-road values.
    if (game->State() != RaceState::Menu && game->OnlineActive()) return;
    if (clock() < next) return;
    FetchNow();
}

void TuningClient::RefreshNow() {
    next = 0.0f;
    if (game != nullptr && game->State() == RaceState::Menu && !Busy) FetchNow();
}

std::shared_ptr<WebCall> TuningClient::Send() {
    Busy = true;
    // Counted from the sending, not the reply: a fetch that takes 4 s is followed by the next one
    // as soon as Busy clears.
    next = clock() + PollSeconds;
    return Transport().Send("GET", AccountClient::ApiUrl() + "/online/tuning", {}, "", TimeoutSeconds, MaxReplyBytes);
}

bool TuningClient::FetchNow() {
    std::shared_ptr<WebCall> request = Send();
    if (request == nullptr || request->Done()) {
        Take(request);
        return true;
    }
    StartRoutine(Finish(std::move(request)));
    return false;
}

// The request is taken by value so the routine keeps the call alive while it waits.
engine::Routine TuningClient::Finish(std::shared_ptr<WebCall> request) {
    co_await engine::WaitFor(request);
    Take(request);
}

void TuningClient::Take(const std::shared_ptr<WebCall>& request) {
    TyreTuning document;
    if (request && request->Succeeded() && game != nullptr && engine::Json::TryFromJson(request->Text(), document)) {
        if (Accept(std::move(document))) {
            // Stores Latest, since the local document was moved away into Accept.
            engine::KeyValueStore& store = engine::KeyValueStore::Shared();
            store.Set(CacheKey, engine::Json::ToJson(Latest));
            store.Save();
        }
    }
    Busy = false;
}

bool TuningClient::Accept(TyreTuning document) {
    if (game == nullptr) return false;
    RaceRules scratch;
    RaceRules* rules = game->Rules() != nullptr ? game->Rules() : &scratch;
    bool applied = false;
    // In an online race neither branch runs, so the document is refused and Latest stays as it
    // was.
    if (game->State() == RaceState::Menu)
        applied = document.ApplyFor(game->TrackId(), *rules);
    else if (!game->OnlineActive())
        applied = document.ApplyRoadFor(game->TrackId(), rules->vehicle);
    if (!applied) return false;
    // Only a document applied in the menu counts as whole. This copy must come before the move
    // into Latest below.
    if (game->State() == RaceState::Menu) lastWhole = document;
    // Each car carries its own multiplier, so cars already off the road get the new value now;
    // those on it get 1.
    for (RaceCar* car : game->CarList())
        car->surfaceMultiplier = car->OffRoad() ? rules->vehicle.OffRoadMultiplier : 1.0f;
    Latest = std::move(document);
    return true;
}

void TuningClient::BeforeRace(const std::function<void()>& launch) {
    // While a start is pending, a further request is dropped and its launch function is not
    // called.
    if (launchPending) return;
    launchPending = true;
    if (Busy) {
        // A null request tells PreRace to wait for the running fetch to end and then send its own.
        StartRoutine(PreRace(nullptr, launch));
        return;
    }
    std::shared_ptr<WebCall> request = Send();
    // A fetch that ends at once (no service) starts the race within this call.
    if (request == nullptr || request->Done()) {
        Take(request);
        Launch(launch);
        return;
    }
    StartRoutine(PreRace(std::move(request), launch));
}

engine::Routine TuningClient::PreRace(std::shared_ptr<WebCall> request, std::function<void()> launch) {
    if (request == nullptr) {
        co_await engine::WaitUntil{[this] { return !Busy; }};
        request = Send();
    }
    co_await engine::WaitFor(request);
    Take(request);
    Launch(launch);
}

void TuningClient::Launch(const std::function<void()>& launch) {
    // The player may have left the menu during the wait; then nothing is launched, but the pending
    // flag is still cleared so that a later start can go through.
    if (game != nullptr && game->State() == RaceState::Menu) {
        ApplyFor(game->TrackId());
        if (launch) launch();
    }
    launchPending = false;
}

}  // namespace KagiroRacing
