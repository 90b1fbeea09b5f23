#pragma once

#include <string>
#include <vector>

#include "race/race_state.h"
#include "services/api_records.h"

namespace KagiroRacing {

class Circuit;
class RaceCar;
class RaceSetup;
struct RaceRules;

// What the web-service clients read of the session, and what they ask of the parts of the game that lie
// above them (touch controls, tuning, local records). The hooks without a body do nothing by default.
class ServiceSession {
public:
    virtual ~ServiceSession() = default;
    virtual RaceState State() const = 0;
    // The circuit of the race set-up.
    virtual std::string TrackId() const = 0;
    // Car 0, null without a grid.
    virtual RaceCar* Player() const = 0;

    // The menu's race set-up: mode, laps, circuit, team slots.
    virtual const RaceSetup& Setup() const = 0;
    // The set-up's first team slot takes the account's team (the grid follows by RefreshGrid).
    virtual void ChooseOwnTeam(int team) = 0;
    // The set-up of the race the service registered, as it stands.
    virtual void UseSetup(const RaceSetup& setup) = 0;
    // Verification runs keep the account flows off the web service.
    virtual bool VerificationMode() const { return false; }
    // The circuit of the championship's current round; empty when no championship is active.
    virtual std::string ChampionshipTrack() const { return {}; }
    // Rebuilds the menu grid (after the player's team slot changed).
    virtual void RefreshGrid() {}

    // The touch layout of an owner: the given layout text, else the one stored locally for that owner;
    // an empty owner and layout give the default layout.
    virtual void LoadTouchLayout(const std::string& owner, const std::string& layout) {
        (void)owner;
        (void)layout;
    }
    void DefaultTouchLayout() { LoadTouchLayout({}, {}); }

    // The loaded circuit, null before the first load.
    virtual const Circuit* LoadedCircuit() const { return nullptr; }
    // The cars of the grid, car 0 first.
    virtual std::vector<RaceCar*> CarList() const { return {}; }
    virtual int PlayerCount() const { return 1; }
    virtual int RaceLaps() const { return 0; }
    virtual float RaceTime() const { return 0.0f; }
    virtual bool OnlineActive() const { return false; }
    // The rule tables of the loaded circuit's race, which a tuning document writes; null before a load.
    virtual RaceRules* Rules() const { return nullptr; }
};

}  // namespace KagiroRacing
