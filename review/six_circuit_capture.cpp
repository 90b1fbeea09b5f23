/*
 * Checks that edits to the circuit settings file reach the right circuit, wait out a running race
 * and apply in the next menu, then launches and photographs a race on each catalog circuit. The
 * settings check touches the game only through the SettingsGame callbacks, which the script binds
 * to the session and the offline settings. The file is edited in place, so its first text is kept
 * in a copy beside it and put back before the launches begin. The first failure ends the script.
 */
#include "review/six_circuit_capture.h"

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/json.h"
#include "engine/platform/screen.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "review/capture_game.h"
#include "services/offline_circuit_settings.h"
#include "services/service_session.h"
#include "services/tyre_tuning.h"
#include "track/circuit.h"
#include "track/track_catalog.h"

namespace KagiroRacing {

namespace {

// The overrides the check edits, in catalog order.
constexpr size_t MonzaEntry = 3;
// These are positions in trackSettings, so reordering the entries would make the check edit other
// circuits.
constexpr size_t SpaEntry = 4;

bool WriteDocument(const std::filesystem::path& file, const TyreTuning& document) {
    return engine::Files::WriteAtomic(file, engine::Json::ToJson(document));
}

}  // namespace

// Appends to the whole name instead of replacing the extension: settings.json becomes
// settings.json.saved.
std::filesystem::path SixCircuitCapture::SavedCopy(const std::filesystem::path& file) {
    std::filesystem::path copy = file;
    copy += ".saved";
    return copy;
}

// The copy's presence is the only sign of an interrupted run. It is deleted after the text is back
// in place, so a failed write leaves it for another attempt. False also covers the ordinary case
// of no copy.
bool SixCircuitCapture::RecoverSettings(const std::filesystem::path& file) {
    const std::filesystem::path copy = SavedCopy(file);
    const std::optional<std::string> saved = engine::Files::ReadText(copy);
    if (!saved || !engine::Files::WriteAtomic(file, *saved)) return false;
    engine::Files::Delete(copy);
    return true;
}

// Until the copy is written the file is untouched, so the early returns need no cleanup. After
// that, errors are stored in failure and control runs on to the restore; a return in between would
// leave the edited file behind.
std::string SixCircuitCapture::VerifySettings(const std::filesystem::path& file, const SettingsGame& game) {
    const std::optional<std::string> kept = engine::Files::ReadText(file);
    if (!kept) return "Cannot read the circuit settings " + file.string();
    TyreTuning document;
    if (!engine::Json::TryFromJson(*kept, document)) return "Cannot parse the circuit settings " + file.string();
    // The size is tested first, since reading entry 4 needs at least five entries.
    if (document.trackSettings.size() <= SpaEntry || !document.trackSettings[MonzaEntry].values ||
        !document.trackSettings[SpaEntry].values)
        return "Circuit settings lack the monza and spa overrides";
    // The first text waits beside the file until it is back, so a run ended in between can restore it.
    if (!engine::Files::WriteAtomic(SavedCopy(file), *kept)) return "Cannot keep a copy of " + file.string();

    std::string failure;
    // References into document, so assigning through them changes what WriteDocument saves.
    RaceParameters& monza = *document.trackSettings[MonzaEntry].values;
    RaceParameters& spa = *document.trackSettings[SpaEntry].values;
    // Two different values, so a grip carried over from the other circuit shows up.
    monza.mechanicalGrip = 19.0f;
    spa.mechanicalGrip = 23.0f;
    // Refreshes, then compares, and keeps only the first failure. Exact comparison works because
    // 19, 23 and 25 have exact float values.
    const auto step = [&](float expected, const char* text) {
        game.refresh();
        if (failure.empty() && game.grip() != expected) failure = text;
        return failure.empty();
    };
    if (!WriteDocument(file, document)) {
        failure = "Cannot write the circuit settings " + file.string();
    } else {
        game.setState(RaceState::Menu);
        game.selectTrack("monza");
        if (step(19.0f, "Monza override not applied")) {
            game.selectTrack("spa");
            if (step(23.0f, "Spa override not independent")) {
                game.setState(RaceState::Racing);
                // The file now holds 25 while a race is running, so a refresh must leave 23 in
                // force. Back in the menu, the same file has to give 25 without another write.
                spa.mechanicalGrip = 25.0f;
                if (!WriteDocument(file, document))
                    failure = "Cannot write the circuit settings " + file.string();
                else if (step(23.0f, "Mid-race settings changed")) {
                    game.setState(RaceState::Menu);
                    step(25.0f, "Next race did not reload");
                }
            }
        }
    }

    // Writes back the text as read, not a re-serialised document, so formatting survives. If this
    // fails the copy stays for RecoverSettings, and an earlier failure keeps its message.
    if (engine::Files::WriteAtomic(file, *kept)) {
        engine::Files::Delete(SavedCopy(file));
    } else if (failure.empty()) {
        failure = "Cannot restore the circuit settings " + file.string();
    }
    // Refreshing after the restore replaces the test grips with the file's own values.
    game.setState(RaceState::Menu);
    game.selectTrack("monza");
    game.refresh();
    return failure;
}

std::string SixCircuitCapture::Launch(RaceSession& session, const std::string& id) {
    session.ReturnToMenu();
    session.SelectTrack(id);
    // Works on a copy of the current setup, so options other than mode and laps carry over.
    RaceSetup setup = session.setup;
    setup.mode = RaceMode::Competitive;
    setup.laps = 3;
    session.UseSetup(setup);
    session.BeginRace();
    if (!session.track || session.track->Definition().Id != id || session.cars.size() != 8)
        return "Circuit launch mismatch " + id;
    return {};
}

void SixCircuitCapture::Start() {
    if (!engine::App::HasArgument(Switch)) return;
    StartRoutine(Script());
}

bool SixCircuitCapture::Report(const std::string& line) {
    report += line + "\n";
    return WriteText("runtime.txt", report);
}

engine::Routine SixCircuitCapture::Script() {
    if (!OpenFolder(Switch)) co_return;
    engine::App::SetRunInBackground(true);
    game->SetCaptureMuted(true);
    co_await engine::NextFrame{};
    engine::Screen::SetResolution(1600, 900, false);
    co_await engine::WaitForSecondsRealtime{1.0};

    RaceSession& session = game->CaptureSession();
    // Every run starts its report afresh: no line of an earlier run stands beside this run's.
    report.clear();
    engine::Files::Delete(folder + "runtime.txt");
    const std::filesystem::path settings = OfflineCircuitSettings::ConfigPath();
    // Must come before VerifySettings, which would otherwise take the edited text for the original
    // and overwrite the good copy with it.
    if (RecoverSettings(settings))
        engine::Log::Warning("Circuit settings left edited by an interrupted run were restored: " + settings.string());
    // Null when the game is not a ServiceSession; the refresh hook passes that on as it is.
    const auto* services = dynamic_cast<const ServiceSession*>(game);
    SettingsGame hooks;
    // States other than Racing are treated as a return to the menu.
    hooks.setState = [&session](RaceState state) {
        if (state == RaceState::Racing)
            session.StartRacing();
        else
            session.DropToMenu();
    };
    hooks.selectTrack = [&session](const std::string& id) { session.SelectTrack(id); };
    hooks.refresh = [services] { OfflineCircuitSettings::Refresh(services, true); };
    // Without a context the grip reads 0, which matches none of the expected values and so fails
    // the step.
    hooks.grip = [&session] { return session.context ? session.context->rules.vehicle.MechanicalGrip : 0.0f; };
    if (const std::string failure = VerifySettings(settings, hooks); !failure.empty()) {
        Fail(failure);
        co_return;
    }
    if (!Report(SettingsPassed)) co_return;

    game->SetSetupPage(0);
    session.SelectTrack("monza");
    co_await engine::WaitForSecondsRealtime{0.5};
    co_await engine::WaitForEndOfFrame{};
    if (!WriteShot("01-six-circuits.png")) co_return;

    for (const TrackDefinition& circuit : TrackCatalog::All()) {
        const std::string id = circuit.Id;
        if (const std::string failure = Launch(session, id); !failure.empty()) {
            Fail(failure);
            co_return;
        }
        co_await engine::WaitForSecondsRealtime{0.5};
        co_await engine::WaitForEndOfFrame{};
        if (!WriteShot("02-grid-" + id + ".png") || !Report(Launched(id))) co_return;
        // Circuits without the expansion flag end with their grid shot; the others go on to a
        // drive.
        if (!circuit.Expansion()) continue;
        if (RaceCar* car = session.Player()) car->automatic = true;
        // Together with the next wait the car drives for 10.5 s of real time before the shot.
        co_await engine::WaitForSecondsRealtime{10.0};
        co_await engine::WaitForSecondsRealtime{0.5};
        co_await engine::WaitForEndOfFrame{};
        if (!WriteShot("03-drive-" + id + ".png")) co_return;
    }

    session.ReturnToMenu();
    session.SelectTrack("monza");
    game->SetSetupPage(0);
    Pass("SIX_CIRCUIT_RUNTIME_PASS");
}

}  // namespace KagiroRacing
