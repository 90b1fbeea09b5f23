#pragma once

#include <string>

#include "engine/core/component.h"
#include "online/online_session.h"
#include "race/race_session.h"
#include "race/tyre_kind.h"

namespace KagiroRacing {

class RaceCar;

// The online session. Until online play lands it never connects: no race view is loaded, so the
// session always runs its offline race loop.
class OnlineClient : public engine::Component, public OnlineRace {
public:
    const OnlineSession* game = nullptr;
    bool Overlay = false;

    bool Active() const override { return false; }
    bool Loaded() const override { return false; }
    bool Completed() const override { return false; }
    bool Spectating() const override { return false; }
    bool SupportsERS() const override { return true; }
    bool OverlayShown() const override { return Overlay; }
    bool Host() const override { return false; }
    void ToggleOverlay() override { Overlay = !Overlay; }
    RaceCar* WatchedCar() const { return nullptr; }

    void TickFrame() {}
    void RenderCars() {}
    void Leave() override {}
    void Command(const std::string& type, const std::string& id, const std::string& text) override {
        (void)type;
        (void)id;
        (void)text;
    }
    void Action(const std::string& action, TyreKind kind, bool changeTyres, bool repair) override {
        (void)action;
        (void)kind;
        (void)changeTyres;
        (void)repair;
    }
    bool RequestERS() override { return false; }
};

}  // namespace KagiroRacing
