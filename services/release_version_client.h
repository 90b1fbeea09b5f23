#pragma once

#include "engine/core/component.h"
#include "services/service_session.h"

namespace KagiroRacing {

// The new-version notice client. Stays off the web service until its own part lands.
class ReleaseVersionClient : public engine::Component {
public:
    const ServiceSession* game = nullptr;
};

}  // namespace KagiroRacing
