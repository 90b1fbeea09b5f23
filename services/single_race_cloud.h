#pragma once

#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "services/service_session.h"

namespace KagiroRacing {

class AccountClient;

// Merges the service's five-lap totals into the local history every 15 s for a logged-in player in
// the menu or on the results, one circuit at a time in the ghost sync's cycle. Lives on its own object,
// made at load time.
class SingleRaceCloud : public engine::Component {
public:
    static constexpr float PeriodSeconds = 15.0f;
    static constexpr const char* ObjectName = "Single race cloud records";

    // The session, found by the component itself.
    const ServiceSession* game = nullptr;
    bool busy = false;
    float next = 0.0f;
    int index = 0;
    // The account id seen last.
    std::string owner;
    std::function<float()> clock;

    SingleRaceCloud();

    // The load-time hook: the object "Single race cloud records" with this component.
    static SingleRaceCloud* Install();

    void Update() override;

private:
    engine::Routine Sync(AccountClient* accounts, std::string account, std::string token, std::string circuit);
    AccountClient* accounts = nullptr;
};

}  // namespace KagiroRacing
