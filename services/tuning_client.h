#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "services/service_session.h"
#include "services/tyre_tuning.h"

namespace KagiroRacing {

class WebCall;
class WebTransport;

// Keeps the race rules in step with the service's tuning document: applies the cached document at
// start, polls every 3 s in the menu and during offline races (only the off-road values during a
// race), keeps the last good document and fetches once more before every race start.
class TuningClient : public engine::Component {
public:
    static constexpr std::string_view CacheKey = "FormulaPublicConfig";
    static constexpr float PollSeconds = 3.0f;
    static constexpr double TimeoutSeconds = 5.0;
    // Twice what a room carries of the document; a longer reply is refused unread.
    static constexpr std::size_t MaxReplyBytes = 64 * 1024;

    const ServiceSession* game = nullptr;
    bool Busy = false;
    // The last document applied successfully (or the cached one).
    TyreTuning Latest;
    float next = 0.0f;
    bool launchPending = false;

    // The transport of the fetches; null for WebTransport::Shared().
    WebTransport* transport = nullptr;
    std::function<float()> clock;

    TuningClient();

    // A fetch at once (after a user was applied).
    void RefreshNow();
    // Fetches once more, applies the latest document for the set-up circuit, then continues the start
    // while the menu is still shown.
    void BeforeRace(const std::function<void()>& launch);
    // Applies the latest document's rules for a circuit to the loaded race. When it fails as a whole
    // (it was taken during a race for its off-road values), the last document that applied whole is
    // applied instead, then the latest one's off-road values; false then.
    bool ApplyFor(const std::string& trackId);
    // Takes a document as a fetch does (all rules in the menu, only the off-road values during an
    // offline race, the cars' surface multipliers refreshed) and keeps it as the latest; stores nothing.
    // False changes nothing.
    bool Accept(TyreTuning document);

    void Start() override;
    void Update() override;

private:
    // The last document applied whole (the defaults until one is).
    TyreTuning lastWhole;

    // A fetch: sent now, taken when it has ended (at once when it ended already).
    std::shared_ptr<WebCall> Send();
    void Take(const std::shared_ptr<WebCall>& request);
    engine::Routine Finish(std::shared_ptr<WebCall> request);
    // Sends a fetch; true when it has already ended (and was taken).
    bool FetchNow();
    engine::Routine PreRace(std::shared_ptr<WebCall> request, std::function<void()> launch);
    void Launch(const std::function<void()>& launch);
    bool HasAccounts() const;
    WebTransport& Transport() const;
};

}  // namespace KagiroRacing
