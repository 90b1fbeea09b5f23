#pragma once

#include <functional>
#include <string>

#include "engine/core/component.h"
#include "services/portal_page.h"

namespace KagiroRacing {

class RacingGame;
class RaceCar;

// The web-service account client. Until the service client lands it plays as a guest: no user, no
// registered race, the race set-up page shown, and every race report dropped.
class AccountClient : public engine::Component {
public:
    RacingGame* game = nullptr;
    PortalPage Page = PortalPage::Settings;
    std::string Message;
    std::string SaveStatus;

    bool LoggedIn() const { return false; }
    bool Busy() const { return false; }
    // Queues an abandon report for an active registered race; there is none for a guest.
    void Abandon() {}
    // Car 0 got its final rank.
    void Finished(int rank) { (void)rank; }
    // A human car completed a lap.
    void Lap(const RaceCar& car) { (void)car; }
    // Registers the race with the service, then continues; a guest continues at once.
    void PrepareRace(const std::function<void()>& continuation) {
        if (continuation) continuation();
    }
};

}  // namespace KagiroRacing
