#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "engine/io/json.h"
#include "services/service_session.h"
#include "services/web_transport.h"

namespace KagiroRacing {

class WebTransport;

// The new-version notice: polls the service's latest published version while the menu is shown and
// says whether it is newer than the installed one.
class ReleaseVersionClient : public engine::Component {
public:
    struct Release {
        std::string version;
    };
    using Version = std::array<int, 4>;

    static constexpr float RetrySeconds = 30.0f;
    static constexpr float PeriodSeconds = 300.0f;
    static constexpr float OfflineSeconds = 5.0f;
    static constexpr double TimeoutSeconds = 5.0;
    static constexpr size_t MaxVersionLength = 40;
    // The version record is a few short fields; a longer reply is refused unread.
    static constexpr size_t MaxReplyBytes = 4 * 1024;

    const ServiceSession* game = nullptr;
    std::string LatestVersion;
    bool HasUpdate = false;
    bool busy = false;
    float next = 0.0f;
    bool reachability = true;
    // The installed version text; only its part before the first "-" counts.
    std::string installed;

    // The clock and the network reachability (replaced by tests).
    // The transport of the fetches; null for WebTransport::Shared().
    WebTransport* transport = nullptr;
    std::function<float()> clock;
    std::function<bool()> reachable = [] { return WebTransport::Reachable(); };

    ReleaseVersionClient();

    // Takes a reply; false (and nothing changed) when it does not read or its version does not parse.
    bool ApplyResponse(std::string_view json);
    // 2 to 4 dot-separated parts of digits, each a 32-bit signed integer; at most 40 characters.
    static std::optional<Version> Parse(std::string_view text);
    static bool IsNewer(std::string_view latest, std::string_view installed);

    void Start() override;
    void Update() override;
    void OnFocus(bool focused) override;

private:
    engine::Routine Fetch();
    WebTransport& Transport() const;
};

KAGIRO_JSON_RECORD(ReleaseVersionClient::Release, version)

}  // namespace KagiroRacing
