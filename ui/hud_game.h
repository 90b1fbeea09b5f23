#pragma once

#include <string>
#include <vector>

#include "engine/math/vector2.h"
#include "engine/math/vector3.h"
#include "services/portal_page.h"

namespace engine {
class Font;
class Texture;
}  // namespace engine

namespace KagiroRacing {

class EngineTelemetry;
class RaceCar;
class RaceSession;
class StartSignal;

// What the interface needs of the game: the race session, the minimap, the views, and the clients of
// the web service, which answer as a guest until they land.
class HUDGame {
public:
    virtual ~HUDGame() = default;
    virtual RaceSession& Session() = 0;
    virtual engine::Font* InterfaceFont() const { return nullptr; }
    virtual StartSignal* Signal() const { return nullptr; }
    virtual engine::Texture* Minimap() const { return nullptr; }
    virtual engine::Vector2 Map(const engine::Vector3& world) const = 0;
    virtual int ViewMode(int player) const = 0;
    virtual void SetView(int mode, int player) = 0;
    virtual bool Help() const { return false; }
    // A car's engine model (gear and rpm); null without one.
    virtual const EngineTelemetry* Engine(const RaceCar& car) const = 0;
    // Touch driving controls are in use.
    virtual bool TouchControls() const { return false; }
    // The player's ERS release is offered now.
    virtual bool ERSReady(int player) const = 0;

    // The account client.
    virtual bool LoggedIn() const { return false; }
    virtual bool AccountBusy() const { return false; }
    virtual std::string UserId() const { return {}; }
    virtual std::string UserTeam() const { return {}; }
    virtual std::string AccountMessage() const { return {}; }
    virtual std::string SaveStatus() const { return {}; }
    // The session has an account client at all.
    virtual bool HasAccount() const { return false; }
    // The ghost cloud's sync status.
    virtual std::string CloudStatus() const { return {}; }
    // The account client's front-end page, and the page changes the interface asks for.
    virtual PortalPage Page() const { return PortalPage::Settings; }
    virtual void OpenControls() {}
    virtual void OpenProfile() {}
    virtual void Logout() {}
    virtual void OpenEntry() {}
    virtual void OpenSettings() {}
    // Stores the touch layout text in the user's account.
    virtual void SaveControls(const std::string& text) { (void)text; }
    // The new-version client: the latest version when one is newer, else empty.
    virtual std::string NewVersion() const { return {}; }
    // Circuit records: the best-lap label of a circuit, empty without one.
    virtual std::string RecordLabel(const std::string& trackId) const {
        (void)trackId;
        return {};
    }
    // The local five-lap totals: the label of an owner's best, and the totals fastest first.
    virtual std::string ScoreLabel(const std::string& owner, const std::string& trackId) const {
        (void)owner;
        (void)trackId;
        return {};
    }
    virtual std::vector<double> FiveLapTotals(const std::string& owner, const std::string& trackId) const {
        (void)owner;
        (void)trackId;
        return {};
    }
    // The AI's lap target of a pace band (0 fast, 1 medium, 2 slow) against a personal average.
    virtual float TargetLap(const std::string& trackId, int band, float personalAverage) const = 0;
    // The tuning client's latest document applied to a circuit.
    virtual void ApplyTuning(const std::string& trackId) { (void)trackId; }
    // The personal ghost.
    virtual bool HasGhost() const { return false; }
    virtual std::string GhostLabel() const { return {}; }
    virtual double HistoricBest() const { return 0.0; }
};

}  // namespace KagiroRacing
