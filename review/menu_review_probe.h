#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/routine.h"

namespace KagiroRacing {

class CaptureGame;
class EngineTelemetry;
class HarnessGame;
class RaceCar;
struct RaceRules;
class RaceSetup;
class ReleaseVersionClient;

// "-review-ui DIR": fourteen review pictures of the race set-up pages and the in-race ERS display, on
// the desktop (1600 x 900) and the phone layout (2000 x 900 with the touch controls), with and without
// the new-version notice, and a short note. The game component is switched off: the probe poses the
// pages, the notice and the race itself. A failed check logs its text and quits with exit code 1.
class MenuReviewProbe : public engine::Component {
public:
    static constexpr std::string_view Switch = "-review-ui";
    static constexpr int FailureExitCode = 1;
    static constexpr float ReviewSpeed = 61.111115f;  // 220 km/h
    static constexpr float CaptureWait = 0.65f;       // real seconds before each picture
    static constexpr std::array<const char*, 17> Previews{
        "car-0",  "car-1",  "car-2",  "car-3",        "car-4",             "car-5",
        "car-6",  "car-7",  "tyre-0", "tyre-1",       "tyre-2",            "track-kagiro",
        "track-silverstone",  "track-monaco", "track-monza", "track-spa", "track-interlagos"};
    // The pictures in the order they are taken.
    static constexpr std::array<const char*, 14> Shots{
        "01-PC-赛站选择.png",          "02-PC-赛车与轮胎.png",         "03-安卓布局-赛站选择.png",
        "04-安卓布局-赛车与轮胎.png",  "11-update-Android-track.png",  "12-update-Android-car.png",
        "13-update-PC-track.png",      "14-update-PC-car.png",         "09-PC-ERS未就绪隐藏.png",
        "05-PC-ERS就绪.png",           "06-PC-ERS动力峰值.png",        "07-安卓布局-ERS动力峰值.png",
        "08-安卓布局-ERS就绪.png",     "10-安卓布局-ERS冷却隐藏.png"};
    static constexpr std::string_view NoteFile = "说明.txt";

    // The full path of the folder after the switch; none when the switch is missing or last.
    static std::optional<std::string> OutputFolder(const std::vector<std::string>& arguments);
    // The first preview texture that does not load, or empty.
    static std::string MissingPreview(const std::function<bool(const std::string&)>& loads);
    // The release defaults the pages are reviewed with; the error text, or empty.
    static std::string DefaultsFault(const RaceSetup& setup);
    // A "9.9.9" reply is taken and shows the new-version notice.
    static bool NoticeShown(ReleaseVersionClient& client);
    // A reply of the own version hides it again. Only the part before the first "-" is offered: the
    // reply's version would not parse with a suffix and the notice would stay.
    static bool NoticeHidden(ReleaseVersionClient& client, const std::string& ownVersion);
    // Three seconds of full throttle under a boost released at 60 s, from 220 km/h, 1/60 s steps.
    static float PeakSpeed(const RaceRules& rules);
    static std::string NoteText();

    HarnessGame* game = nullptr;
    CaptureGame* capture = nullptr;
    ReleaseVersionClient* updates = nullptr;
    // The engine model a car's sound and HUD read (null for a car without one).
    std::function<EngineTelemetry*(const RaceCar&)> telemetry;
    std::string output;

    bool Failed() const { return failed; }
    void Start() override;

private:
    engine::Routine Script();
    engine::Routine Capture(std::string file);
    // The screen of the desktop or the phone layout, two frames on.
    engine::Routine Layout(bool phone);
    // The circuit page, then the car and tyre page, as two shots from the given one.
    engine::Routine SetupPages(int firstShot);
    void PlaceCars();
    void Fail(const std::string& text);
    bool failed = false;
};

}  // namespace KagiroRacing
