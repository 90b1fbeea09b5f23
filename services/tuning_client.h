#pragma once

#include <functional>
#include <string>

#include "engine/core/component.h"
#include "services/service_session.h"

namespace KagiroRacing {

// The server tuning document client. Until it lands no document is fetched and the built-in rules hold.
class TuningClient : public engine::Component {
public:
    const ServiceSession* game = nullptr;
    // Fetches the latest document before a race, then continues.
    void BeforeRace(const std::function<void()>& continuation) {
        if (continuation) continuation();
    }
    // Applies the latest document's rules for a circuit; none is held yet.
    void ApplyFor(const std::string& trackId) { (void)trackId; }
};

}  // namespace KagiroRacing
