#pragma once

#include <string>

#include "engine/core/routine.h"
#include "review/capture_harness.h"

namespace KagiroRacing {

class RaceSession;

// The wet pit-stop review: F6 puts the player's damaged car into its box in heavy rain with the
// service selection open, F7 toggles a close-up on car and crew. With "-capture-pit-rain" DIR it runs
// a scripted capture of a combined wet-tyre and repair service instead.
class PitRainReview : public CaptureHarness {
public:
    static constexpr const char* Switch = "-capture-pit-rain";

    bool closeup = false;
    // The capture folder; empty in interactive use (the buttons are drawn only then).
    std::string capture;

    // Heavy rain for the whole race on a fully wet road.
    static void Rain(RaceSession& session);
    void EnterPit();

    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void OnGui() override;

private:
    engine::Routine Script();
};

}  // namespace KagiroRacing
