#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "review/check_report.h"

namespace KagiroRacing {

class HarnessGame;

// "-verify-start-signal": the five-lamp start of a real race on Monaco with sound on: the HUD's phases
// and the gantry advance together, the car holds its grid spot, the cues reach the audio output, pause
// freezes the countdown, the go cue plays once, the menu clears the signal and a muted start still
// counts its lamps. Checks in start-runtime.txt; the first failure exits with 1.
class StartSignalRuntimeProbe : public engine::Component {
public:
    static constexpr double TimeLimit = 45.0;
    static constexpr float HeardLevel = 0.001f;

    static bool Requested();
    // The folder: the word after "-signal-evidence", else "start-signal-evidence" in the data folder.
    static std::string Folder(const std::vector<std::string>& arguments, const std::string& dataFolder);
    // Any sample louder than the level.
    static bool Heard(std::span<const float> samples);
    // The first lamp phase of a lit-count sequence (as seen at frame ends) that does not follow on from
    // the last one; 0 when every change is one lamp more.
    static int BrokenPhase(const std::vector<int>& litCounts);

    HarnessGame* game = nullptr;
    CheckReport report;
    std::string folder;

    void Start() override;

private:
    engine::Routine Script();
    void Shot(const std::string& name) const;
};

}  // namespace KagiroRacing
