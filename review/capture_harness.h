#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/math/vector3.h"

namespace KagiroRacing {

class CaptureGame;
class PitCrew;
class RaceCar;

// The shared frame of the scripted capture harnesses: the folder after the switch, screenshots,
// failing and passing. A failed check logs its text and quits with exit code 1; a harness that runs
// longer than its time limit (real seconds, "-harness-timeout N") fails the same way.
class CaptureHarness : public engine::Component {
public:
    CaptureGame* game = nullptr;
    std::string folder;
    float timeLimit = 900.0f;

    // The argument after a switch; empty when the switch is missing or last.
    static std::string ArgumentAfter(const std::string& name);
    // Shortest text that reads back as the same float ("0.5", "12", "-0.0125").
    static std::string Plain(float value);
    static std::string TrueFalse(bool value) { return value ? "True" : "False"; }
    // The heading of a direction in degrees, 0..360 (clockwise from +z seen from above).
    static float Heading(engine::Vector3 direction);

    bool Failed() const { return failed; }

    void Update() override;

protected:
    // Reads and creates the folder after the switch; false (and failed) when it cannot.
    bool OpenFolder(const std::string& name);
    // Writes the screen as PNG to the folder + file; call at the end of the frame. Headless, it only
    // logs the picture it skips.
    bool WriteShot(const std::string& file);
    // Whole-file write into the folder; fails the harness when it cannot.
    bool WriteText(const std::string& file, const std::string& text);
    void Fail(const std::string& text);
    void Pass(const std::string& marker);
    // Puts a car at a track distance and lateral offset, 0.1 m up, heading along the track, moving at
    // speed, inputs cleared, a race of laps laps from there.
    void Place(RaceCar& car, float s, float lateral, float speed, int laps = 5);
    // Camera at a position looking at a point with a field of view.
    void Look(engine::Vector3 from, engine::Vector3 at, float fov);
    // A fresh dry time trial on the circuit, racing at once, with the game's own steps and camera work
    // switched off again so that only the harness moves the cars.
    void NewTimeTrial(const std::string& trackId);

private:
    bool failed = false;
    bool done = false;
    double startedAt = -1.0;
};

}  // namespace KagiroRacing
