#pragma once

#include "engine/core/component.h"
#include "services/service_session.h"

namespace KagiroRacing {

// The circuit best-times client. Stays off the web service until its own part lands.
class TrackRecordsClient : public engine::Component {
public:
    const ServiceSession* game = nullptr;
};

}  // namespace KagiroRacing
