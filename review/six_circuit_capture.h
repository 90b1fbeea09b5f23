#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/routine.h"
#include "race/race_state.h"
#include "review/capture_harness.h"

namespace KagiroRacing {

class RaceSession;

// The six-circuit capture ("-capture-six" DIR): the per-circuit settings file read back through the
// grip in force (independent overrides, frozen during a race, reloaded in the next menu), then a
// three-lap race launched on every catalog circuit, photographed, with an AI drive on the circuits with
// imported scenery.
class SixCircuitCapture : public CaptureHarness {
public:
    static constexpr const char* Switch = "-capture-six";
    static constexpr const char* SettingsPassed = "PASS independent circuit parameters, race freeze, next-menu reload";

    // What the settings check drives of the game.
    struct SettingsGame {
        std::function<void(RaceState)> setState;
        std::function<void(const std::string&)> selectTrack;
        // A forced refresh of the circuit settings.
        std::function<void()> refresh;
        // The mechanical grip in force.
        std::function<float()> grip;
    };

    // The settings check on a circuit-settings file: the failure text, empty when every step passed.
    // Whatever happens after the file was read, it holds its first text again afterwards; a copy beside it
    // keeps that text while the file is edited.
    static std::string VerifySettings(const std::filesystem::path& file, const SettingsGame& game);
    // Where that copy lives.
    static std::filesystem::path SavedCopy(const std::filesystem::path& file);
    // Puts back a file a run ended in the middle of its check left edited; true when it did.
    static bool RecoverSettings(const std::filesystem::path& file);
    // A three-lap competitive race on a circuit: the failure text, empty when that circuit stands with
    // eight cars.
    static std::string Launch(RaceSession& session, const std::string& id);
    static std::string Launched(const std::string& id) { return "PASS launched " + id + " 8 cars"; }

    void Start() override;

private:
    engine::Routine Script();
    // Appends a line to runtime.txt, rewritten whole.
    bool Report(const std::string& line);

    std::string report;
};

}  // namespace KagiroRacing
