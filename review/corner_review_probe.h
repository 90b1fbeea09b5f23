#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "presentation/stable_camera_rig.h"

namespace KagiroRacing {

class HarnessGame;

// The rendering cost of a fast lap of Silverstone: with the race component off it sweeps the grid
// along the centre line at 150 m/s of real time behind its own chase camera, measures frame time,
// triangles and batches from the 4th second, and after 38 s writes summary.txt, takes silverstone.png
// and quits.
class CornerReviewProbe : public engine::Component {
public:
    static constexpr float SweepSpeed = 150.0f;
    static constexpr float Spacing = 12.0f;
    static constexpr float ShownSpeed = 45.0f;
    static constexpr float MeasureFrom = 4.0f;
    static constexpr float SweepSeconds = 38.0f;
    static constexpr int FileErrorExitCode = 1;

    CornerReviewProbe();

    HarnessGame* game = nullptr;

    // The command line holds "-corner-profile".
    static bool Requested();
    // The probe preparing or running its sweep, or null.
    static CornerReviewProbe* Active();

    static float P(const std::vector<float>& values, float fraction);
    // The sweep's distance of a car at t seconds: 150 t - 12 id, and that distance wrapped into the lap.
    static float SweepDistance(float t, int id);
    static float Wrap(float d, float length);
    std::string Summary() const;

    void Start() override;
    void LateUpdate() override;
    void OnDestroy() override;

    std::string output;
    double began = 0.0;
    bool running = false;
    std::vector<float> frames;
    std::vector<float> tris;
    std::vector<float> draws;
    StableCameraRig cameraRig;

private:
    engine::Routine Script();
    engine::Routine Finish();
    void Fail(const std::string& text);
};

}  // namespace KagiroRacing
