/*
 * Plays a scripted time trial in which the player's car takes collisions of rising strength, and
 * checks the crash sound after each one. A single coroutine does the work: it strikes the car,
 * calls Refresh so the sound takes in what is pending, then compares counters and playing channels
 * through the report. The counters run on from one step to the next and the car is not repaired
 * until late in the script, so the steps depend on their order. A failed check ends the script
 * there.
 */
#include "review/feedback_runtime_probe.h"

#include <filesystem>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "presentation/crash_sound.h"
#include "race/damage_warning.h"
#include "race/race_car.h"
#include "race/race_session.h"
#include "review/harness_game.h"

namespace KagiroRacing {

bool FeedbackRuntimeProbe::Requested() { return engine::App::HasArgument("-verify-feedback"); }

void FeedbackRuntimeProbe::Start() {
    StartRoutine(Script());
}

engine::Routine FeedbackRuntimeProbe::Script() {
    if (game == nullptr) co_return;
    report.path = (engine::App::PersistentDataPath() / "feedback-runtime.txt").string();
    game->SetMuted(true);
    engine::App::SetRunInBackground(true);

    while (!game->AccountReady()) co_await engine::NextFrame{};
    game->PlayAsGuest();
    RaceSession& session = game->Session();
    session.SetMode(RaceMode::TimeTrial);
    session.BeginRace();
    // A zero countdown and a direct StartRacing spare the script the wait for the start sequence.
    session.SetCountdown(0.0f);
    session.StartRacing();
    RaceCar* player = session.Player();
    CrashSound* sound = game->Crash();
    if (player == nullptr || sound == nullptr) {
        report.Check(false, "The time trial has no player car or no crash sound");
        co_return;
    }
    RaceCar& car = *player;
    car.automatic = false;
    co_await engine::NextFrame{};

    // Each strike passes the car's forward vector and the current race clock, so strikes differ in
    // speed and time alone.
    auto strike = [&](float speed) { car.ReceiveImpact(speed, car.Forward(), session.raceTime); };

    // Both strikes come before the one Refresh: the counters must reach 2 while a single impact
    // channel plays.
    strike(TapSpeed);
    strike(BumpSpeed);
    sound->Refresh();
    if (!report.Check(sound->NonDamagingImpacts == 2 && sound->TriggerCount == 2 && sound->PlayingImpacts() == 1 &&
                          car.damage.Grade == DamageGrade::None && car.damage.Hits == 0,
                      "Every non-damaging collision plays, including two separate impacts in one render frame"))
        co_return;

    // n is 2 here. Refreshing again with no new strike must leave the count alone.
    const int n = sound->NonDamagingImpacts;
    sound->Refresh();
    if (!report.Check(sound->NonDamagingImpacts == n, "Consumed collision events are not replayed each frame"))
        co_return;

    // Pause works as a toggle: this call halts the session and the same call in the next step
    // resumes it.
    session.Pause();
    strike(PausedSpeed);
    sound->Refresh();
    if (!report.Check(sound->NonDamagingImpacts == n, "Pending impact does not play during pause")) co_return;

    // The strike made during the pause is counted now, which takes the total from 2 to 3.
    session.Pause();
    sound->Refresh();
    if (!report.Check(sound->NonDamagingImpacts == n + 1, "Pending impact plays exactly once on resume")) co_return;

    strike(LightSpeed);
    co_await engine::WaitForSeconds{0.06};
    sound->Refresh();
    if (!report.Check(sound->LightImpacts == 1 && sound->PlayingImpacts() == 1 && sound->PlayingFires() == 0,
                      "Light collision plays its transient without fire"))
        co_return;

    strike(MediumSpeed);
    co_await engine::WaitForSeconds{0.06};
    sound->Refresh();
    if (!report.Check(sound->MediumImpacts == 1 && sound->PlayingImpacts() == 1 && sound->AlarmCount == 1 &&
                          sound->PlayingAlarms() == 1,
                      "Medium collision starts its distinct impact and warning audio"))
        co_return;

    // a is 1, the alarm of the medium strike. The race clock is compared for exact equality, so
    // the smallest advance during the 0.2 s pause fails the check.
    const int a = sound->AlarmCount;
    session.Pause();
    sound->Refresh();
    const float t = session.raceTime;
    co_await engine::WaitForSeconds{0.2};
    sound->Refresh();
    if (!report.Check(sound->PlayingAlarms() == 0 && session.raceTime == t && sound->AlarmCount == a,
                      "Pause suspends warning audio and cadence"))
        co_return;

    session.Pause();
    sound->Refresh();
    if (!report.Check(sound->AlarmCount == a, "Resume does not double-trigger warning")) co_return;
    // The cadence runs on race time, which a slow frame advances by less than the frame clock.
    const float resumed = session.raceTime;
    while (session.raceTime < resumed + 4.1f) co_await engine::NextFrame{};

    // The wait of 4.1 s leaves a margin of 0.1 s over the four-second cadence, so the count goes
    // from 1 to 2.
    sound->Refresh();
    if (!report.Check(sound->AlarmCount == a + 1, "One repeat alarm after four simulation seconds")) co_return;

    // Repair clears the simulated damage and ResetBodyDamage the drawn one.
    car.damage.Repair();
    game->ResetBodyDamage(car);
    sound->Refresh();
    if (!report.Check(sound->PlayingAlarms() == 0 && !DamageWarning::Flash(car.damage, session.raceTime),
                      "Repair immediately clears flash and alarm playback"))
        co_return;

    strike(SevereSpeed);
    co_await engine::WaitForSeconds{0.06};
    sound->Refresh();
    if (!report.Check(car.retired && sound->PlayingFires() == 1 && sound->PlayingDebris() == 1,
                      "Severe damage preserves fire and detached-wheel audio"))
        co_return;

    // The fire of the severe crash is still playing here, so this shows that leaving the race
    // stops it.
    session.ReturnToMenu();
    sound->Refresh();
    if (!report.Check(sound->PlayingFires() == 0 && sound->PlayingImpacts() == 0 && sound->PlayingAlarms() == 0,
                      "Leaving race clears all collision and warning channels"))
        co_return;

    engine::Log::Info("FEEDBACK_RUNTIME_PASS " + report.path);
    engine::App::Quit(0);
}

}  // namespace KagiroRacing
