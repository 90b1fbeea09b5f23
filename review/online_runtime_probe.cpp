/*
 * Drives one client through a scripted online race, from login to exit, and reports through files,
 * log lines and the exit code. Script walks the stages in order, while Update watches the deadline
 * and writes the status file, LateUpdate counts frames whose drawn cars overlap, and OnGui draws
 * the demo panel. They share the probe's members: config is empty until the file has been read,
 * which holds the per-frame work back, and failed stops Update, LateUpdate and the race loop. The
 * online client fetches the car's controls through Input, which Script installs once connected.
 */
#include "review/online_runtime_probe.h"

#include <algorithm>
#include <cmath>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/gui/gui.h"
#include "engine/io/files.h"
#include "engine/io/format.h"
#include "engine/io/json.h"
#include "engine/math/matrix4x4.h"
#include "engine/math/quaternion.h"
#include "engine/platform/screen.h"
#include "engine/render/graphics.h"
#include "engine/render/screen_capture.h"
#include "online/online_client.h"
#include "online/online_contact_world.h"
#include "online/online_metrics.h"
#include "online/online_prediction.h"
#include "race/race_car.h"
#include "race/race_session.h"
#include "race/vehicle_physics.h"
#include "review/capture_harness.h"
#include "review/harness_game.h"
#include "review/harness_text.h"
#include "services/account_client.h"
#include "track/circuit.h"

namespace KagiroRacing {

using engine::Log;

// The configuration file: every key optional.
KAGIRO_JSON_RECORD(OnlineRuntimeProbe::Config, id, password, hostId, output, friends, players, role, demo, scenario,
                   track)

namespace {

double Realtime() { return engine::Time::RealtimeSinceStartup(); }
float Unscaled() { return static_cast<float>(engine::Time::UnscaledTime()); }

float Degrees(float radians) { return radians * 57.29578f; }

// Heading in degrees 0..360.
float Heading(const engine::Quaternion& rotation) {
    // fmod keeps the sign of its input, so a yaw of -90 is still -90 here and the added turn makes
    // it 270.
    float yaw = std::fmod(rotation.EulerAngles().y, 360.0f);
    if (yaw < 0.0f) yaw += 360.0f;
    return yaw;
}

// Throttle up to a cruise speed; well above it a light brake with the reverse key held.
void Cruise(CarInput& input, float speed, float cruise, float brakeAbove) {
    // Between cruise and brakeAbove the car coasts: with 15 and 16, a speed of 15.5 gives no
    // throttle and leaves the brake as it was passed in.
    input.throttle = speed < cruise ? 1.0f : 0.0f;
    if (speed > brakeAbove) {
        input.brake = 0.3f;
        input.reverseHeld = true;
    }
}

bool RetiresAtTwentyFive(const std::string& scenario) {
    return scenario == "latency" || scenario == "contact" || scenario == "performance";
}

}  // namespace

bool OnlineRuntimeProbe::Requested() { return engine::App::HasArgument("-verify-online"); }

// Parses into a local record and moves it out after the last check, so on failure the caller's
// config is untouched and error says why. The checks run from syntax to required keys to the
// player range.
bool OnlineRuntimeProbe::ReadConfig(const std::string& text, Config& config, std::string& error) {
    Config record;
    if (!engine::Json::TryFromJson(text, record)) {
        error = "the configuration is not a JSON record of the expected keys and types";
        return false;
    }
    if (record.id.empty() || record.output.empty()) {
        error = "the configuration needs \"id\" and \"output\"";
        return false;
    }
    if (record.players < 2 || record.players > 8) {
        error = "\"players\" must be 2 to 8: a room races with two at the least";
        return false;
    }
    config = std::move(record);
    return true;
}

const char* OnlineRuntimeProbe::StateName(RaceState state) {
    switch (state) {
        case RaceState::Menu: return "Menu";
        case RaceState::Countdown: return "Countdown";
        case RaceState::Racing: return "Racing";
        case RaceState::Paused: return "Paused";
        case RaceState::Finishing: return "Finishing";
        case RaceState::Finished: return "Finished";
    }
    // Reached by a value outside the enumerators above, for instance one cast from a number.
    return "Unknown";
}

std::string OnlineRuntimeProbe::StatusLine(const Status& s) {
    // The message is free text and stands last, so spaces in it cannot be taken for the start of
    // another key.
    return std::string("state=") + StateName(s.state) + " connected=" + HarnessText::Flag(s.connected) +
           " room=" + (s.room.empty() ? std::string("none") : s.room) + " members=" + std::to_string(s.members) +
           " snapshots=" + std::to_string(s.snapshots) + " time=" + HarnessText::Number(s.time) +
           " ping=" + HarnessText::Number(s.ping) + " transport=" + s.transport + " status=" + s.message;
}

std::string OnlineRuntimeProbe::PerformanceLine(const Performance& p) {
    // The floor of 0.1 s keeps a race that ends at once from dividing by zero: 3 frames in 0 s
    // read as 30 fps.
    const double fps = p.frames / std::max(0.1, p.seconds);
    return "fps=" + HarnessText::Number(fps) + " maxFrameMs=" + HarnessText::Number(p.maxFrameMs) +
           " pingMs=" + HarnessText::Number(p.pingMs) + " maxCorrectionM=" + HarnessText::Number(p.maxCorrection) +
           " overlapFrames=" + std::to_string(p.overlapFrames) + " renderedFrames=" +
           std::to_string(p.renderedFrames) + " contactCorrections=" + std::to_string(p.contactCorrections);
}

std::string OnlineRuntimeProbe::ResultJson(const Result& r) {
    engine::JsonValue tree = engine::JsonValue::object();
    tree["id"] = r.id;
    tree["race"] = r.race;
    tree["passed"] = r.passed;
    tree["cars"] = r.cars;
    tree["snapshots"] = r.snapshots;
    tree["startAt"] = r.startAt;
    engine::JsonValue cars = engine::JsonValue::array();
    for (const OnlineCarState& state : r.results) {
        engine::JsonValue car;
        KagiroJsonWrite(car, state);
        cars.push_back(std::move(car));
    }
    tree["results"] = std::move(cars);
    // The replace handler puts a substitute character in place of invalid UTF-8; the strict
    // default would throw and lose the whole record.
    return tree.dump(2, ' ', false, engine::JsonValue::error_handler_t::replace) + "\n";
}

std::string OnlineRuntimeProbe::FailureLine(const std::string& phase, RaceState state) {
    return "FAIL " + phase + " state=" + StateName(state);
}

// Start pose of car k in a contact scene. Scene 0 puts car 1 at 13 behind car 0 at 20, closing at
// 20 - 15 = 5, so they meet after about 1.4 s at steady speed. Scene 1 sets them level, 2.48 apart
// sideways. Any other phase places them at 70 and 82 with car 1 turned round, closing at 35.
OnlineRuntimeProbe::ScenePose OnlineRuntimeProbe::ContactScene(int phase, int k) {
    ScenePose pose;
    pose.speed = k == 0 ? 15.0f : 20.0f;
    switch (phase) {
        case 0: pose.distance = 20.0f - 7.0f * static_cast<float>(k); break;
        case 1:
            pose.distance = 40.0f;
            pose.lateral = k == 0 ? -1.24f : 1.24f;
            break;
        default:
            pose.distance = 70.0f + 12.0f * static_cast<float>(k);
            if (k == 1) pose.turn = 180.0f;
            break;
    }
    return pose;
}

const char* OnlineRuntimeProbe::SceneName(int phase) {
    static const char* const names[] = {"追尾", "持续侧擦", "迎面接触"};
    // The double remainder keeps the index in 0 to 2 for negative phases as well: -1 % 3 is -1,
    // plus 3 is 2, which picks the last name.
    return names[((phase % 3) + 3) % 3];
}

int OnlineRuntimeProbe::DemoScene(float raceTime) {
    // Scenes follow the race clock in a cycle of three: 4.5 scene lengths floor to 4, and 4 % 3 is
    // scene 1. A negative time gives a negative index, which SceneName folds back into range.
    return static_cast<int>(std::floor(raceTime / DemoSceneSeconds)) % 3;
}

bool OnlineRuntimeProbe::ContactWindow(bool demo, float raceTime) {
    if (demo) return DemoScene(raceTime) == 1;
    // The window spans the side-by-side scene, which Script places just after 8 s and replaces
    // just after 16 s.
    return raceTime >= 8.0f && raceTime < 16.0f;
}

CarInput OnlineRuntimeProbe::ContactInput(const RaceCar& car, int role, bool demo, float raceTime) {
    CarInput input;
    float cruise = role == 0 ? 15.0f : 20.0f;
    if (ContactWindow(demo, raceTime)) {
        // The two roles aim at points 20 ahead and 0.95 either side of the centre line. They were
        // placed at 1.24, so following these targets presses the cars towards each other.
        const engine::Vector3 target = car.track->Point(car.distance + 20.0f, role == 0 ? -0.95f : 0.95f);
        const engine::Vector3 local =
            engine::Quaternion::Inverse(engine::Quaternion::AngleAxis(car.yaw, engine::Vector3::Up())) *
            (target - car.position);
        // Steers along an arc towards the target: a point 1 to the side and 20 ahead gives atan(7
        // / 401), about 1 degree. The floor of 8 keeps a very near target from blowing the angle
        // up. Dividing by the largest steering angle at this speed turns it into a -1 to 1 wheel
        // position.
        const float angle = Degrees(std::atan2(7.0f * local.x, std::max(8.0f, local.x * local.x + local.z * local.z)));
        input.steering = std::clamp(angle / VehiclePhysics::MaxSteer(car.speed), -1.0f, 1.0f);
        // Nearly equal speeds keep the cars alongside each other for the window; the 15 and 20
        // used elsewhere would soon separate them.
        cruise = role == 0 ? 15.0f : 15.5f;
    }
    Cruise(input, car.speed, cruise, cruise + 1.0f);
    return input;
}

CarInput OnlineRuntimeProbe::LatencyInput(RaceCar& car, const std::vector<RaceCar*>& cars) {
    // The pilot's wheel is set on the car at once; the pedals are the probe's own.
    const CarInput pilot = car.AI(cars, 1.0f / 60.0f);
    // The whole pilot input goes to the local car, but only its steering is carried into the input
    // returned below.
    pilot.Apply(car, 1.0f / 60.0f);
    CarInput input;
    input.steering = pilot.steering;
    Cruise(input, car.speed, 18.0f, 20.0f);
    return input;
}

CarInput OnlineRuntimeProbe::LifecycleInput(const RaceCar& car, float raceTime) {
    CarInput input;
    // Full throttle for four seconds, then full brake until the speed is down to 0.3. From there
    // the input is empty, so the held reverse key is released.
    if (raceTime < 4.0f) {
        input.throttle = 1.0f;
    } else if (car.speed > 0.3f) {
        input.brake = 1.0f;
        input.reverseHeld = true;
    }
    return input;
}

CarInput OnlineRuntimeProbe::AIInput(RaceCar& car, const std::vector<RaceCar*>& cars) {
    // A guest's own car holds the host's last snapshot, a round trip and more behind the inputs it
    // sends: steering that car the pilot drove it into the walls. It drives the prediction's shadow,
    // which those inputs move at once. The pilot's controls are set on the car at once and sent as
    // the player's input.
    OnlinePrediction* prediction = online != nullptr && !online->IsHost() ? online->prediction.get() : nullptr;
    // The shadow is driven only by a guest whose car has a pilot and is free to move. The host, a
    // finished car and one held by the pit or its crew go through the car's own AI. The null test
    // of the pilot comes before its use in the last branch.
    CarInput input = prediction == nullptr || car.pilot == nullptr || car.Done() || car.pit.Locked() ||
                             car.CrewControlsLocked()
                         ? car.AI(cars, 1.0f / 60.0f)
                         : car.pilot->Drive(prediction->Shadow(), cars, 1.0f / 60.0f);
    input.Apply(car, 1.0f / 60.0f);
    // Cleared after Apply, so the local car receives the pilot's own flag while the returned copy
    // carries false.
    input.direct = false;
    return input;
}

float OnlineRuntimeProbe::DrawnOverlap(const RaceCar& a, engine::Vector3 positionA, float yawA, const RaceCar& b,
                                       engine::Vector3 positionB, float yawB) {
    engine::Vector3 normal;
    float depth = 0.0f;
    // The boxes are built from the poses passed in, not from the cars' simulated positions, so the
    // result describes what is on screen. No overlap, or a negative depth, gives 0.
    if (!SolidBox::Overlap(OnlineContactWorld::Shape(a, positionA, yawA), OnlineContactWorld::Shape(b, positionB, yawB),
                           normal, depth, 0.0f))
        return 0.0f;
    return std::max(0.0f, depth);
}

OnlineRuntimeProbe::OnlineRuntimeProbe() { SetExecutionPriority(1000); }

void OnlineRuntimeProbe::Start() { StartRoutine(Script()); }

bool OnlineRuntimeProbe::Loaded() const { return online != nullptr && online->Loaded(); }

// Called by the online client through VerificationInput. It gives neutral controls until there is
// a configuration and a player car on a track; the helpers below use the track without testing it.
// A lifecycle run with role 0, and any scenario not named here, falls through to AIInput.
CarInput OnlineRuntimeProbe::Input() {
    if (game == nullptr || !config) return {};
    RaceSession& session = game->Session();
    RaceCar* car = session.Player();
    if (car == nullptr || car->track == nullptr) return {};
    const std::string& scenario = config->scenario;
    if (scenario == "contact") return ContactInput(*car, config->role, config->demo, session.raceTime);
    if (scenario == "latency") return LatencyInput(*car, session.CarList());
    if (scenario == "lifecycle" && config->role != 0) return LifecycleInput(*car, session.raceTime);
    return AIInput(*car, session.CarList());
}

void OnlineRuntimeProbe::PlaceScene(RaceCar& car, int phase, int k, bool demo) {
    if (car.track == nullptr) return;
    // The reset comes first, so the scene's pose and speed are written over whatever it leaves
    // behind.
    if (demo) car.Reset(99, TyreKind::Medium, k);
    const ScenePose pose = ContactScene(phase, k);
    car.position = car.track->Point(pose.distance, pose.lateral);
    // The remainder wraps the turned car: a track heading of 270 plus 180 is 450, which becomes
    // 90.
    car.yaw = std::fmod(Heading(car.track->Rotation(pose.distance)) + pose.turn, 360.0f);
    car.ClearMotion();
    // Set after the yaw and after ClearMotion, so the speed points along the new heading and is
    // not cleared again.
    car.SetVelocity(car.Forward() * pose.speed);
    car.RefreshProjection();
}

void OnlineRuntimeProbe::PlaceContact(int phase) {
    if (game == nullptr) return;
    // Recorded for Script, which decides from it which scene comes next.
    contactPhase = phase;
    const std::vector<RaceCar*> cars = game->Session().CarList();
    for (size_t k = 0; k < cars.size(); ++k) {
        PlaceScene(*cars[k], phase, static_cast<int>(k), config && config->demo);
        // Snaps the drawn car to its new place; LateUpdate measures drawn poses, so one still
        // gliding over would distort the overlap count.
        game->SnapCar(*cars[k]);
    }
    // Runs once the last car has moved, so the presentation restarts from the complete scene.
    if (online != nullptr) online->ResetContactPresentation();
}

// On failure it marks the run failed and asks to quit, so a caller has only to return. It does not
// go through Fail, which would attempt another write.
bool OnlineRuntimeProbe::Write(const std::string& path, const std::string& text) {
    if (HarnessText::WriteFile(path, text)) return true;
    Log::Error("ONLINE_RUNTIME_FAIL write " + path);
    failed = true;
    engine::App::Quit(FailureExitCode);
    return false;
}

// The first failure wins: later calls return at once and cannot replace its phase in the output.
// Without a configuration there is no output path, so the log line and exit code are the whole
// report.
void OnlineRuntimeProbe::Fail(const std::string& phase) {
    if (failed) return;
    failed = true;
    if (config) {
        const RaceState state = game != nullptr ? game->Session().state : RaceState::Menu;
        HarnessText::WriteFile(config->output, FailureLine(phase, state));
    }
    Log::Error("ONLINE_RUNTIME_FAIL " + phase);
    engine::App::Quit(FailureExitCode);
}

// Usable at any stage: whatever the game, client or room cannot supply yet keeps the default of
// Status.
OnlineRuntimeProbe::Status OnlineRuntimeProbe::CurrentStatus() const {
    Status s;
    if (game != nullptr) {
        s.state = game->Session().state;
        s.time = game->Session().raceTime;
    }
    if (online != nullptr) {
        s.connected = online->Connected();
        if (online->Room) {
            s.room = online->Room->state;
            s.members = static_cast<int>(online->Room->members.size());
        }
        s.snapshots = online->ReceivedSnapshots;
        s.ping = online->PingMilliseconds;
        s.transport = online->transport.LastFault();
        s.message = online->Message;
    }
    return s;
}

// The verdict is the caller's; this only gathers the room's race data and a capture of each car.
// The car count is taken from the captures, so it agrees with the length of the results list.
OnlineRuntimeProbe::Result OnlineRuntimeProbe::CurrentResult(bool passed) const {
    Result r;
    r.id = config ? config->id : std::string();
    r.passed = passed;
    if (online != nullptr) {
        if (online->Room) {
            r.race = online->Room->race;
            r.startAt = online->Room->start_at;
        }
        r.snapshots = online->ReceivedSnapshots;
    }
    if (game != nullptr)
        for (RaceCar* car : game->Session().CarList()) r.results.push_back(car->CaptureOnline());
    r.cars = static_cast<int>(r.results.size());
    return r;
}

// The path is taken by value because the routine suspends until the end of the frame, when the
// caller's temporary string is gone. Headless runs log a line and return without failing.
engine::Routine OnlineRuntimeProbe::Shot(std::string path) {
    if (engine::App::IsHeadless()) {
        Log::Info("ONLINE_RUNTIME_NO_PICTURE headless frames have no pixels: " + path);
        co_return;
    }
    // The back buffer holds the finished picture only once the frame has been drawn.
    co_await engine::WaitForEndOfFrame{};
    const engine::ScreenCapture::Image image = engine::ScreenCapture::ReadBackBuffer();
    engine::Files::CreateDirectories(std::filesystem::path(path).parent_path());
    if (image.Empty() || !engine::ScreenCapture::WritePng(path, image)) {
        Log::Error("ONLINE_RUNTIME_FAIL write " + path);
        failed = true;
        engine::App::Quit(FailureExitCode);
        co_return;
    }
    Log::Info("ONLINE_RUNTIME_PICTURE " + path);
}

void OnlineRuntimeProbe::Update() {
    // A running average that moves 6% of the way to each new frame time: from 0.016, a frame of
    // 0.116 lifts it to 0.022. It stands before the guards, so it has settled by the time the demo
    // panel shows it.
    smoothedFrame += (engine::Time::UnscaledDeltaTime() - smoothedFrame) * 0.06f;
    if (!config || failed) return;
    // A demo has no deadline, since a person may be watching or driving it.
    if (!config->demo && Realtime() > deadline) {
        Fail("timeout");
        return;
    }
    if (Unscaled() >= nextStatus) {
        // Counted from now and not from the previous due time, so a long stall is followed by one
        // status write and not by a burst.
        nextStatus = Unscaled() + StatusSeconds;
        Write(config->output + ".status", StatusLine(CurrentStatus()) + "\n");
    }
}

void OnlineRuntimeProbe::LateUpdate() {
    if (!config || failed || game == nullptr || config->scenario != "contact") return;
    RaceSession& session = game->Session();
    if (session.state != RaceState::Racing || session.raceTime < 1.0f) return;
    // Counts contact frames from the first second of racing on, the base for the overlap count. It
    // is separate from frames, which Script counts over the whole race for the frame rate.
    renderedFrames += 1;
    const std::vector<RaceCar*> cars = session.CarList();
    std::vector<engine::Vector3> positions(cars.size());
    std::vector<float> yaws(cars.size());
    for (size_t i = 0; i < cars.size(); ++i) {
        engine::Quaternion rotation;
        game->DrawnPose(*cars[i], positions[i], rotation);
        yaws[i] = Heading(rotation);
    }
    bool overlap = false;
    // Compares each pair once and stops at the first overlap deeper than OverlapDepth, so a frame
    // counts once however many cars touch.
    for (size_t i = 0; i < cars.size() && !overlap; ++i)
        for (size_t j = i + 1; j < cars.size() && !overlap; ++j)
            overlap = DrawnOverlap(*cars[i], positions[i], yaws[i], *cars[j], positions[j], yaws[j]) > OverlapDepth;
    // A single counted frame is enough to make Script fail the run.
    if (overlap) overlapFrames += 1;
    // Pictures 0, 1 and 2 fall due after 3, 11 and 19 s, three seconds into each scene of the
    // timed contact run.
    if (capturePhase <= 2 && session.raceTime > static_cast<float>(capturePhase) * 8.0f + 3.0f) {
        StartRoutine(Shot(config->output + ".contact-" + std::to_string(capturePhase) + ".png"));
        capturePhase += 1;
    }
}

void OnlineRuntimeProbe::OnGui() {
    if (!config || !config->demo || !Loaded() || game == nullptr) return;
    const float width = static_cast<float>(engine::Screen::Width());
    // The panel is laid out for a width of 1280 and scaled to the window, but not below 0.65 so
    // that the text stays readable.
    const float s = std::max(0.65f, width / 1280.0f);
    const engine::Matrix4x4 saved = engine::Gui::Matrix();
    engine::Gui::SetMatrix(engine::Matrix4x4::Scale(engine::Vector3(s, s, 1.0f)));

    const engine::Color savedColor = engine::Gui::Color();
    engine::Gui::SetColor(engine::Color(0.035f, 0.05f, 0.065f, 0.96f));
    // Leaves 310 free on both sides: at a width of 1280 the panel is 660 wide. In a 640 window the
    // scale stops at 0.65, the width becomes about 985 units, and the minimum of 580 applies.
    engine::Gui::DrawTexture(engine::Rect(310.0f, 168.0f, std::max(580.0f, width / s - 620.0f), 130.0f),
                             engine::Gui::WhiteTexture());
    engine::Gui::SetColor(savedColor);

    const float raceTime = game->Session().raceTime;
    std::string text = takeover ? std::string("本车已接管：方向键 / WASD 驾驶")
                                : std::string("自动联机演示：") + SceneName(DemoScene(raceTime)) + "（每 12 秒重置场景）";
    const float ping = online != nullptr ? online->PingMilliseconds : 0.0f;
    // The floor of 0.001 s avoids a division by zero and caps the shown rate at 1000.
    text += "\n帧率 " + engine::Format::Fixed(1.0f / std::max(0.001f, smoothedFrame), 0) + "  延迟 " +
            engine::Format::Fixed(ping, 0) + " ms  重叠帧 " + std::to_string(overlapFrames) + " / " +
            std::to_string(renderedFrames);
    engine::GuiStyle style = engine::Gui::Skin().label;
    style.font = game->InterfaceFont();
    style.fontSize = 19;
    style.alignment = engine::TextAnchor::MiddleLeft;
    style.wordWrap = true;
    style.normal.textColor = engine::Color::White();
    engine::Gui::Label(engine::Rect(316.0f, 174.0f, std::max(568.0f, width / s - 632.0f), 74.0f), text, style);

    if (!takeover) {
        engine::GuiStyle button = engine::Gui::Skin().button;
        button.font = game->InterfaceFont();
        button.fontSize = 18;
        if (engine::Gui::Button(engine::Rect(324.0f, 252.0f, 210.0f, 36.0f), "接管本车驾驶", button)) {
            takeover = true;
            // The client then no longer asks the probe for controls. The takeover flag also stops
            // Script from resetting the scenes under the driver.
            if (online != nullptr) online->VerificationInput = nullptr;
        }
    }
    // The matrix is shared by later GUI drawing, so a new early return above must restore it too.
    engine::Gui::SetMatrix(saved);
}

engine::Routine OnlineRuntimeProbe::Script() {
    using engine::NextFrame;
    // 1. The configuration.
    const std::string path = CaptureHarness::ArgumentAfter("-online-config");
    if (path.empty()) {
        Log::Error("ONLINE_RUNTIME_NO_CONFIG -online-config needs the path of a configuration file");
        failed = true;
        engine::App::Quit(NoConfigurationExitCode);
        co_return;
    }
    const std::optional<std::string> text = engine::Files::ReadText(path);
    Config read;
    // Stands when the file gives no text; ReadConfig replaces it when the content is refused.
    std::string error = "the file cannot be read";
    if (!text || !ReadConfig(*text, read, error)) {
        Log::Error("ONLINE_RUNTIME_FAIL configuration " + path + ": " + error);
        failed = true;
        engine::App::Quit(FailureExitCode);
        co_return;
    }
    // From here on Update writes the status file and tests the deadline, which is set before the
    // routine first suspends.
    config = std::move(read);
    deadline = Realtime() + DeadlineSeconds;
    engine::App::SetRunInBackground(true);
    AccountClient* accounts = game != nullptr ? game->Accounts() : nullptr;
    if (accounts == nullptr || online == nullptr) {
        Fail("authentication");
        co_return;
    }
    RaceSession& session = game->Session();
    // The reference stays valid across the waits because config is not assigned again.
    const Config& c = *config;
    Log::Info("ONLINE_RUNTIME_START id=" + c.id + " host=" + HarnessText::Flag(c.Host()) + " scenario=" + c.scenario +
              " role=" + std::to_string(c.role));

    // 2. Login.
    while (!accounts->Ready || accounts->Busy) co_await NextFrame{};
    accounts->Authenticate(c.id, c.password, false);
    while (accounts->Busy) co_await NextFrame{};
    if (!accounts->LoggedIn()) {
        Fail("authentication");
        co_return;
    }

    // 3. The online session.
    while (!online->Connected()) {
        if (failed) co_return;
        co_await NextFrame{};
    }
    online->Open();
    // Installed before the room exists; Input answers with neutral controls until a car is there.
    online->VerificationInput = [this] { return Input(); };

    // 4. The host's room; 5. the guest's acceptance.
    if (c.Host()) {
        OnlinePacket create;
        create.type = "create";
        create.track = c.track;
        create.laps = 1;
        online->Send(create);
        while (!online->Room) {
            if (failed) co_return;
            co_await NextFrame{};
        }
        float lastBatch = 0.0f;
        // The room is tested again on every pass, because it can go away while the host waits for
        // members.
        while (!online->Room || static_cast<int>(online->Room->members.size()) < c.players) {
            if (failed) co_return;
            if (Unscaled() - lastBatch > InviteSeconds) {
                lastBatch = Unscaled();
                // The whole friend list is invited again at each interval until the room is full,
                // so a guest who comes online late still gets an invitation.
                for (const std::string& id : c.friends) online->Command("invite", id, "");
            }
            co_await NextFrame{};
        }
        // A second for the last member's data to arrive before the tyre deadlines are read.
        const float settle = Unscaled() + 1.0f;
        while (Unscaled() < settle) co_await NextFrame{};
        // True while a member's tyre deadline still lies ahead. It is compared with the server's
        // clock, so a wrong local clock does not matter. A vanished room ends the wait.
        auto choosing = [this] {
            if (!online->Room) return false;
            const double now = online->ServerNow();
            return std::any_of(online->Room->members.begin(), online->Room->members.end(),
                               [now](const OnlinePerson& m) { return m.tyre_deadline > now; });
        };
        while (choosing()) {
            if (failed) co_return;
            co_await NextFrame{};
        }
        online->Command("start", "", "");
    } else {
        while (!online->Room) {
            if (failed) co_return;
            // Only the configured host's invitation is taken; others stay in the list.
            auto invite = std::find_if(online->Invites.begin(), online->Invites.end(),
                                       [&](const OnlinePacket& p) { return p.id == c.hostId; });
            if (invite != online->Invites.end()) {
                OnlinePacket accept;
                accept.type = "accept_invite";
                accept.inviteToken = invite->inviteToken;
                // The token is copied first, because erasing makes the iterator invalid. The loop
                // goes on until the room appears, so a repeated invitation is answered again.
                online->Invites.erase(invite);
                online->Send(accept);
            }
            co_await NextFrame{};
        }
    }

    // 6. The race view.
    while (!online->Loaded()) {
        if (failed) co_return;
        co_await NextFrame{};
    }
    const std::vector<RaceCar*> cars = session.CarList();
    // Each car must belong to a person: one computer-driven car, or a count other than the
    // configured players, fails the run before anything is measured.
    const bool humans = std::none_of(cars.begin(), cars.end(), [](const RaceCar* car) { return car->automatic || car->aiPhysics; });
    if (static_cast<int>(cars.size()) != c.players || !humans) {
        Fail("human vehicle allocation");
        co_return;
    }
    const bool contact = c.scenario == "contact";
    // The host alone places cars; guests receive the scene through the online session.
    if (contact && c.Host()) PlaceContact(0);
    frames = 0;
    demoNext = DemoSceneSeconds;
    maxFrame = 0.0f;
    maxCorrection = 0.0f;
    // The clock and counters start after loading and the first placement, so neither weighs on the
    // measured frame rate.
    measureStart = Realtime();
    double retireAt = -1.0;

    // 7. The race.
    while (!online->Completed()) {
        if (failed) co_return;
        const float raceTime = session.raceTime;
        if (c.Host() && contact && !c.demo) {
            // Testing contactPhase places each scene once. The two tests run in order, so a stall
            // from 7 s to 17 s passes through scene 1 and ends in scene 2 within the same frame.
            if (raceTime > 8.0f && contactPhase == 0) PlaceContact(1);
            if (raceTime > 16.0f && contactPhase == 1) PlaceContact(2);
        }
        if (c.Host() && c.demo && !takeover && raceTime > demoNext) {
            // Advanced by a fixed step, so the schedule does not drift with late frames; after a
            // long stall one scene per frame catches up.
            demoNext += DemoSceneSeconds;
            PlaceContact((contactPhase + 1) % 3);
        }
        frames += 1;
        // The first two seconds are kept out of the peaks, but their frames still count towards
        // the average rate.
        if (raceTime > 2.0f) {
            maxFrame = std::max(maxFrame, engine::Time::UnscaledDeltaTime());
            maxCorrection = std::max(maxCorrection, online->PredictionCorrection());
        }
        // The client sends at most one retirement every 2 s; asking again only repeats one that was lost.
        if (!c.demo && RetiresAtTwentyFive(c.scenario) && raceTime > 25.0f && !online->Spectating()) online->Retire();
        // Guests retire only after the room has a champion, so the race has a winner before they
        // leave it.
        if (c.scenario == "lifecycle" && c.role != 0 && online->Room && !online->Room->champion.empty() &&
            !online->Spectating()) {
            // Set once, when the champion is first seen. Role 1 waits one second and role 2 two,
            // so their retirements arrive apart.
            if (retireAt < 0.0) retireAt = Realtime() + c.role;
            if (Realtime() >= retireAt) online->Retire();
        }
        co_await NextFrame{};
    }

    // 8. The race's files.
    const bool passed = overlapFrames == 0;
    Performance performance;
    performance.frames = frames;
    performance.seconds = Realtime() - measureStart;
    performance.maxFrameMs = maxFrame * 1000.0f;
    performance.pingMs = online->PingMilliseconds;
    performance.maxCorrection = maxCorrection;
    performance.overlapFrames = overlapFrames;
    performance.renderedFrames = renderedFrames;
    performance.contactCorrections = online->ContactCorrections();
    const Result result = CurrentResult(passed);
    // The writes stop at the first failure. The result comes last, so a result record in the
    // output means that the two other files were written.
    if (!Write(c.output + ".metrics.json",
               OnlineMetrics::ReportJson(engine::Graphics::DeviceName(), engine::Screen::Width(),
                                         engine::Screen::Height())) ||
        !Write(c.output + ".performance", PerformanceLine(performance) + "\n") ||
        !Write(c.output, ResultJson(result)))
        co_return;
    StartRoutine(Shot(c.output + ".png"));
    // Gives the picture the end of this frame, so that a failed write can be seen in the next test
    // before a pass is logged.
    co_await NextFrame{};
    if (failed) co_return;
    if (!passed) {
        // An overlap of the drawn cars fails the run: the record says so, and no pass is logged.
        Log::Error("ONLINE_RUNTIME_FAIL overlap frames=" + std::to_string(overlapFrames) + " of " +
                   std::to_string(renderedFrames));
        failed = true;
        online->Disconnect();
        engine::App::Quit(FailureExitCode);
        co_return;
    }
    Log::Info("ONLINE_RUNTIME_PASS cars=" + std::to_string(result.cars) + " snapshots=" +
              std::to_string(result.snapshots));

    // 10. The rematch, or the way back to the online main page.
    if (c.scenario == "lifecycle") {
        // Kept to tell the rematch from the finished race, whose room may still be open.
        const std::string firstRace = online->Room ? online->Room->race : std::string();
        if (c.role == 0) {
            OnlinePacket laps;
            laps.type = "settings";
            laps.choice = "laps";
            // Two laps differ from the first race's single lap, so the check further down shows
            // that the changed setting reached the rematch.
            laps.laps = 2;
            online->Send(laps);
        }
        // Role 2 asks for the rematch one second ahead of role 1, and is the one later expected to
        // be host.
        const double resume = Realtime() + (c.role == 2 ? 2.0 : 3.0);
        while (Realtime() < resume) co_await NextFrame{};
        if (c.role == 1 || c.role == 2) online->Command("rematch", "", "");
        if (c.role == 1 || c.role == 2) {
            // Waits until room, view and session agree on the new race. The race id alone can
            // change while the session still holds the old cars.
            while (!online->Room || online->Room->race == firstRace || !online->Loaded() ||
                   session.OnlineRaceId() != online->Room->race) {
                if (failed) co_return;
                co_await NextFrame{};
            }
            // Only roles 1 and 2 ask for the rematch, hence two cars.
            if (session.CarList().size() != 2 || session.RaceLaps() != 2 ||
                online->IsHost() != (c.role == 2)) {
                Fail("next roster/laps/host");
                co_return;
            }
            // Role 1 retires after 4 s and role 2 after 5 s of the rematch.
            while (session.raceTime < static_cast<float>(c.role) + 3.0f) {
                if (failed) co_return;
                co_await NextFrame{};
            }
            online->Retire();
            while (!online->Completed()) {
                if (failed) co_return;
                // Asked again each frame until the car is spectating, in case the first retirement
                // was lost.
                if (!online->Spectating()) online->Retire();
                co_await NextFrame{};
            }
            if (!Write(c.output + ".rematch", ResultJson(CurrentResult(true)))) co_return;
            StartRoutine(Shot(c.output + ".rematch.png"));
        } else {
            // The player who did not ask for a rematch must lose the room and be back in the menu;
            // still being in a race state is a failure.
            while (online->Room) {
                if (failed) co_return;
                co_await NextFrame{};
            }
            if (session.state != RaceState::Menu) {
                Fail("nonjoiner return");
                co_return;
            }
            if (!Write(c.output + ".rematch", "PASS nonjoiner returned to online main\n")) co_return;
        }
        Log::Info("ONLINE_RUNTIME_REMATCH role=" + std::to_string(c.role));
    }

    // 11. Done.
    const double end = Realtime() + 6.0;
    while (Realtime() < end) {
        if (failed) co_return;
        co_await NextFrame{};
    }
    online->Disconnect();
    engine::App::Quit(0);
}

}  // namespace KagiroRacing
