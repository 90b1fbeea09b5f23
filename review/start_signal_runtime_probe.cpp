/*
 * Takes a guest time trial through its start sequence in the running game and compares lamps,
 * gantry, car position, sound and session state as it goes. One coroutine waits for the account
 * service, follows the countdown frame by frame, then tests the go moment, the return to the menu
 * and a muted start. The polling loops share one deadline, so a stage that hangs drops out of its
 * loop and is caught by the check behind it. Each failed check ends the script.
 */
#include "review/start_signal_runtime_probe.h"

#include <cmath>
#include <filesystem>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/render/screen_capture.h"
#include "race/race_car.h"
#include "race/race_session.h"
#include "race/start_signal.h"
#include "review/harness_game.h"
#include "services/account_client.h"
#include "scenery/start_light_rig.h"

namespace KagiroRacing {

bool StartSignalRuntimeProbe::Requested() { return engine::App::HasArgument("-verify-start-signal"); }

// The value must not begin with a dash, so a switch that follows directly is not taken for a
// folder. The loop stops one short of the end because it reads the next word.
std::string StartSignalRuntimeProbe::Folder(const std::vector<std::string>& arguments,
                                            const std::string& dataFolder) {
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-signal-evidence" && !arguments[i + 1].empty() && arguments[i + 1][0] != '-')
            return arguments[i + 1];
    return (std::filesystem::path(dataFolder) / "start-signal-evidence").string();
}

// The absolute value counts negative swings too. A sample exactly at the level is not heard, and
// an empty span gives false.
bool StartSignalRuntimeProbe::Heard(std::span<const float> samples) {
    for (float s : samples)
        if (std::fabs(s) > HeardLevel) return true;
    return false;
}

// Zeros and repeats are skipped without resetting last: 1, 1, 2, 4 returns 4, while 1, 0, 2
// returns 0. The first lit count has to be 1.
int StartSignalRuntimeProbe::BrokenPhase(const std::vector<int>& litCounts) {
    int last = 0;
    for (int n : litCounts) {
        if (n == 0 || n == last) continue;
        if (n != last + 1) return n;
        last = n;
    }
    return 0;
}

void StartSignalRuntimeProbe::Start() {
    StartRoutine(Script());
}

// Relies on folder, which Script fills in before the first shot.
void StartSignalRuntimeProbe::Shot(const std::string& name) const {
    engine::ScreenCapture::CaptureScreenshot((std::filesystem::path(folder) / name).string());
}

engine::Routine StartSignalRuntimeProbe::Script() {
    if (game == nullptr) co_return;
    folder = Folder(engine::App::Arguments(), engine::App::PersistentDataPath().string());
    report.path = (std::filesystem::path(folder) / "start-runtime.txt").string();
    // The overload with an error code does not throw for a file system error.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    engine::App::SetRunInBackground(true);
    // A fixed moment in real time, not a fresh allowance for each loop.
    const double limit = engine::Time::RealtimeSinceStartup() + TimeLimit;
    auto open = [limit] { return engine::Time::RealtimeSinceStartup() < limit; };

    // A game without an account client counts as ready.
    AccountClient* accounts = game->Accounts();
    while ((accounts != nullptr && !accounts->Ready) && open()) co_await engine::NextFrame{};
    if (!report.Check(accounts == nullptr || accounts->Ready, "Guest portal initialized")) co_return;

    RaceSession& session = game->Session();
    game->PlayAsGuest();
    session.SetMode(RaceMode::TimeTrial);
    session.SelectTrack("monaco");
    // Sound has to be on before the race starts, or the later check of the audio output would have
    // nothing to hear.
    game->SetMuted(false);
    session.BeginRace();
    while (session.state == RaceState::Menu && open()) co_await engine::NextFrame{};
    if (!report.Check(session.state == RaceState::Countdown, "Real race starts in countdown")) co_return;

    StartSignal* signal = game->Signal();
    RaceCar* car = session.Player();
    if (signal == nullptr || car == nullptr) {
        report.Check(false, "The race has no start signal or no player car");
        co_return;
    }
    game->SetView(1, 0);
    // A copy, not a reference, so later movement can be measured against it.
    const engine::Vector3 grid = car->position;
    int last = 0;
    bool paused = false;
    bool heard = false;
    std::array<float, 256> samples{};
    // Looks the rig up on each call. A missing rig gives -1, which matches no count it is compared
    // with.
    auto gantry = [this] {
        StartLightRig* rig = game->StartLights();
        return rig != nullptr ? rig->LitCount : -1;
    };

    while (session.state == RaceState::Countdown && open()) {
        co_await engine::WaitForEndOfFrame{};
        const int n = signal->Sequence.LitCount;
        // Zero lamps in the Racing state is the proper end. Leaving here keeps it from the phase
        // check, which would reject 0 as not being last + 1.
        if (n == 0 && session.state == RaceState::Racing) break;
        // Only changes are tested, so a phase may last many frames; a jump from 2 to 4 fails
        // because 3 was expected.
        if (n != last) {
            const std::string phase = std::to_string(n);
            if (!report.Check(n == last + 1, "Lamp phase " + phase + " in the running player")) co_return;
            if (!report.Check(gantry() == n, "Physical gantry agrees with HUD phase " + phase)) co_return;
            if (!report.Check((car->position - grid).Magnitude() < 0.001f, "Car remains on grid until lamps go out"))
                co_return;
            Shot("start-" + phase + ".png");
            last = n;
        }
        // Output is sampled each frame and heard stays true once set, because a cue may be silent
        // again by the time the result is checked.
        if (signal->Audio() != nullptr) {
            signal->Audio()->RecentOutput(samples);
            heard = heard || Heard(samples);
        }
        // Runs once, at the second lamp, when a cue has already been given and more are due.
        if (n == 2 && !paused) {
            paused = true;
            session.Pause();
            co_await engine::NextFrame{};
            // Taken one frame after the pause, so that only the paused time is compared. The
            // countdown must be exactly equal after 0.25 s.
            const int reds = signal->RedCues;
            const float countdown = session.countdown;
            co_await engine::WaitForSecondsRealtime{0.25};
            if (!report.Check(!signal->Playing() && signal->Sequence.LitCount == 2 && session.countdown == countdown,
                              "Pause freezes countdown and silences cue"))
                co_return;
            // The second call to Pause resumes the race. An unchanged cue count shows that the
            // lamp already lit did not sound again.
            session.Pause();
            co_await engine::NextFrame{};
            if (!report.Check(signal->RedCues == reds, "Resume does not replay a red-light cue")) co_return;
        }
        if (session.state != RaceState::Countdown) break;
    }

    // Waits for the end of a frame before the gantry is compared with the session's new state.
    co_await engine::WaitForEndOfFrame{};
    if (!report.Check(session.state == RaceState::Racing && signal->Sequence.LitCount == 0 && gantry() == 0,
                      "All lamps extinguish on actual race start"))
        co_return;
    if (!report.Check(signal->RedCues == 5 && signal->GoCues == 1, "Exactly five countdown cues and one start cue"))
        co_return;
    if (!report.Check(heard, "Actual audio source output contains the countdown signal")) co_return;
    Shot("start-go.png");

    co_await engine::WaitForSecondsRealtime{0.15};
    if (!report.Check(signal->GoCues == 1, "Racing does not repeat start audio")) co_return;

    session.ReturnToMenu();
    co_await engine::NextFrame{};
    if (!report.Check(!signal->Playing() && !signal->Sequence.Armed && gantry() == 0,
                      "Return to menu stops and clears start signal"))
        co_return;

    // The first start left RedCues at 5, so the sequence is reset before the check below expects
    // 1. Refresh is called directly, so the result is tested without waiting for a frame.
    signal->ResetSequence();
    game->SetMuted(true);
    session.BeginCountdown(5.0f);
    signal->Refresh();
    if (!report.Check(signal->RedCues == 1 && !signal->Playing(), "Muted start advances lights without audio"))
        co_return;
    session.DropToMenu();

    engine::Log::Info("START_SIGNAL_RUNTIME_PASS " + folder);
    // Leaves a short real-time gap between the pass line and quitting with code 0.
    co_await engine::WaitForSecondsRealtime{0.2};
    engine::App::Quit(0);
}

}  // namespace KagiroRacing
