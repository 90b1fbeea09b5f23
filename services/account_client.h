#pragma once

#include <functional>
#include <string>

#include "engine/core/component.h"
#include "services/service_session.h"
#include "services/portal_page.h"

namespace KagiroRacing {

class RaceCar;

// The web-service account client. Until the service client lands it plays as a guest: once started it
// shows the race set-up page; there is no user, no registered race, and every race report is dropped.
class AccountClient : public engine::Component {
public:
    const ServiceSession* game = nullptr;
    PortalPage Page = PortalPage::Entry;
    std::string Message;
    std::string SaveStatus;

    // Without the session check the player goes straight to the race set-up page as a guest.
    void Start() override { Page = PortalPage::Settings; }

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
