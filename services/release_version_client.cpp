/*
 * Compares the version published by the service with the installed one. Update decides on each
 * call whether a fetch is due, and Fetch hands the reply to ApplyResponse, which sets
 * LatestVersion and HasUpdate. The busy flag keeps one fetch in flight at a time, and next holds
 * the earliest clock time for another.
 */
#include "services/release_version_client.h"

#include <charconv>

#include "engine/core/app.h"
#include "engine/core/time.h"
#include "services/account_client.h"
#include "services/web_transport.h"

namespace KagiroRacing {

ReleaseVersionClient::ReleaseVersionClient()
    : installed(engine::App::Version()), clock([] { return static_cast<float>(engine::Time::UnscaledTime()); }) {}

std::optional<ReleaseVersionClient::Version> ReleaseVersionClient::Parse(std::string_view text) {
    if (text.empty() || text.size() > MaxVersionLength) return std::nullopt;
    // Parts left out stay 0, so "1.4" and "1.4.0" compare as equal.
    Version version{0, 0, 0, 0};
    size_t parts = 0;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Rejects a leading, trailing or doubled dot, and a fifth part.
        if (part.empty() || parts == version.size()) return std::nullopt;
        // Needed because from_chars would accept a minus sign.
        for (char c : part)
            if (c < '0' || c > '9') return std::nullopt;
        int value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
        version[parts++] = value;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts < 2) return std::nullopt;
    return version;
}

bool ReleaseVersionClient::IsNewer(std::string_view latest, std::string_view installedText) {
    const auto a = Parse(latest);
    const auto b = Parse(installedText);
    // Arrays compare part by part as numbers, so 1.10 is newer than 1.9; text that does not parse
    // is never newer.
    return a && b && *a > *b;
}

bool ReleaseVersionClient::ApplyResponse(std::string_view json) {
    Release release;
    if (!engine::Json::TryFromJson(json, release) || !Parse(release.version)) return false;
    LatestVersion = release.version;
    // Cuts a suffix such as "-beta", which Parse would refuse; without a "-" the whole text is
    // used.
    HasUpdate = IsNewer(release.version, std::string_view(installed).substr(0, installed.find('-')));
    return true;
}

void ReleaseVersionClient::Start() { reachability = reachable(); }

void ReleaseVersionClient::OnFocus(bool focused) {
    if (focused) next = 0.0f;
}

void ReleaseVersionClient::Update() {
    const bool reach = reachable();
    // A change in reachability drops the remaining wait, so a restored connection is used at once.
    if (reach != reachability) {
        next = 0.0f;
        reachability = reach;
    }
    if (game == nullptr || GetComponent<AccountClient>() == nullptr || game->VerificationMode()) return;
    if (game->State() != RaceState::Menu || busy) return;
    const float now = clock();
    if (now < next) return;
    if (!reach) {
        next = now + OfflineSeconds;
        return;
    }
    busy = true;
    // Set before the fetch, so a failed one is retried after 30 seconds; success replaces it with
    // 300 seconds from the reply.
    next = now + RetrySeconds;
    StartRoutine(Fetch());
}

WebTransport& ReleaseVersionClient::Transport() const {
    return transport != nullptr ? *transport : WebTransport::Shared();
}

engine::Routine ReleaseVersionClient::Fetch() {
    const std::shared_ptr<WebCall> request =
        Transport().Send("GET", AccountClient::ApiUrl() + "/online/version", {{"Cache-Control", "no-cache"}}, "",
                         TimeoutSeconds, MaxReplyBytes);
    co_await engine::WaitFor(request);
    if (request && request->Succeeded() && ApplyResponse(request->Text())) next = clock() + PeriodSeconds;
    busy = false;
}

}  // namespace KagiroRacing
