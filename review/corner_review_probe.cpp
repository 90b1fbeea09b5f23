/*
 * Measures rendering cost while a line of cars sweeps round a circuit at a set speed, with the
 * game's own component switched off. Script prepares the race and window, then sets running, which
 * lets LateUpdate begin. From there each frame places the cars, then the camera, then records a
 * sample once the warm-up is over. At the end of the sweep LateUpdate writes the summary, asks for
 * a picture and hands over to Finish, which quits. File errors end the run through Fail with their
 * own exit code.
 */
#include "review/corner_review_probe.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/platform/screen.h"
#include "engine/render/camera.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/screen_capture.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "review/harness_game.h"
#include "review/harness_text.h"
#include "track/circuit.h"

namespace KagiroRacing {

using engine::Log;

namespace {

// Set while a profile is being prepared or run. Finishing, failing and destruction each clear it,
// so Active() doesn't hand out a destroyed probe.
CornerReviewProbe* active = nullptr;

}  // namespace

CornerReviewProbe::CornerReviewProbe() {
    SetExecutionPriority(300);
    // Room is reserved up front so that growing the lists doesn't disturb the frames being timed,
    // up to 4000 samples.
    frames.reserve(4000);
    tris.reserve(4000);
    draws.reserve(4000);
}

bool CornerReviewProbe::Requested() { return engine::App::HasArgument("-corner-profile"); }

CornerReviewProbe* CornerReviewProbe::Active() { return active; }

float CornerReviewProbe::P(const std::vector<float>& values, float fraction) {
    if (values.empty()) return -1.0f;
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const float product = static_cast<float>(sorted.size() - 1) * fraction;
    const size_t index = std::min(sorted.size() - 1, static_cast<size_t>(std::max(0.0f, product)));
    return sorted[index];
}

float CornerReviewProbe::SweepDistance(float t, int id) {
    // Car 0 leads and each higher id follows one Spacing further back, so the cars behind start at
    // negative distances.
    return SweepSpeed * t - Spacing * static_cast<float>(id);
}

float CornerReviewProbe::Wrap(float d, float length) {
    if (length <= 0.0f) return 0.0f;
    // floor also brings negative distances into the lap: -30 on a 5000 m lap becomes 4970. The
    // clamp catches rounding at the ends.
    return std::clamp(d - length * std::floor(d / length), 0.0f, length);
}

std::string CornerReviewProbe::Summary() const {
    // The circuit and window size are fixed text and must match what Script sets.
    std::string text = "RENDER_ONLY Silverstone 1280x720; desktop, not Android; samples=" +
                       std::to_string(frames.size()) + "\n";
    text += "frame_ms p50=" + HarnessText::Number(P(frames, 0.5f)) + " p95=" + HarnessText::Number(P(frames, 0.95f)) +
            " p99=" + HarnessText::Number(P(frames, 0.99f)) + "\n";
    text += "triangles p50=" + HarnessText::Number(P(tris, 0.5f)) + " p95=" + HarnessText::Number(P(tris, 0.95f)) +
            "\n";
    text += "batches p50=" + HarnessText::Number(P(draws, 0.5f)) + " p95=" + HarnessText::Number(P(draws, 0.95f)) +
            "\n";
    return text;
}

void CornerReviewProbe::Start() {
    StartRoutine(Script());
}

void CornerReviewProbe::OnDestroy() {
    if (active == this) active = nullptr;
}

void CornerReviewProbe::Fail(const std::string& text) {
    Log::Error("CORNER_PROFILE_FAILED " + text);
    running = false;
    if (active == this) active = nullptr;
    engine::App::Quit(FileErrorExitCode);
}

engine::Routine CornerReviewProbe::Script() {
    if (game == nullptr) co_return;
    // The word after the switch, taken verbatim.
    const auto& arguments = engine::App::Arguments();
    // The loop doesn't stop at a match, so the last value wins if the switch is repeated.
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-corner-profile") output = arguments[i + 1];
    if (output.empty()) {
        Fail("no output folder after -corner-profile");
        co_return;
    }
    std::error_code error;
    std::filesystem::create_directories(output, error);
    // The second test also rejects a path that exists but isn't a folder.
    if (error || !std::filesystem::is_directory(output)) {
        Fail("the output folder cannot be created: " + output);
        co_return;
    }
    game->SetMuted(true);
    engine::App::SetRunInBackground(true);

    // The platform has no splash screen: it has always finished. The race is prepared at once, so the
    // profiled circuit is Silverstone.
    RaceSession& session = game->Session();
    active = this;
    session.SelectTrack("silverstone");
    RaceSetup setup = session.setup;
    setup.mode = RaceMode::Competitive;
    session.UseSetup(setup);
    session.BeginRace();
    session.StartRacing();
    // The game component would otherwise go on with its own work while LateUpdate places the cars
    // and the camera.
    if (engine::Component* component = game->GameComponent()) component->SetEnabled(false);
    if (session.context) session.context->weather.Reset();
    engine::Screen::SetResolution(1280, 720, false);

    // Two frames pass before the clock starts, so loading and the window change stay out of the
    // sweep time.
    co_await engine::NextFrame{};
    co_await engine::NextFrame{};
    began = engine::Time::RealtimeSinceStartup();
    running = true;
}

void CornerReviewProbe::LateUpdate() {
    if (!running || game == nullptr) return;
    RaceSession& session = game->Session();
    if (!session.track) return;
    const Circuit& track = *session.track;
    // Distances come from real time and not from a frame count, so a slow machine covers the same
    // stretch with fewer samples.
    const float t = static_cast<float>(engine::Time::RealtimeSinceStartup() - began);
    session.SetRaceTime(t);
    for (RaceCar* car : session.CarList()) {
        // Point and Rotation get the unwrapped distance; only the car's stored distance is wrapped
        // to the lap. The speed is a value to show and doesn't move the car. SnapCar comes last,
        // once the pose is complete.
        const float d = SweepDistance(t, car->id);
        car->position = track.Point(d, 0.0f) + engine::Vector3::Up() * 0.1f;
        car->distance = Wrap(d, track.Length());
        car->yaw = track.Rotation(d).EulerAngles().y;
        car->speed = ShownSpeed;
        game->SnapCar(*car);
    }
    if (RaceCar* player = session.Player()) {
        engine::Vector3 position;
        engine::Quaternion rotation;
        // The camera follows the pose as drawn, so it must be read after the cars are snapped.
        game->DrawnPose(*player, position, rotation);
        engine::Vector3 cameraPosition;
        engine::Quaternion cameraRotation;
        float fov = 60.0f;
        cameraRig.Evaluate(position, rotation, StableCameraRig::ChaseMode, false, engine::Time::UnscaledDeltaTime(),
                           cameraPosition, cameraRotation, fov);
        if (engine::Camera* camera = game->RaceCamera()) {
            camera->Object().SetPositionAndRotation(cameraPosition, cameraRotation);
            camera->SetFieldOfView(fov);
        }
    }
    // Frames up to MeasureFrom are moved and drawn but not recorded.
    if (t > MeasureFrom) {
        const auto& stats = engine::RenderPipeline::LastFrame();
        // Seconds become milliseconds: a frame of 1/60 s is stored as about 16.7.
        frames.push_back(engine::Time::UnscaledDeltaTime() * 1000.0f);
        tris.push_back(static_cast<float>(stats.triangles));
        // Both kinds of draw are added together and appear as "batches" in the summary.
        draws.push_back(static_cast<float>(stats.drawCalls + stats.immediateDraws));
    }
    if (t > SweepSeconds) {
        // Cleared first, so the summary and the picture are produced once.
        running = false;
        const std::string text = Summary();
        if (!HarnessText::WriteFile((std::filesystem::path(output) / "summary.txt").string(), text)) {
            Fail("summary.txt cannot be written in " + output);
            return;
        }
        Log::Info(text);
        engine::ScreenCapture::CaptureScreenshot((std::filesystem::path(output) / "silverstone.png").string());
        StartRoutine(Finish());
    }
}

engine::Routine CornerReviewProbe::Finish() {
    // Leaves time for the requested screenshot to be written before the app quits.
    co_await engine::WaitForSecondsRealtime{0.5};
    if (active == this) active = nullptr;
    engine::App::Quit(0);
}

}  // namespace KagiroRacing
