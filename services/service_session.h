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
    virtual RaceSetup& Setup() = 0;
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
    // The tuning client fetches its document now.
    virtual void RefreshTuning() {}

    // The local five-lap totals history: merge the service's rows of a circuit, read an owner's best
    // totals (fastest first) and save a new total.
    virtual void MergeSingleRaces(const std::string& owner, const std::string& trackId,
                                  const std::vector<ScoreRow>& rows) {
        (void)owner;
        (void)trackId;
        (void)rows;
    }
    virtual std::vector<ScoreRow> SingleRaceTotals(const std::string& owner, const std::string& trackId, int laps) {
        (void)owner;
        (void)trackId;
        (void)laps;
        return {};
    }
    virtual void SaveSingleRace(const std::string& owner, const std::string& trackId, int laps, double seconds,
                                const std::string& team) {
        (void)owner;
        (void)trackId;
        (void)laps;
        (void)seconds;
        (void)team;
    }
    // The service's ghost of an owner on a circuit at a race start: stored in place of the local one when
    // it is valid for them and there is none or it is strictly faster.
    virtual void OfferServerGhost(const std::string& owner, const std::string& trackId, const GhostLap& ghost) {
        (void)owner;
        (void)trackId;
        (void)ghost;
    }

    // The loaded circuit, null before the first load.
    virtual const Circuit* LoadedTrack() const { return nullptr; }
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
