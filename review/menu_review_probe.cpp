/*
 * Takes the game through a fixed series of poses, saves a screenshot of each and quits, with the
 * failure code as soon as something goes wrong. Script is the coroutine in charge: it sets the
 * screen layout, shows the set-up pages or poses the race, and waits for each Capture before it
 * moves on. Capture reports trouble through Fail, whose flag Script reads after the pictures. The
 * indexes into Shots are written out in Script, so a new picture in the middle shifts those after
 * it.
 */
#include "review/menu_review_probe.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/io/json.h"
#include "engine/platform/screen.h"
#include "engine/render/screen_capture.h"
#include "engine/render/texture2d.h"
#include "presentation/engine_telemetry.h"
#include "race/ers_controller.h"
#include "race/ers_drive.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "race/race_setup.h"
#include "review/capture_game.h"
#include "review/harness_game.h"
#include "review/harness_text.h"
#include "services/account_client.h"
#include "services/release_version_client.h"
#include "track/circuit.h"
#include "track/track_catalog.h"
#include "ui/mobile_drive.h"

namespace KagiroRacing {

using engine::Log;

namespace {

constexpr float Dt = 1.0f / 60.0f;
constexpr float ReviewIndex = 1.07f;
constexpr int ReviewSeed = 312;

}  // namespace

std::optional<std::string> MenuReviewProbe::OutputFolder(const std::vector<std::string>& arguments) {
    const auto at = std::find(arguments.begin(), arguments.end(), Switch);
    if (at == arguments.end() || at + 1 == arguments.end()) return std::nullopt;
    // A relative folder is resolved against the working directory, and "." and ".." are removed by
    // text alone, so the folder need not exist yet.
    return std::filesystem::absolute(*(at + 1)).lexically_normal().string();
}

std::string MenuReviewProbe::MissingPreview(const std::function<bool(const std::string&)>& loads) {
    for (const char* name : Previews)
        if (!loads(name)) return name;
    return {};
}

std::string MenuReviewProbe::DefaultsFault(const RaceSetup& setup) {
    // A deliberate change of the default laps, the split or the number of circuits has to be made
    // here too, or the review ends before its first picture.
    if (setup.laps != 5 || RaceSetup::AllowsSplit() || TrackCatalog::All().size() != 6)
        return "Release menu defaults/track count mismatch";
    return {};
}

bool MenuReviewProbe::NoticeShown(ReleaseVersionClient& client) {
    return client.ApplyResponse(R"({"version":"9.9.9"})") && client.HasUpdate;
}

bool MenuReviewProbe::NoticeHidden(ReleaseVersionClient& client, const std::string& ownVersion) {
    // An own version of "1.4.0-beta" is offered as "1.4.0"; without a "-" the whole text is used.
    client.ApplyResponse(engine::Json::ToJson(ReleaseVersionClient::Release{ownVersion.substr(0, ownVersion.find('-'))}));
    return !client.HasUpdate;
}

float MenuReviewProbe::PeakSpeed(const RaceRules& rules) {
    // A separate controller with the same rules, name and seed as the one in Script, so the speed
    // is worked out without touching the session's own.
    ERSController ers;
    ers.Configure(rules.ers, "kagiro", ReviewSeed, 1.0f);
    ers.Step(60.0f);
    ers.Activate(60.0f, 1.0f);
    float v = ReviewSpeed;
    // 180 steps of 1/60 s take the clock from 60 to 63 s, the moment Script shows as the peak. The
    // controller steps first, so the speed uses the multiplier of that step's time.
    for (int i = 1; i <= 180; ++i) {
        ers.Step(60.0f + static_cast<float>(i) / 60.0f);
        v = rules.vehicle.IntegrateSpeed(v, 1.0f, 0.0f, Dt, false, ers.Multiplier * ReviewIndex, 1.0f);
        v = ERSDrive::Apply(rules.vehicle, v, 1.0f, 0.0f, Dt, false, ReviewIndex, ers.Multiplier);
    }
    return v;
}

// The note repeats the 220 km/h of ReviewSpeed and the three seconds of PeakSpeed in words, so it
// must change along with them.
std::string MenuReviewProbe::NoteText() {
    return "本目录中的每一张图片都是当前版本游戏的真实渲染截图。安卓布局是在桌面运行时上模拟的横屏安全区域，"
           "并不是在真实安卓设备上进行的触控验收。ERS 场景为便于审阅而停留在就绪与动力峰值状态，峰值车速按当前物理"
           "从 220 km/h 起全油门积分 3 秒得出。截图时没有连接任何正式的账号服务。\n";
}

void MenuReviewProbe::Start() { StartRoutine(Script()); }

void MenuReviewProbe::Fail(const std::string& text) {
    // Only the first failure is logged and sets the exit code.
    if (failed) return;
    failed = true;
    Log::Error(text);
    engine::App::Quit(FailureExitCode);
}

engine::Routine MenuReviewProbe::Capture(std::string file) {
    RaceSession& session = game->Session();
    // The game component is off, so the engine models are stepped by hand: 20 steps of 0.1 s give
    // each two seconds at its car's posed speed and pedals.
    if (session.state == RaceState::Racing && telemetry) {
        for (RaceCar* car : session.CarList()) {
            EngineTelemetry* model = telemetry(*car);
            if (model == nullptr) continue;
            for (int i = 0; i < 20; ++i) model->Step(car->speed, car->throttle, car->brake, 0.1f);
        }
    }
    co_await engine::WaitForSecondsRealtime{CaptureWait};
    // The back buffer is read at the end of the frame, once the picture has been drawn.
    co_await engine::WaitForEndOfFrame{};
    const std::string path = (std::filesystem::path(output) / file).string();
    {
        const engine::ScreenCapture::Image image = engine::ScreenCapture::ReadBackBuffer();
        if (image.Empty() || !engine::ScreenCapture::WritePng(path, image)) {
            Fail("Screenshot cannot be written: " + path);
            co_return;
        }
    }
    Log::Info("REVIEW_CAPTURE " + file + " " + std::to_string(engine::Screen::Width()) + "x" +
              std::to_string(engine::Screen::Height()));
}

engine::Routine MenuReviewProbe::Layout(bool phone) {
    // This switch is shared state that stays as set after the call, which is why Script turns it
    // off again after the last picture.
    MobileDrive::ReviewEnabled = phone;
    engine::Screen::SetResolution(phone ? 2000 : 1600, 900, false);
    co_await engine::NextFrame{};
    co_await engine::NextFrame{};
}

engine::Routine MenuReviewProbe::SetupPages(int firstShot) {
    // A failed first page keeps the second from being taken. With firstShot 4 the pages become
    // Shots[4] and Shots[5].
    for (int page = 0; page < 2 && !failed; ++page) {
        capture->SetSetupPage(page);
        co_await engine::WaitFor(StartRoutine(Capture(Shots[firstShot + page])));
    }
}

void MenuReviewProbe::PlaceCars() {
    RaceSession& session = game->Session();
    const Circuit& track = *session.track;
    for (RaceCar* car : session.CarList()) {
        // Car 0 stands at 380 and the others ahead of it, 28 apart: car 1 at 448, car 2 at 476.
        // Even and odd ids take opposite sides of the centre line.
        const float d = car->id == 0 ? 380.0f : 420.0f + 28.0f * static_cast<float>(car->id);
        car->position = track.Point(d, car->id % 2 == 0 ? 1.8f : -1.8f);
        car->RefreshProjection();
        const engine::Vector3 direction = track.Direction(d);
        // Yaw is in degrees from the z axis: a track direction of (1, 0, 0) gives 90.
        car->yaw = std::atan2(direction.x, direction.z) * 57.29578f;
        car->speed = ReviewSpeed;
        // Starting from the car's present input changes the throttle and keeps the rest.
        CarInput held = CarInput::Of(*car);
        held.throttle = 1.0f;
        held.Apply(*car, 0.0f);
        // Comes last, so that the drawn car takes over the finished pose.
        game->SnapCar(*car);
    }
}

engine::Routine MenuReviewProbe::Script() {
    const std::optional<std::string> folder = OutputFolder(engine::App::Arguments());
    // Without a game, a capture helper or a folder the probe removes itself and does not quit the
    // program.
    if (game == nullptr || capture == nullptr || !folder) {
        GetScene().Destroy(this);
        co_return;
    }
    output = *folder;
    std::error_code error;
    std::filesystem::create_directories(output, error);
    // The second test catches a path that exists but is a plain file.
    if (error || !std::filesystem::is_directory(output)) {
        Fail("Review folder cannot be created: " + output);
        co_return;
    }
    co_await engine::NextFrame{};

    // With the game's per-frame work off, the clocks, speeds and positions set below hold still
    // until the picture is taken.
    if (engine::Component* component = game->GameComponent()) component->SetEnabled(false);
    if (engine::Component* tuning = game->TuningComponent()) tuning->SetEnabled(false);
    game->PlayAsGuest();

    // The platform has no splash screen: it has always finished.
    RaceSession& session = game->Session();
    if (std::string fault = DefaultsFault(session.setup); !fault.empty()) {
        Fail(fault);
        co_return;
    }
    const std::string missing =
        MissingPreview([](const std::string& name) { return engine::Texture2D::Find("MenuPreviews/" + name) != nullptr; });
    if (!missing.empty()) {
        Fail("Missing real preview " + missing);
        co_return;
    }

    auto shot = [this](int index) { return StartRoutine(Capture(Shots[index])); };
    co_await engine::WaitFor(StartRoutine(Layout(false)));
    co_await engine::WaitFor(StartRoutine(SetupPages(0)));
    if (failed) co_return;
    co_await engine::WaitFor(StartRoutine(Layout(true)));
    co_await engine::WaitFor(StartRoutine(SetupPages(2)));
    if (failed) co_return;

    // The version notice: a newer release shows it, the installed one does not.
    if (updates == nullptr || !NoticeShown(*updates)) {
        Fail("Update footer test failed");
        co_return;
    }
    // The same two pages again with the notice up. The phone layout is still set from before, so
    // it goes first and the desktop follows.
    co_await engine::WaitFor(StartRoutine(SetupPages(4)));
    if (failed) co_return;
    co_await engine::WaitFor(StartRoutine(Layout(false)));
    co_await engine::WaitFor(StartRoutine(SetupPages(6)));
    if (failed) co_return;
    if (!NoticeHidden(*updates, engine::App::Version())) {
        Fail("Current version must not show update link");
        co_return;
    }

    // The race scene, posed by hand.
    session.BeginRace();
    if (!session.track || !session.context || session.cars.empty()) {
        Fail("Review race could not be prepared");
        co_return;
    }
    session.context->weather.Reset();
    session.StartRacing();
    PlaceCars();
    ERSController& ers = session.ers[0];
    const ERSConfig& rules = session.context->rules.ers;
    RaceCar& player = *session.cars[0];
    auto raceTime = [&session](float t) { session.SetClocks(t); };

    // A freshly configured controller at time 0 has no boost ready, which is the first of three
    // desktop states: not ready, ready at 60 s, and peak at 63 s.
    raceTime(0.0f);
    ers.Configure(rules, "kagiro", ReviewSeed, 1.0f);
    game->SetView(0, 0);
    co_await engine::WaitFor(shot(8));
    if (failed) co_return;

    raceTime(60.0f);
    ers.Step(60.0f);
    game->SetView(0, 0);
    co_await engine::WaitFor(shot(9));
    if (failed) co_return;

    // The boost is released while the clock still reads 60 s, so stepping to 63 s puts it three
    // seconds in, the same span as in PeakSpeed.
    session.ActivateERS(0);
    ers.Step(63.0f);
    raceTime(63.0f);
    // The car holds its own copy of the multiplier, which is set by hand here along with the
    // matching speed.
    player.ersMultiplier = ers.Multiplier;
    player.speed = PeakSpeed(session.context->rules);
    game->SetView(0, 0);
    co_await engine::WaitFor(shot(10));
    if (failed) co_return;

    co_await engine::WaitFor(StartRoutine(Layout(true)));
    game->SetView(0, 0);
    co_await engine::WaitFor(shot(11));
    if (failed) co_return;

    // Configuring again undoes the spent boost, and the step to 60 s makes it ready a second time.
    // The peak came first on the phone because its pose carries over from the desktop.
    ers.Configure(rules, "kagiro", ReviewSeed, 1.0f);
    ers.Step(60.0f);
    player.ersMultiplier = 1.0f;
    player.speed = ReviewSpeed;
    raceTime(60.0f);
    game->SetView(0, 0);
    co_await engine::WaitFor(shot(12));
    if (failed) co_return;

    // Six seconds after its release the boost is over and cooling down, so the car's multiplier
    // stays at 1.
    session.ActivateERS(0);
    ers.Step(66.0f);
    player.ersMultiplier = 1.0f;
    raceTime(66.0f);
    game->SetView(0, 0);
    co_await engine::WaitFor(shot(13));
    if (failed) co_return;

    MobileDrive::ReviewEnabled = false;
    const std::string note = (std::filesystem::path(output) / NoteFile).string();
    if (!HarnessText::WriteFile(note, NoteText())) {
        Fail("Review note cannot be written: " + note);
        co_return;
    }
    Log::Info("MENU_REVIEW_PASS " + output);
    engine::App::Quit(0);
}

}  // namespace KagiroRacing
