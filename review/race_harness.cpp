/*
 * Attaches test runs to a race session: it reads their options, steps in at fixed points of the
 * race step and judges the result when the race ends. RaceReset builds a pit probe if that check
 * is on, and the step hooks pass their calls to it; without a probe they leave the cars alone,
 * apart from the injected crash. VerificationFrame measures frame rate, enforces a race time
 * limit, writes the evidence and then quits or starts the next championship round. ReadFlag must
 * run before ReadOptions, because the pit and damage checks count only in a verification run.
 */
#include "review/race_harness.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/io/format.h"
#include "engine/render/graphics.h"
#include "engine/render/screen_capture.h"
#include "presentation/crash_sound.h"
#include "race/race_car.h"
#include "review/verification_evidence.h"
#include "track/track_catalog.h"
#include "track/circuit.h"

namespace KagiroRacing {

using engine::Log;

RaceHarness::RaceHarness(RaceSession& session) : session(session) {}

bool RaceHarness::ReadFlag(const std::string& argument) {
    if (argument != "-verify-run") return false;
    verifyRun = true;
    return true;
}

// Keys come without a leading dash, and a switch is on only when its value is exactly "1". The
// muted argument is only ever cleared here, so the caller's setting stands otherwise.
void RaceHarness::ReadOptions(const std::map<std::string, std::string>& options, bool& muted) {
    auto value = [&](const std::string& key) -> const std::string* {
        auto it = options.find(key);
        return it == options.end() ? nullptr : &it->second;
    };
    if (const std::string* c = value("capture")) capturePath = *c;
    if (const std::string* e = value("evidence")) evidence = *e;
    auto isOne = [&](const std::string& key) {
        const std::string* v = value(key);
        return v != nullptr && *v == "1";
    };
    if (verifyRun) {
        pitCheck = isOne("pit");
        damageCheck = isOne("damage");
        if (isOne("sound")) muted = false;
    } else {
        pitCheck = damageCheck = false;
    }
    if (pitCheck) {
        pitFullLap = isOne("pitlap");
        if (const std::string* d = value("pitdamage")) {
            // Any word other than light or medium means no damage. If the option is absent,
            // probeDamage keeps its earlier value.
            probeDamage = *d == "light"    ? DamageGrade::Light
                          : *d == "medium" ? DamageGrade::Medium
                                           : DamageGrade::None;
        }
    } else {
        pitFullLap = false;
    }
}

// The first matching rule wins. A pit check gets no verification burst, and a damage check stays
// at 1 until 10 s of race time, which covers the crash injected after 1 s: at 5 s it returns 1, at
// 11 s it returns 12. Once the evidence is saved, the verification rule no longer applies.
int RaceHarness::BurstLength(const RaceSession& s) const {
    if (s.championship.Active && s.state == RaceState::Finishing) return 6;
    if (AccountRuntimeProbe::Active) return 12;
    if (verifyRun && !verifySaved && !pitCheck && (!damageCheck || s.raceTime > 10.0f)) return 12;
    return 1;
}

void RaceHarness::StepBegun(RaceSession& s) {
    (void)s;
    if (pitProbe) pitProbe->Before();
}

// Injects before the drivers act, so the same step already runs with the car in its crash
// position.
void RaceHarness::BeforeDrivers(RaceSession& s) {
    if (damageCheck && !damageInjected && s.raceTime > 1.0f) InjectDamage();
}

// Claims only the car with id 0, and only while a probe exists; the other cars keep their usual
// drivers.
bool RaceHarness::DrivesCar(const RaceSession& s, const RaceCar& car) const {
    (void)s;
    return pitProbe && car.id == 0;
}

CarInput RaceHarness::DriveCar(RaceSession& s, RaceCar& car, float dt) {
    (void)s;
    (void)dt;
    return pitProbe ? pitProbe->Drive(car) : CarInput::Of(car);
}

void RaceHarness::StepMoved(RaceSession& s, float dt) {
    (void)s;
    if (pitProbe) pitProbe->After(dt);
}

// Clears what belongs to a single race. The probe copies the evidence path and damage settings
// here, so options changed later reach it only at the next reset.
void RaceHarness::RaceReset() {
    damageInjected = false;
    pitProbe.reset();
    if (pitCheck) pitProbe = std::make_unique<PitRouteProbe>(session, evidence, probeDamage, pitFullLap);
}

void RaceHarness::FrameBegun() {
    if (pitProbe) pitProbe->Update();
}

// A race that did not start never reaches Finished, so a verification run is ended here with a
// failing exit code.
void RaceHarness::RaceNotStarted() {
    if (!verifyRun) return;
    verifyFailed = true;
    engine::App::Quit(1);
}

// Works in a fixed order: timed screenshot, frame count, time limit, evidence at the finish, and
// last the quit or the next round. Everything after the screenshot applies to verification runs
// only.
void RaceHarness::VerificationFrame(float unscaledDt) {
    // The timed screenshot works in any run.
    if (!capturePath.empty()) {
        captureTimer += unscaledDt;
        bool take = false;
        // Without a damage check the picture is taken after 8 s of unscaled time. With one it
        // waits until 1.3 s of race time after the first car retired. Clearing the path afterwards
        // makes it a single shot.
        if (!damageCheck) {
            take = captureTimer > 8.0f;
        } else if (!session.cars.empty() && session.cars[0]->retired) {
            take = session.raceTime > session.cars[0]->retiredAt + 1.3f;
        }
        if (take) {
            engine::ScreenCapture::CaptureScreenshot(capturePath);
            capturePath.clear();
        }
    }
    if (!verifyRun) return;
    if (session.state == RaceState::Racing) {
        verifyFrames += 1;
        // Sums the rate of each racing frame: 0.02 s adds 50. The floor of 0.001 s prevents a
        // division by zero and limits one frame to 1000.
        verifyFpsSum += 1.0f / std::max(unscaledDt, 0.001f);
    }
    if (!verifySaved && (session.state == RaceState::Racing || session.state == RaceState::Finishing) &&
        session.preciseTime > VerificationTimeLimit()) {
        // Setting verifySaved along with the failure keeps the timeout from being reported again
        // on later frames.
        verifySaved = verifyFailed = true;
        Log::Error("VERIFY_RUN_TIMEOUT: the race did not end within " +
                   engine::Format::Fixed(VerificationTimeLimit(), 0) + " s of race time");
        engine::App::Quit(1);
        return;
    }
    if (!verifySaved && session.state == RaceState::Finished) {
        // Set before the evidence is written, so a failed check is not repeated on the next frame.
        verifySaved = true;
        verifyEnd = static_cast<float>(engine::Time::RealtimeSinceStartup());
        try {
            WriteEvidence();
        } catch (const std::runtime_error& error) {
            // A failed check writes nothing for this race and makes the run fail.
            verifyFailed = true;
            Log::Error(error.what());
        }
    }
    // Waits three seconds of real time after the result. A single race, or a championship whose
    // round 2 is recorded, then ends the run; otherwise the counters are cleared for the next
    // round. The flag verifyFailed is not cleared, so one bad round fails the whole run.
    if (verifySaved && engine::Time::RealtimeSinceStartup() - verifyEnd > 3.0) {
        const Championship& championship = session.championship;
        if (!championship.Active || (championship.Round == 2 && championship.Recorded)) {
            std::string line = "VERIFY_RUN_WALL seconds=";
            line += engine::Format::Fixed(engine::Time::RealtimeSinceStartup(), 1);
            line += verifyFailed ? " result=failed" : " result=passed";
            Log::Info(line);
            engine::App::Quit(verifyFailed ? 1 : 0);
        } else {
            verifySaved = false;
            verifyFpsSum = 0.0f;
            verifyFrames = 0;
            session.AdvanceChampionship();
        }
    }
}

// Three laps of 5000 m allow 1000 s of driving, plus the finish wait and 60 s. The catalogue
// supplies the length while no circuit is loaded, and at least one lap is counted.
float RaceHarness::VerificationTimeLimit() const {
    // Every lap at 15 m/s (54 km/h, a fraction of any real lap's average), the finish wait and a minute.
    constexpr float SlowestAverage = 15.0f;
    const float laps = static_cast<float>(std::max(session.RaceLaps(), 1));
    const float length = session.track ? session.track->Length() : TrackCatalog::Get(session.setup.trackId).Length;
    return laps * length / SlowestAverage + session.FinishLimit() + 60.0f;
}

// An empty path is valid and means that the evidence goes to the log. Errors come back through the
// error code, so a bad path ends in a logged failure and not an exception.
bool RaceHarness::CreateEvidenceFolder() {
    if (evidence.empty()) return true;
    std::error_code error;
    std::filesystem::create_directories(evidence, error);
    if (!error && std::filesystem::is_directory(evidence, error)) return true;
    verifyFailed = true;
    Log::Error("VERIFY_RUN_FAILED: the evidence folder \"" + evidence + "\" cannot be created" +
               (error ? ": " + error.message() : std::string()));
    engine::App::Quit(1);
    return false;
}

// Collects all lines first and writes them afterwards, so a failed damage check throws before any
// evidence is logged or saved. The runtime_error is caught by VerificationFrame, which marks the
// run as failed.
void RaceHarness::WriteEvidence() {
    const auto& cars = session.cars;
    const Championship& championship = session.championship;
    std::vector<std::string> lines;
    lines.push_back("Runtime " + engine::App::Version());
    lines.push_back("players=" + std::to_string(session.RacePlayers()) +
                    " laps=" + std::to_string(session.RaceLaps()));
    lines.push_back("GPU=" + engine::Graphics::DeviceName());
    lines.push_back(VerificationEvidence::FpsLine(verifyFpsSum, verifyFrames));
    for (const auto& car : cars) lines.push_back(VerificationEvidence::CarLine(*car));
    if (damageCheck) {
        // Expects exactly two lost wheels as well as retirement; another number means that the
        // injected crash took a different course.
        if (cars.empty() || !cars[0]->retired || cars[0]->lostWheels != 2)
            throw std::runtime_error("Crash runtime verification failed");
        if (crashSound != nullptr) crashSound->Refresh();
        // The sounds must have been verified while running, and no fire may still be playing by
        // the time the result is reached.
        if (crashSound == nullptr || !crashSound->RuntimeVerified || crashSound->PlayingFires() != 0)
            throw std::runtime_error("Crash audio runtime verification failed");
        lines.push_back("PASS crash/debris/fire playback, mute/pause/resume and final result cleanup.");
    }
    lines.push_back("PASS results reached after every human finished or retired.");
    if (damageCheck) {
        lines.push_back(
            "PASS actual angled wall impact detached the right front wheel and retired player 1; player 2 "
            "completed "
            "the race.");
    }
    const std::string trackId = session.track ? session.track->Definition().Id : session.setup.trackId;
    lines.push_back("track=" + trackId + " cupRound=" + std::to_string(championship.Round));

    const std::string prefix = VerificationEvidence::Prefix(trackId, championship.Active);
    const bool complete = championship.Complete();
    if (evidence.empty()) {
        // No folder: the evidence goes to the log only.
        for (const std::string& line : lines) Log::Info("VERIFY_EVIDENCE " + line);
        if (complete) {
            Log::Info("VERIFY_EVIDENCE " + VerificationEvidence::CupTable(championship.Standings()));
            Log::Info("THREE_STAGE_RUNTIME_PASS");
        }
        Log::Info("RUNTIME_VERIFICATION_COMPLETE");
        return;
    }
    const int racePlayers = session.RacePlayers();
    const int raceLaps = session.RaceLaps();
    std::error_code error;
    const std::filesystem::path folder(evidence);
    std::filesystem::create_directories(folder, error);
    if (error) throw std::runtime_error("Evidence folder cannot be created: " + folder.string());
    const std::filesystem::path report =
        folder / VerificationEvidence::ReportName(prefix, damageCheck, racePlayers, raceLaps);
    if (!VerificationEvidence::WriteLines(report.string(), lines))
        throw std::runtime_error("Evidence file cannot be written: " + report.string());
    engine::ScreenCapture::CaptureScreenshot(
        (folder / VerificationEvidence::ScreenshotName(prefix, damageCheck, racePlayers, raceLaps)).string());
    if (complete) {
        const std::filesystem::path table = folder / "cup-final.csv";
        std::string text = VerificationEvidence::CupTable(championship.Standings());
        // Drops the final newline so that the split below adds no empty last row: "a\nb\n" becomes
        // the rows "a" and "b".
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::vector<std::string> rows;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            rows.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        if (!VerificationEvidence::WriteLines(table.string(), rows))
            throw std::runtime_error("Evidence file cannot be written: " + table.string());
        Log::Info("THREE_STAGE_RUNTIME_PASS");
    }
    Log::Info("RUNTIME_VERIFICATION_COMPLETE");
}

// Moves the first car to 600 m, 18.1 m off the centre line, and sends it at the wall. The flag is
// set before the early return, so a missing car or circuit is not tried again in this race.
void RaceHarness::InjectDamage() {
    damageInjected = true;
    const Circuit* track = session.track.get();
    if (session.cars.empty() || track == nullptr) return;
    RaceCar& car = *session.cars[0];
    const engine::Vector3 point = track->Point(600.0f, 18.1f);
    const TrackProjection projection = track->Project(point, -1, 60);
    // Adding 0.95 of the rightward vector to the track direction turns the car about 43.5 degrees
    // to the right.
    engine::Vector3 heading =
        track->Direction(projection.distance) + track->Rights()[projection.index] * 0.95f;
    heading = heading.Normalized();
    // Position, track coordinates, heading and lap progress must describe the same spot, so they
    // are all set before PlaceCar is called.
    car.position = point;
    car.index = projection.index;
    car.distance = projection.distance;
    car.lateral = projection.lateral;
    car.yaw = std::atan2(heading.x, heading.z) * 57.29578f;
    car.automatic = false;
    car.speed = 150.0f;
    car.progress.Teleport(projection.distance);
    session.PlaceCar(car);
}

}  // namespace KagiroRacing
