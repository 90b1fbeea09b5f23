#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "services/service_session.h"

namespace KagiroRacing {

class AccountClient;

// Keeps a logged-in player's five-lap ghosts in step with the service: every 15 s in the menu or on
// the results it fetches one circuit's ghost, keeps it when faster, and uploads the local one when
// that is faster. The circuits alternate: the selected one, then each catalog circuit in turn.
class GhostCloud : public engine::Component {
public:
    static constexpr float PeriodSeconds = 15.0f;

    const ServiceSession* game = nullptr;
    // The sync status shown with the results.
    std::string Status;
    bool busy = false;
    float next = 0.0f;
    std::string identity;
    std::string selected;
    int trackIndex = 0;
    // The unscaled clock (replaced by tests).
    std::function<float()> clock;

    GhostCloud();

    // A new personal best was stored: the next sync starts at once with the selected circuit.
    void RecordReady();
    // The circuit of cycle position i: the selected one at even positions, else catalog circuits from
    // the second onward.
    static std::string CircuitAt(int index, const std::string& selectedId);

    void Update() override;

private:
    engine::Routine Sync(AccountClient* accounts, std::string owner, std::string token, std::string circuit);
    static bool Current(const AccountClient& accounts, const std::string& owner, const std::string& token);
    static std::optional<GhostLap> AfterDownload(const std::string& key, const std::string& owner,
                                                 const std::string& circuit, const GhostLap& server);
    void Uploaded(const AccountClient& accounts, const std::string& owner, const std::string& token,
                  const std::string& circuit, const ApiReply& reply);
};

}  // namespace KagiroRacing
