#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "engine/io/json.h"
#include "services/service_session.h"
#include "services/web_transport.h"

namespace KagiroRacing {

class WebTransport;

// The service's best time of every catalog circuit, one label per circuit for the set-up card.
// Polls while the menu is shown.
class TrackRecordsClient : public engine::Component {
public:
    struct Row {
        std::string track;
        double seconds = 0.0;
    };
    struct Reply {
        bool ok = false;
        std::vector<Row> records;
    };

    static constexpr std::string_view Heading = "赛道纪录";
    static constexpr double ShortestRecord = 40.0;
    static constexpr float RetrySeconds = 30.0f;
    static constexpr float PeriodSeconds = 300.0f;
    static constexpr float OfflineSeconds = 10.0f;
    static constexpr double TimeoutSeconds = 5.0;
    // One row per circuit; a longer reply is refused unread.
    static constexpr size_t MaxReplyBytes = 16 * 1024;

    const ServiceSession* game = nullptr;
    // One per catalog circuit, in catalog order.
    std::vector<std::string> labels;
    bool busy = false;
    bool loaded = false;
    float next = 0.0f;
    RaceState previous = RaceState::Menu;

    // The transport of the fetches; null for WebTransport::Shared().
    WebTransport* transport = nullptr;
    std::function<float()> clock;
    std::function<bool()> reachable = [] { return WebTransport::Reachable(); };

    TrackRecordsClient();

    // The circuit's label; empty before the first fetch has ended.
    std::string Label(std::string_view circuitId) const;
    static std::string Url();
    // Takes a reply whole: exactly one row per catalog circuit, each 0 (no record) or at least 40 s.
    bool Apply(std::string_view json);

    void Update() override;
    void OnFocus(bool focused) override;

private:
    engine::Routine Fetch();
    WebTransport& Transport() const;
};

KAGIRO_JSON_RECORD(TrackRecordsClient::Row, track, seconds)
KAGIRO_JSON_RECORD(TrackRecordsClient::Reply, ok, records)

}  // namespace KagiroRacing
