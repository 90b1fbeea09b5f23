#pragma once

#include <string>

#include "engine/core/component.h"
#include "review/check_report.h"

namespace KagiroRacing {

class HarnessGame;

// "-verify-feedback": strikes the player's standing car in a time trial with impacts of every strength
// and checks the crash sound's counters and playing channels through pause, repair, a severe crash and
// the return to the menu. Twelve checks in feedback-runtime.txt; the first failure exits with 1.
class FeedbackRuntimeProbe : public engine::Component {
public:
    static constexpr float TapSpeed = 3.3333335f;
    static constexpr float BumpSpeed = 11.111112f;
    static constexpr float PausedSpeed = 5.555556f;
    static constexpr float LightSpeed = 48.61111f;
    static constexpr float MediumSpeed = 58.333336f;
    static constexpr float SevereSpeed = 65.27778f;

    static bool Requested();

    HarnessGame* game = nullptr;
    CheckReport report;

    void Start() override;

private:
    engine::Routine Script();
};

}  // namespace KagiroRacing
