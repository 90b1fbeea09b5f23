/*
 * Gives scripted capture runs their common steps: parse the command line, prepare the output
 * folder, write pictures and text, pose cars and camera, and end the process with 0 or 1. A script
 * calls OpenFolder first, because WriteShot and WriteText prepend the folder it stores. Errors go
 * through Fail, which keeps the first one and stops the routines; Pass does nothing after that.
 * Update runs beside the script and fails it when real time runs out.
 */
#include "review/capture_harness.h"

#include <charconv>
#include <cmath>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/io/files.h"
#include "engine/io/format.h"
#include "engine/render/camera.h"
#include "engine/render/screen_capture.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "review/capture_game.h"
#include "track/circuit.h"

namespace KagiroRacing {

using engine::Log;

std::string CaptureHarness::ArgumentAfter(const std::string& name) {
    const std::vector<std::string>& arguments = engine::App::Arguments();
    // Writing i + 1 < size keeps an empty list from wrapping below zero and skips a switch in last
    // place, which has no value.
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == name) return arguments[i + 1];
    return {};
}

std::string CaptureHarness::Plain(float value) {
    // Negative zero compares equal too, so it is written "0" and not "-0".
    if (value == 0.0f) return "0";
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    return std::string(buffer, end);
}

float CaptureHarness::Heading(engine::Vector3 direction) {
    // x comes before z, so +z is 0 and +x is 90; -x gives -90 and becomes 270. The y part is
    // ignored.
    float heading = std::atan2(direction.x, direction.z) * 57.29578f;
    return heading < 0.0f ? heading + 360.0f : heading;
}

void CaptureHarness::Update() {
    if (done || failed) return;
    // The first frame only starts the clock. A limit that is missing, unreadable or not positive
    // leaves the default in place.
    if (startedAt < 0.0) {
        startedAt = engine::Time::RealtimeSinceStartup();
        if (auto limit = engine::Format::ParseFloat(ArgumentAfter("-harness-timeout")); limit && *limit > 0.0f)
            timeLimit = *limit;
        return;
    }
    if (engine::Time::RealtimeSinceStartup() - startedAt > timeLimit)
        Fail("Capture harness time limit of " + engine::Format::Fixed(timeLimit, 0) + " s exceeded");
}

bool CaptureHarness::OpenFolder(const std::string& name) {
    folder = ArgumentAfter(name);
    // A leading '-' means the next switch was read as the folder.
    if (folder.empty() || folder[0] == '-') {
        Fail("Capture harness " + name + " needs an output folder after the switch");
        return false;
    }
    if (folder.back() != '/') folder += '/';
    if (!engine::Files::CreateDirectories(folder)) {
        Fail("Cannot create the capture folder " + folder);
        return false;
    }
    return true;
}

bool CaptureHarness::WriteShot(const std::string& file) {
    if (failed) return false;
    const std::string path = folder + file;
    // Counts as success, so a headless run still goes through the rest of its script.
    if (engine::App::IsHeadless()) {
        Log::Info("CAPTURE_NO_PICTURE headless frames have no pixels: " + path);
        return true;
    }
    // The file name may hold a subfolder, and OpenFolder created only the main one.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    engine::Files::CreateDirectories(parent);
    engine::ScreenCapture::Image image = engine::ScreenCapture::ReadBackBuffer();
    if (image.Empty() || !engine::ScreenCapture::WritePng(path, image)) {
        Fail("Cannot write the screenshot " + path);
        return false;
    }
    return true;
}

bool CaptureHarness::WriteText(const std::string& file, const std::string& text) {
    if (engine::Files::WriteText(folder + file, text)) return true;
    Fail("Cannot write " + folder + file);
    return false;
}

void CaptureHarness::Fail(const std::string& text) {
    // Only the first failure is logged.
    if (failed) return;
    failed = true;
    Log::Error(text);
    StopAllRoutines();
    engine::App::Quit(1);
}

void CaptureHarness::Pass(const std::string& marker) {
    if (failed) return;
    done = true;
    Log::Info(marker);
    engine::App::Quit(0);
}

void CaptureHarness::Place(RaceCar& car, float s, float lateral, float speed, int laps) {
    const Circuit& track = *car.track;
    car.position = track.Point(s, lateral) + engine::Vector3(0.0f, 0.1f, 0.0f);
    // Index, distance and lateral are read back from the final position, so they agree with where
    // the car stands; progress and timeline start from the requested s.
    const TrackProjection projection = track.Project(car.position, -1, 60);
    car.index = projection.index;
    car.distance = projection.distance;
    car.lateral = projection.lateral;
    car.inPitLane = track.Pit().IsPaved(car.distance, car.lateral);
    car.yaw = Heading(track.Direction(s));
    car.ClearMotion();
    car.SetVelocity(car.Forward() * speed);
    CarInput::Direct(0.0f, 0.0f, 0.0f, car.reverseHeld).Apply(car, 0.0f);
    car.automatic = false;
    car.progress.Reset(s, laps);
    car.timeline.Reset(s);
    // Without a game the car's state is still set, but nothing is drawn.
    if (game != nullptr) {
        game->SyncCar(car);
        game->RenderCar(car, 1.0f);
    }
}

void CaptureHarness::Look(engine::Vector3 from, engine::Vector3 at, float fov) {
    engine::Camera* camera = game != nullptr ? game->CaptureCamera() : nullptr;
    if (camera == nullptr) return;
    camera->Object().SetPositionAndRotation(from, engine::Quaternion::LookRotation((at - from).Normalized()));
    camera->SetFieldOfView(fov);
}

void CaptureHarness::NewTimeTrial(const std::string& trackId) {
    RaceSession& session = game->CaptureSession();
    game->SetGameRunning(true);
    session.ReturnToMenu();
    // Edits a copy of the current set-up, so settings other than mode and circuit carry over.
    // UseSetup must come before BeginRace, and StartRacing then skips the countdown.
    RaceSetup setup = session.setup;
    setup.mode = RaceMode::TimeTrial;
    setup.trackId = trackId;
    session.UseSetup(setup);
    session.BeginRace();
    session.StartRacing();
    if (session.context) session.context->weather.Reset();
    game->SetGameRunning(false);
}

}  // namespace KagiroRacing
