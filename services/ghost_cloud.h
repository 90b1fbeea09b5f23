#pragma once

#include <string>

#include "engine/core/component.h"
#include "services/service_session.h"

namespace KagiroRacing {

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

    // A new personal best was stored: the next sync starts at once with the selected circuit.
    void RecordReady();
    // The circuit of cycle position i: the selected one at even positions, else catalog circuits from
    // the second onward.
    static std::string CircuitAt(int index, const std::string& selectedId);
};

}  // namespace KagiroRacing
