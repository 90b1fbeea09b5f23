#pragma once

#include <string>

#include "engine/core/routine.h"
#include "race/race_mode.h"
#include "review/capture_harness.h"

namespace KagiroRacing {

// The revision 184 capture ("-capture-revision184" DIR): the records page, the cockpit paint, and a
// real car-crew contact at a pit box followed frame by frame until the patient is delivered.
class Revision184Capture : public CaptureHarness {
public:
    static constexpr const char* Switch = "-capture-revision184";

    // Whether the rescue passes: flag and stretcher seen, delivered within 8 s of the patient coming down
    // (the medics may only set out then), lock off, no marshal still out. Times are from the contact; -1
    // means it never happened.
    static bool Passes(bool flagSeen, bool stretcherSeen, float landedSeconds, float deliveredSeconds, bool locked,
                       int visibleMarshals);
    // The crew-contact set-up on a car placed at speed: crew member 0 2.9 m ahead, the car arriving from
    // 0.3 m back, one contact step. Also used by the later revision captures.
    static void ProduceContact(PitCrew& crew, RaceCar& car);

    void Start() override;

private:
    engine::Routine Script();
    // Ends a race, loads a circuit and begins a race with team 0 for player 1 (the game stays off).
    void Restart(const std::string& trackId, RaceMode mode, bool returnToMenu);
};

}  // namespace KagiroRacing
