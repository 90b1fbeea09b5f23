#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine/core/routine.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"
#include "review/capture_harness.h"

namespace engine {
class Renderer;
class SceneObject;
}  // namespace engine

namespace KagiroRacing {

struct AIRules;

// What both revision 185 captures share: a fresh time-trial race on a circuit with the game off, a car
// placed by hand and a camera looking at a point.
class Revision185Scenes : public CaptureHarness {
public:
    // The first centre-line sample of the largest curvature; -1 for none.
    static int SharpestSample(const std::vector<float>& curvatures);

protected:
    // A time-trial race with team 0 on the circuit, started and then frozen: the game off, chase view, no
    // HUD. False when it has no player car.
    bool Begin(const std::string& trackId);
    RaceCar* Car() const;
    // One rescue step by hand: the car, its drawing, the race clock at counter / 60 s, the crew.
    void RescueStep(RaceCar& car, PitCrew& crew, int counter);
    // Camera at target + r x offset, looking 1 m above the target.
    void Look(engine::Vector3 target, engine::Quaternion r, engine::Vector3 offset);
    using CaptureHarness::Look;
};

// The revision 185 capture ("-capture-revision185" DIR [-capture-debug-ground]): overhead shots of the
// sharpest corner of the imported-scenery circuits, an AI car meeting a box on the racing line, and the
// stretcher carried through the pit-wall gate. It reports what it measured and checks nothing.
class Revision185Capture : public Revision185Scenes {
public:
    static constexpr const char* Switch = "-capture-revision185";
    static constexpr const char* DebugGround = "-capture-debug-ground";

    void Start() override;

private:
    engine::Routine Script();
    // Draws or hides the mesh objects a test picks; returns how many it changed.
    int ShowMeshes(bool show, bool (*picked)(const engine::SceneObject&));

    std::set<engine::Renderer*> hidden;
};

// The second revision 185 capture ("-capture-revision185-r2" DIR): a rescue followed until every struck
// member is delivered, the idle drift of the medical carriers, and an AI lap pace run on monza.
class Revision185R2Capture : public Revision185Scenes {
public:
    static constexpr const char* Switch = "-capture-revision185-r2";

    // The steps of the pace run from the first completed lap on: on the grass, near the road edge.
    struct PaceCount {
        int grass = 0;
        int edge = 0;
        int sampled = 0;
        bool cornerShot = false;
    };

    // The medical carriers' parts under an object, inactive ones and all descendants included.
    static std::vector<engine::SceneObject*> CarrierParts(const engine::SceneObject& root);
    // Hands a car standing at the line to the AI for two laps at the middle of its lap-time window on its
    // circuit; returns that target.
    static float PaceSetUp(RaceCar& car, const AIRules& rules);
    // One step (numbered from 1) of the pace run; true when the corner picture is due now (once, within
    // 4 m of the corner on the second lap).
    static bool PaceStep(RaceCar& car, const std::vector<RaceCar*>& cars, int number, float corner, PaceCount& count);

    void Start() override;

private:
    engine::Routine Script();
    void MedicalLook();

    std::string rescueLine;
};

}  // namespace KagiroRacing
