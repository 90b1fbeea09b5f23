/*
 * Walks the menus, the control settings and the race screen in one long routine, taking a picture
 * at each stop. Script waits for each Resize and Capture routine before it changes anything else,
 * so a picture shows the state just set. The checks compare the loaded circuit, the mesh count and
 * the race state, and their results gather in one text that is rewritten as it grows. The game's
 * own frame and the account state are switched during the run, so the order of the steps matters.
 */
#include "review/control_review_probe.h"

#include <optional>

#include "engine/core/app.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/input/touch.h"
#include "engine/platform/screen.h"
#include "engine/random/stopwatch.h"
#include "engine/render/mesh_filter.h"
#include "online/online_client.h"
#include "race/race_session.h"
#include "review/capture_game.h"
#include "services/account_client.h"
#include "track/circuit.h"
#include "track/track_catalog.h"
#include "ui/mobile_drive.h"

namespace KagiroRacing {

namespace {

constexpr float AreaWidth = 1600.0f;
constexpr float AreaHeight = 900.0f;

// Positions are in the fixed 1600 x 900 area whatever the window size, and the rectangles below
// are asked for in the same area, so the two agree.
void Finger(int id, engine::TouchPhase phase, engine::Vector2 at) {
    MobileDrive::ProcessPointer(id, phase, at.x, at.y, AreaWidth, AreaHeight, 1);
}

}  // namespace

int ControlReviewProbe::MeshObjects(const engine::Scene& scene) {
    return static_cast<int>(scene.FindObjectsOfType<engine::MeshFilter>(true).size());
}

std::string ControlReviewProbe::SelectionLine(long long milliseconds, int meshes) {
    return std::to_string(Selections) + " track selections: " + std::to_string(milliseconds) +
           " ms; scene meshes unchanged: " + std::to_string(meshes) + "\n";
}

void ControlReviewProbe::Start() {
    if (!engine::App::HasArgument(Switch)) return;
    StartRoutine(Script());
}

// The name is taken by value: the coroutine keeps its own copy across the waits, where a reference
// to the caller's temporary string would dangle. The pause lets the page settle, and the back
// buffer is read at the end of the frame.
engine::Routine ControlReviewProbe::Capture(std::string file) {
    co_await engine::WaitForSecondsRealtime{0.35};
    co_await engine::WaitForEndOfFrame{};
    WriteShot(file);
}

engine::Routine ControlReviewProbe::Resize(int width, int height, double settle) {
    engine::Screen::SetResolution(width, height, false);
    co_await engine::WaitForSecondsRealtime{settle};
}

engine::Routine ControlReviewProbe::Script() {
    if (!OpenFolder(Switch)) co_return;
    engine::App::SetRunInBackground(true);
    game->SetCaptureMuted(true);
    co_await engine::NextFrame{};
    // Runs before touch controls are forced on further down, so it tests the platform's own
    // default.
    if (engine::App::Platform() != engine::RuntimePlatform::Android && MobileDrive::Enabled()) {
        Fail("Desktop review must use keyboard input");
        co_return;
    }
    co_await engine::WaitFor(StartRoutine(Resize(1600, 900, 1.0)));

    // Choosing a circuit changes the set-up only: the loaded circuit and its scenery stay.
    RaceSession& session = game->Session();
    const engine::Scene& scene = Object().GetScene();
    // The address and the mesh count are taken before the loop; a reloaded circuit or rebuilt
    // scenery would change one of them.
    const Circuit* loaded = session.track.get();
    const int meshes = MeshObjects(scene);
    const auto& catalog = TrackCatalog::All();
    engine::Stopwatch watch = engine::Stopwatch::StartNew();
    // Steps through the first three catalog entries, 100 times each for 300 selections, so each
    // choice differs from the one before. The catalog must hold at least three. The time is
    // reported but has no limit.
    for (int i = 0; i < Selections; ++i) session.SelectTrack(catalog[i % 3].Id);
    watch.Stop();
    if (session.track.get() != loaded || MeshObjects(scene) != meshes) {
        Fail("Selection rebuilt world");
        co_return;
    }
    std::string checks = SelectionLine(watch.ElapsedMilliseconds(), meshes);
    if (!WriteText("runtime-checks.txt", checks)) co_return;
    co_await engine::WaitFor(StartRoutine(Capture("01-赛站选择.png")));

    game->SetSetupPage(1);
    co_await engine::WaitFor(StartRoutine(Capture("02-八支车队名称.png")));

    // The control settings in three mode pairs, then wide and scaled windows.
    // The layout page belongs to an account: it is shown for a local review account that never reaches
    // the service (no session token; the game's frame and the online client rest meanwhile, so nothing
    // connects for it), and the player's own account state comes back afterwards.
    AccountClient* accounts = game->CaptureAccounts();
    engine::Component* online = GetComponent<OnlineClient>();
    std::optional<AccountUser> player;
    if (accounts != nullptr) {
        // The game and the online client stop before the review user is set, and start again only
        // after the player's user is back.
        game->SetGameRunning(false);
        if (online != nullptr) online->SetEnabled(false);
        player = accounts->User;
        AccountUser review;
        review.id = ReviewAccount;
        accounts->User = review;
        accounts->Page = PortalPage::Controls;
    }
    const std::pair<SteeringControl, ThrottleControl> modes[] = {
        {SteeringControl::Buttons, ThrottleControl::Fixed}, {SteeringControl::Joystick, ThrottleControl::Adjustable}};
    for (const auto& [steering, throttle] : modes) {
        // Resetting before each mode pair keeps one picture's layout from carrying over into the
        // next. The number in the file name is the steering mode's enum value.
        MobileDrive::ResetLayout();
        MobileDrive::SetModes(steering, throttle);
        co_await engine::WaitFor(
            StartRoutine(Capture("03-操作设置-" + std::to_string(static_cast<int>(steering)) + ".png")));
    }
    MobileDrive::ResetLayout();
    MobileDrive::SetModes(SteeringControl::Joystick, ThrottleControl::Combined);
    co_await engine::WaitFor(StartRoutine(Capture("03-操作设置-油刹一体.png")));
    co_await engine::WaitFor(StartRoutine(Resize(2000, 900, 0.3)));
    co_await engine::WaitFor(StartRoutine(Capture("04-宽屏操作设置.png")));
    // The first three sizes are 16:9 and differ only in scale; 2400 x 1080 is 20:9, the same shape
    // as the 2000 x 900 window above.
    const std::pair<int, int> sizes[] = {{1280, 720}, {1920, 1080}, {2400, 1350}, {2400, 1080}};
    for (const auto& [width, height] : sizes) {
        co_await engine::WaitFor(StartRoutine(Resize(width, height, 0.4)));
        co_await engine::WaitFor(StartRoutine(
            Capture("04-缩放布局-" + std::to_string(width) + "x" + std::to_string(height) + ".png")));
    }

    // Every catalog circuit starts from the menu as chosen.
    if (accounts != nullptr) {
        accounts->User = player;
        accounts->Page = PortalPage::Settings;
        if (online != nullptr) online->SetEnabled(true);
        game->SetGameRunning(true);
    }
    for (const TrackDefinition& definition : catalog) {
        const std::string& id = definition.Id;
        // Going back to the menu first makes each circuit start from the same place. The loaded
        // circuit's own id is compared, not the set-up, so a choice that never got loaded is
        // caught. BeginRace must leave the race in the countdown.
        session.DropToMenu();
        session.SelectTrack(id);
        session.BeginRace();
        if (!session.track || session.track->Definition().Id != id || session.state != RaceState::Countdown) {
            Fail("Wrong start track " + id);
            co_return;
        }
        checks += StartedLine(id);
        // Saved after each circuit, so a later failure still leaves the list of those that
        // started.
        if (!WriteText("runtime-checks.txt", checks)) co_return;
        co_await engine::WaitFor(StartRoutine(Capture("05-开始比赛-" + id + ".png")));
    }

    // The race screen with the keyboard only, then the touch controls under simulated fingers.
    game->SetGameRunning(false);
    session.StartRacing();
    co_await engine::WaitFor(StartRoutine(Resize(1600, 900, 0.4)));
    co_await engine::WaitFor(StartRoutine(Capture("06-Windows仅键盘.png")));

    // Set only after the keyboard picture, and cleared again before the pass.
    MobileDrive::ReviewEnabled = true;
    MobileDrive::ResetLayout();
    MobileDrive::SetModes(SteeringControl::Joystick, ThrottleControl::Combined);
    const engine::Vector2 pedal = MobileDrive::ControlRect(3, AreaWidth, AreaHeight).Center();
    // Finger 21 stays down through the throttle and brake pictures: 100 units towards smaller y
    // for the throttle, then 100 the other way from the centre for the brake. It is lifted before
    // the third picture, which shows the released slider.
    Finger(21, engine::TouchPhase::Began, pedal);
    Finger(21, engine::TouchPhase::Moved, pedal - engine::Vector2(0.0f, 100.0f));
    co_await engine::WaitFor(StartRoutine(Capture("06-一体滑块-油门.png")));
    Finger(21, engine::TouchPhase::Moved, pedal + engine::Vector2(0.0f, 100.0f));
    co_await engine::WaitFor(StartRoutine(Capture("06-一体滑块-刹车.png")));
    Finger(21, engine::TouchPhase::Ended, pedal);
    co_await engine::WaitFor(StartRoutine(Capture("06-一体滑块-松手回中.png")));

    co_await engine::WaitFor(StartRoutine(Resize(2400, 1350, 0.4)));
    co_await engine::WaitFor(StartRoutine(Capture("07-安卓缩放比赛.png")));
    const engine::Rect pad = MobileDrive::ControlRect(0, AreaWidth, AreaHeight);
    Finger(22, engine::TouchPhase::Began, pad.Center());
    // Moves right by the pad's full travel, with no vertical part.
    Finger(22, engine::TouchPhase::Moved, pad.Center() + engine::Vector2(MobileDrive::JoystickTravel(pad), 0.0f));
    co_await engine::WaitFor(StartRoutine(Capture("07-安卓方形摇杆右移.png")));

    // Finger 22 never gets an Ended event; the reset comes in its place.
    MobileDrive::Reset();
    MobileDrive::ReviewEnabled = false;
    Pass("CONTROL_RUNTIME_PASS");
}

}  // namespace KagiroRacing
