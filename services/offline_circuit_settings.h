#pragma once

#include <filesystem>
#include <string_view>

#include "engine/core/component.h"
#include "services/service_session.h"

namespace KagiroRacing {

// Keeps each circuit's best valid lap of the local players in the store and names the local
// circuit-settings file. Only where a scene places it beside the game.
class OfflineCircuitSettings : public engine::Component {
public:
    static constexpr std::string_view KeyPrefix = "SixCircuit.Best.";
    static constexpr std::string_view FileName = "six-circuit-tuning.json";
    static constexpr float ShortestLap = 40.0f;

    const ServiceSession* game = nullptr;

    // "six-circuit-tuning.json" in the data folder.
    static std::filesystem::path ConfigPath();
    // Forced: reads the settings file again and applies the set-up circuit's values to the loaded race's
    // rules, all of them in the menu, only the road values while a race runs. False when nothing was
    // applied (not forced, no file, an invalid document, an online race).
    static bool Refresh(const ServiceSession* game, bool force);
    // The stored best lap of a circuit, 0 when none.
    static float StoredBest(std::string_view circuitId);

    void Update() override;
};

// The web race status: holds the game, does nothing.
class WebRaceStatus : public engine::Component {
public:
    const ServiceSession* game = nullptr;
};

}  // namespace KagiroRacing
