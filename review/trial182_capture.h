#pragma once

#include <string>
#include <vector>

#include "engine/core/routine.h"
#include "engine/math/quaternion.h"
#include "review/capture_harness.h"

namespace KagiroRacing {

// The guardrail trial capture ("-capture-trial182" DIR): three scripted impacts into monza's left
// rail, 150 ticks each, a frame image every second tick, rail-motion.csv and a verdict per impact.
class Trial182Capture : public CaptureHarness {
public:
    static constexpr const char* Switch = "-capture-trial182";

    std::string label;
    float elapsed = 0.0f;
    float peak = 0.0f;
    float dent = 0.0f;
    int frame = 0;

    // The failure text of an impact, empty when it passes.
    static std::string Verdict(const std::string& impact, bool broken, float dent, float peak, float finalLift);
    static std::string FrameName(const std::string& impact, int frame);

    void Start() override;
    void OnGui() override;

private:
    engine::Routine Script();
    void NewRace();
    void SetCamera(engine::Vector3 centre, engine::Quaternion rotation);
};

// The AI lap-time table, toggled with F7 during a race.
class Trial182Overlay : public engine::Component {
public:
    CaptureGame* game = nullptr;
    bool show = false;

    // One car's line: "B 车队 目标 92.4s / 上圈 —".
    static std::string Line(bool elite, const std::string& team, float targetSeconds, double lastLap,
                            bool pitPlanned, bool limited);

    void Update() override;
    void OnGui() override;
};

}  // namespace KagiroRacing
