#pragma once

#include <string>

#include "engine/core/routine.h"
#include "review/capture_harness.h"

namespace engine {
class Scene;
}

namespace KagiroRacing {

// The control review ("-capture-controls" DIR): circuit choice in the menu leaves the world alone, the
// start request launches the chosen circuit for every catalog circuit, the set-up and control pages
// at several window sizes and the combined pedal slider and the joystick under simulated fingers.
// 22 pictures and runtime-checks.txt.
class ControlReviewProbe : public CaptureHarness {
public:
    static constexpr const char* Switch = "-capture-controls";
    static constexpr int Selections = 300;
    static constexpr const char* ReviewAccount = "control-review";

    // The objects of a scene that hold a mesh, inactive ones too.
    static int MeshObjects(const engine::Scene& scene);
    static std::string SelectionLine(long long milliseconds, int meshes);
    static std::string StartedLine(const std::string& id) { return "Started correct circuit: " + id + "\n"; }

    void Start() override;

private:
    engine::Routine Script();
    engine::Routine Capture(std::string file);
    engine::Routine Resize(int width, int height, double settle);
};

}  // namespace KagiroRacing
