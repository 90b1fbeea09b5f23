/*
 * Fetches the best times of the circuits over the web and turns them into ready label texts.
 * Update decides when to fetch, from the race state, the clock and the network's reachability;
 * Fetch waits for the reply and hands it to Apply, which replaces the labels only if the whole
 * reply holds up. The busy flag keeps a single fetch in flight, and next holds the earliest time
 * of the following one.
 */
#include "services/track_records_client.h"

#include <cmath>

#include "engine/core/time.h"
#include "race/race_session.h"
#include "services/account_client.h"
#include "services/web_transport.h"
#include "track/track_catalog.h"

namespace KagiroRacing {

TrackRecordsClient::TrackRecordsClient()
    : labels(TrackCatalog::Count), clock([] { return static_cast<float>(engine::Time::UnscaledTime()); }) {}

std::string TrackRecordsClient::Url() { return AccountClient::ApiUrl() + "/track-bests"; }

std::string TrackRecordsClient::Label(std::string_view circuitId) const {
    const auto& all = TrackCatalog::All();
    for (int i = 0; i < TrackCatalog::Count; ++i)
        if (all[i].Id == circuitId) return labels[i];
    return std::string(Heading) + "  ·  暂无记录";
}

bool TrackRecordsClient::Apply(std::string_view json) {
    Reply reply;
    if (!engine::Json::TryFromJson(json, reply) || !reply.ok) return false;
    // -1 marks a circuit without a row yet, as 0 is a real answer (no record). A second row for a
    // circuit finds a value of 0 or more and refuses the reply; a -1 left at the end does too.
    std::vector<double> seconds(TrackCatalog::Count, -1.0);
    const auto& all = TrackCatalog::All();
    for (const Row& row : reply.records) {
        if (!std::isfinite(row.seconds) || row.seconds < 0.0 || (row.seconds > 0.0 && row.seconds < ShortestRecord))
            return false;
        for (int i = 0; i < TrackCatalog::Count; ++i) {
            if (all[i].Id != row.track) continue;
            if (seconds[i] >= 0.0) return false;
            seconds[i] = row.seconds;
        }
    }
    for (double s : seconds)
        if (s < 0.0) return false;
    for (int i = 0; i < TrackCatalog::Count; ++i)
        labels[i] = std::string(Heading) +
                    (seconds[i] > 0.0 ? "  " + TimeText(static_cast<float>(seconds[i])) : std::string("  ·  暂无记录"));
    return true;
}

void TrackRecordsClient::OnFocus(bool focused) {
    if (focused) next = 0.0f;
}

void TrackRecordsClient::Update() {
    if (game == nullptr || GetComponent<AccountClient>() == nullptr) return;
    const RaceState state = game->State();
    // Coming back to the menu makes a fetch due at once, whatever wait was left.
    if (state != previous) {
        previous = state;
        if (state != RaceState::Menu) return;
        next = 0.0f;
    } else if (state != RaceState::Menu) {
        return;
    }
    if (busy) return;
    const float now = clock();
    if (now < next) return;
    if (!reachable()) {
        next = now + OfflineSeconds;
        return;
    }
    busy = true;
    // Assumes failure: the retry is set 30 s ahead before the routine starts, and only a good
    // reply moves it to 300 s.
    next = now + RetrySeconds;
    StartRoutine(Fetch());
}

WebTransport& TrackRecordsClient::Transport() const {
    return transport != nullptr ? *transport : WebTransport::Shared();
}

engine::Routine TrackRecordsClient::Fetch() {
    const std::shared_ptr<WebCall> request = Transport().Send("GET", Url(), {}, "", TimeoutSeconds, MaxReplyBytes);
    co_await engine::WaitFor(request);
    if (request && request->Succeeded() && Apply(request->Text())) {
        loaded = true;
        // A failure after an earlier success leaves the old labels standing; the "not connected"
        // text appears only while nothing was ever loaded.
        next = clock() + PeriodSeconds;
    } else if (!loaded) {
        for (std::string& label : labels) label = std::string(Heading) + "  ·  暂未连接";
    }
    busy = false;
}

}  // namespace KagiroRacing
