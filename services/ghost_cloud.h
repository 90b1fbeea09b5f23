#pragma once

#include <string>

#include "engine/core/component.h"
#include "services/service_session.h"

namespace KagiroRacing {

// The cloud sync of five-lap ghosts. Stays off the web service until its own part lands.
class GhostCloud : public engine::Component {
public:
    const ServiceSession* game = nullptr;
    // The sync status shown with the results.
    std::string Status;
};

}  // namespace KagiroRacing
