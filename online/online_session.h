#pragma once

#include <string>
#include <vector>

#include "race/car_input.h"
#include "crew/online_crew_state.h"
#include "race/race_state.h"

namespace KagiroRacing {

class CarPresenter;
class RaceCar;
class RaceSession;

// The pit crew as the online race drives and mirrors it.
class OnlineCrew {
public:
    virtual ~OnlineCrew() = default;
    virtual bool NetworkActive() const = 0;
    virtual std::vector<OnlineCrewState> CaptureOnline() = 0;
    virtual int StrikeCount() const = 0;
    virtual void ReceiveOnline(const std::vector<OnlineCrewState>& states, double time, int strikes) = 0;
    virtual void RestoreOnlineAuthority() = 0;
    virtual void PrepareTraffic(const std::vector<RaceCar*>& cars) = 0;
    virtual void SimulateContacts(float dt) = 0;
};

// What the online client reads of the account it plays as.
class OnlineAccount {
public:
    virtual ~OnlineAccount() = default;
    virtual bool LoggedIn() const = 0;
    virtual std::string UserId() const = 0;
    virtual std::string SessionToken() const = 0;
    // The service's API base, "https://host/games/kagiro-racing/api".
    virtual std::string ApiUrl() const = 0;
    // Shows the online page of the front end.
    virtual void ShowOnlinePage() {}
};

// What the online client reads of the session.
class OnlineSession {
public:
    virtual ~OnlineSession() = default;
    virtual RaceState State() const = 0;
    // The cars in grid order.
    virtual std::vector<RaceCar*> CarList() const = 0;
    // The race session the online view is built in.
    virtual RaceSession& Session() = 0;
    // What is drawn of a car; null when nothing is.
    virtual CarPresenter* Presenter(const RaceCar& car) {
        (void)car;
        return nullptr;
    }
    virtual OnlineCrew* Crew() { return nullptr; }
    virtual OnlineAccount* Account() { return nullptr; }
    // The local driver's controls this frame.
    virtual CarInput ReadInput() { return {}; }
    // The interface's online text fields.
    virtual void ClearOnlineFields() {}
    virtual void ClearRoomField() {}
    virtual void ClearDirectField(const std::string& peer) { (void)peer; }
};

}  // namespace KagiroRacing
