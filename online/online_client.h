#pragma once

#include <string>

#include "engine/core/component.h"
#include "race/tyre_kind.h"

namespace KagiroRacing {

class RacingGame;
class RaceCar;

// The online session. Until online play lands it never connects: no race view is loaded, so the
// session always runs its offline race loop.
class OnlineClient : public engine::Component {
public:
    RacingGame* game = nullptr;
    bool Overlay = false;

    bool Active() const { return false; }
    bool Loaded() const { return false; }
    bool Completed() const { return false; }
    bool Spectating() const { return false; }
    bool SupportsERS() const { return true; }
    RaceCar* WatchedCar() const { return nullptr; }

    void TickFrame() {}
    void RenderCars() {}
    void Leave() {}
    void Command(const std::string& type, const std::string& id, const std::string& text) {
        (void)type;
        (void)id;
        (void)text;
    }
    void Action(const std::string& action, TyreKind kind, bool changeTyres, bool repair) {
        (void)action;
        (void)kind;
        (void)changeTyres;
        (void)repair;
    }
    bool RequestERS() { return false; }
};

}  // namespace KagiroRacing
