#pragma once

#include <string>

#include "engine/core/routine.h"
#include "review/capture_harness.h"

namespace KagiroRacing {

class HarnessGame;
class RaceCar;
class TuningClient;

// The physics revision capture ("-capture-physics" DIR [-halo-junction-only]): the menus, the cockpit
// halo, both steering locks, a low and a high speed impact into a test wall on monza (impacts.csv) and
// two live changes of the off-road speed multiplier reaching the HUD of a car standing off the road.
// With "-halo-junction-only" it ends after the halo views of monza, spa and monaco.
class PhysicsRevisionCapture : public CaptureHarness {
public:
    static constexpr const char* Switch = "-capture-physics";
    static constexpr const char* HaloOnly = "-halo-junction-only";
    static constexpr double RoadWaitSeconds = 45.0;
    static constexpr int ImpactSteps = 90;
    static constexpr int ImpactRows = 21;

    // One impacts.csv row: "50,0.0167,13.88889,0.00000".
    static std::string ImpactRow(float kmh, float time, float groundSpeed, float frontCrush);
    static bool RoadReached(float multiplier, float value);
    // The HUD's index carries the multiplier in force.
    static bool DisplayMatches(float displayIndex, float performanceIndex, float multiplier);

    void Start() override;

private:
    engine::Routine Script();
    void Place(RaceCar& car, float s, float lateral, float speed);
    void SetFrontCamera(RaceCar& car);
    // The off-road speed multiplier edit of the tuning document, applied to the running race as a fetch
    // of the edited document would apply it.
    void EditRoad(float value);
    engine::Routine WaitRoad(float value);
    engine::Routine Shot(std::string file);

    HarnessGame* harnessGame = nullptr;
    TuningClient* tuning = nullptr;
};

}  // namespace KagiroRacing
