#include <algorithm>
#include <charconv>
#include <cmath>

#include "ai/elite_driving.h"
#include "app/driver_input.h"
#include "app/racing_game.h"
#include "crew/pit_crew.h"
#include "engine/audio/audio_listener.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/random/date_time.h"
#include "engine/render/quality.h"
#include "online/online_client.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "review/account_runtime_probe.h"
#include "services/account_client.h"
#include "services/personal_ghost.h"

namespace KagiroRacing {

using engine::Input;
using engine::KeyCode;
using engine::Log;

namespace {

// The shortest text that reads back as the same float.
std::string FloatText(float value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

void RacingGame::Update() {
    if (startFailed) return;
    HandleKeys();
    if (online != nullptr && online->Active()) {
        online->TickFrame();
        return;
    }
    AdvanceClock(engine::Time::DeltaTime());
    VerificationFrame(engine::Time::UnscaledDeltaTime());
}

void RacingGame::HandleKeys() {
    if (Input::GetKeyDown(KeyCode::Return) && state == RaceState::Finished) {
        if (championship.Active)
            AdvanceChampionship();
        else
            Restart();
    }
    if (Input::GetKeyDown(KeyCode::Escape)) Pause();
    if (state != RaceState::Menu) {
        if (Input::GetKeyDown(KeyCode::Space)) ActivateERS(0);
        if (Input::GetKeyDown(KeyCode::C)) SetView((viewModes[0] + 1) % 3, 0);
        if (Input::GetKeyDown(KeyCode::Alpha1)) SetView(0, 0);
        if (Input::GetKeyDown(KeyCode::Alpha2)) SetView(1, 0);
        if (Input::GetKeyDown(KeyCode::Alpha3)) SetView(2, 0);
        if (Input::GetKeyDown(KeyCode::R)) RecoverPlayer(0);
        if (Input::GetKeyDown(KeyCode::H)) help = !help;
    }
    if (Input::GetKeyDown(KeyCode::M)) {
        muted = !muted;
        engine::AudioListener::SetMuted(muted);
    }
    if (Input::GetKeyDown(KeyCode::F11)) ToggleFullScreen();
    if (Input::GetKeyDown(KeyCode::F12)) Screenshot();
    if (Input::GetKeyDown(KeyCode::F2)) {
        engine::Quality::SetAntiAliasing(engine::Quality::AntiAliasing() == 4 ? 0 : 4);
        engine::Quality::SetShadows(engine::Quality::AntiAliasing() > 0 ? engine::ShadowQuality::All
                                                                        : engine::ShadowQuality::Disable);
    }
}

void RacingGame::AdvanceClock(float dt) {
    if (state == RaceState::Countdown) {
        countdown -= dt;
        if (countdown <= 0.0f) {
            raceTime = 0.0f;
            state = RaceState::Racing;
        }
    }
    if (state != RaceState::Racing && state != RaceState::Finishing) return;
    accumulator += std::min(dt, 0.1f);
    while (accumulator >= StepSeconds) {
        for (int i = 0; i < BurstLength(); ++i) Simulate(StepSeconds);
        accumulator -= StepSeconds;
    }
}

int RacingGame::BurstLength() const {
    if (championship.Active && state == RaceState::Finishing) return 6;
    if (AccountRuntimeProbe::Active) return 12;
    if (verifyRun && !verifySaved && !pitCheck && (!damageCheck || raceTime > 10.0f)) return 12;
    return 1;
}

void RacingGame::Simulate(float dt) {
    if (state != RaceState::Racing && state != RaceState::Finishing) return;
    if (!context) return;
    const std::vector<RaceCar*> list = CarList();

    // Clocks.
    if (std::fabs(preciseTime - static_cast<double>(raceTime)) > 0.1) preciseTime = raceTime;
    preciseTime += dt;
    raceTime = static_cast<float>(preciseTime);

    // Dented guardrails.
    if (context) context->world.barriers.Step(dt);

    // Weather by the leading running car's share of the race.
    float progress = 0.0f;
    const float raceLength = track->Length() * static_cast<float>(std::max(raceLaps, 1));
    for (RaceCar* car : list) {
        if (car->retired) continue;
        progress = std::max(progress, car->progress.RaceDistance(car->distance) / raceLength);
    }
    context->weather.Step(raceTime, progress, dt);

    // ERS of the local players.
    for (int slot = 0; slot < std::min(racePlayers, 2) && slot < static_cast<int>(list.size()); ++slot) {
        ers[slot].Step(raceTime);
        list[slot]->ersMultiplier = ers[slot].Multiplier;
    }

    // Pace, damage injection, crew traffic.
    EliteDriving::UpdatePace(list, dt);
    if (damageCheck && !damageInjected && raceTime > 1.0f) InjectDamage();
    if (pitCrew != nullptr) pitCrew->PrepareTraffic(list);

    // Inputs, physics and the drawn car in grid order.
    for (RaceCar* car : list) {
        CarPresenter& presenter = PresenterOf(*car);
        presenter.CaptureSteering(*car);
        if (car->id >= 0 && car->id < 8) beforeLaps[car->id] = car->progress.laps;
        if (car->automatic || car->Done() || car->pit.Locked())
            car->AI(list, StepSeconds);
        else
            DriverInput::Read(car->id).Apply(*car, dt);
        car->Tick(dt, raceTime, preciseTime, true);
        presenter.Update(*car, dt);
    }

    // Contacts.
    RaceCar::Collide(list, raceTime);
    if (pitCrew != nullptr) pitCrew->SimulateContacts(dt);

    // Lap counting and lap notices.
    for (RaceCar* car : list) car->UpdateProgress(preciseTime);
    LapNotices();

    // Split times.
    for (RaceCar* car : list) {
        if (car->retired) continue;
        car->timeline.Record(car->ClassificationDistance(),
                             car->finishSeconds >= 0.0 ? car->finishSeconds : preciseTime);
    }

    // Final ranks.
    FillRanked(simulationOrder);
    for (size_t p = 0; p < simulationOrder.size(); ++p) {
        RaceCar* car = simulationOrder[p];
        if (!car->progress.finished || car->finalRank != 0) continue;
        car->finalRank = static_cast<int>(p) + 1;
        if (car->id == 0 && accounts != nullptr) accounts->Finished(car->finalRank);
    }

    // Every local human car is done.
    if (state == RaceState::Racing) {
        bool allHumansDone = true;
        for (RaceCar* car : list)
            if (car->id < racePlayers && !car->Done()) allHumansDone = false;
        if (allHumansDone) {
            state = RaceState::Finishing;
            finishWait = 0.0f;
            Log::Info("ALL_PLAYERS_RESOLVED");
        }
    }

    // The finish wait.
    if (state == RaceState::Finishing) FinishRules(dt);

    // The ghost.
    if (ghost != nullptr) ghost->Sample(preciseTime);
}

void RacingGame::LapNotices() {
    for (const auto& owned : cars) {
        RaceCar& car = *owned;
        if (car.id < 0 || car.id >= racePlayers || car.id >= 2) continue;
        const int b = beforeLaps[car.id];
        const int n = car.progress.laps;
        if (n <= b) continue;
        const auto& times = car.progress.lapTimes;
        const float t = b >= 0 && b < static_cast<int>(times.size()) ? times[b] : -1.0f;
        const bool valid =
            b >= 0 && b < static_cast<int>(car.progress.validLaps.size()) && car.progress.validLaps[b];
        std::string text =
            "第 " + std::to_string(n) + " 圈完成 · " + TimeText(t) + (n == raceLaps - 1 ? " · 最后一圈" : "");
        lapNotices[car.id] = text;
        notices[car.id].Post("lap", valid ? text : std::string("本圈无效，不计最佳成绩"), 4.0f);
        if (accounts != nullptr) accounts->Lap(car);
        Log::Info("LAP_COMPLETED player=" + std::to_string(car.id + 1) + " " + std::to_string(n) + " / " +
                  std::to_string(raceLaps) + " at " + FloatText(car.progress.lapStart));
    }
}

float RacingGame::FinishLimit() const {
    if (!championship.Active || !track) return 20.0f;
    return std::max(40.0f, track->Definition().Ratio() * static_cast<float>(raceLaps) * 160.0f);
}

void RacingGame::FinishRules(float dt) {
    finishWait += dt;
    bool allDone = true;
    bool humanRetired = false;
    for (const auto& car : cars) {
        if (!car->Done()) allDone = false;
        if (car->id < racePlayers && car->retired) humanRetired = true;
    }
    if (!(allDone || finishWait >= FinishLimit())) return;
    if (humanRetired && finishWait < 4.0f) return;
    state = RaceState::Finished;
    const std::vector<RaceCar*> order = Ranked();
    if (championship.Active) championship.Record(order);
    for (const auto& car : cars) {
        car->throttle = 0.0f;
        car->brake = 0.0f;
        car->speed = 0.0f;
        car->ClearMotion();
        PresenterOf(*car).Sync(*car);
    }
    std::string names;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0) names += ",";
        names += order[i]->team;
    }
    Log::Info("PODIUM_READY " + names);
}

void RacingGame::LateUpdate() {
    if (cars.empty() || startFailed) return;
    if (online != nullptr && online->Active()) {
        online->RenderCars();
        CameraUpdate(false);
        return;
    }
    float fraction = 1.0f;
    if (state == RaceState::Racing || state == RaceState::Paused || state == RaceState::Finishing)
        fraction = std::clamp(accumulator / StepSeconds, 0.0f, 1.0f);
    for (size_t i = 0; i < cars.size(); ++i) presenters[i].Render(*cars[i], fraction);
    CameraUpdate(false);
}

void RacingGame::Pause() {
    if (online != nullptr && online->Active()) {
        if (!online->Spectating()) online->Overlay = !online->Overlay;
        return;
    }
    if (state == RaceState::Countdown || state == RaceState::Racing || state == RaceState::Finishing) {
        beforePause = state;
        state = RaceState::Paused;
    } else if (state == RaceState::Paused) {
        state = beforePause;
    }
}

void RacingGame::Restart() {
    if (online != nullptr && online->Active()) {
        if (online->Completed()) online->Command("rematch", "", "");
        return;
    }
    if (accounts != nullptr) accounts->Abandon();
    state = RaceState::Menu;
    BeginRace();
}

void RacingGame::ReturnToMenu() {
    if (context) context->weather.Reset();
    championship.Clear();
    if (online != nullptr && online->Loaded()) {
        online->Leave();
        return;
    }
    if (accounts != nullptr) accounts->Abandon();
    state = RaceState::Menu;
    raceTime = 0.0f;
    for (const auto& car : cars) {
        const TyreKind tyre =
            car->id < setup.players && car->id < 2 ? setup.tyres[car->id] : TyreKind::Medium;
        car->Reset(setup.laps, tyre, -1);
        PresenterOf(*car).Reset(*car);
    }
    CameraUpdate(true);
}

void RacingGame::RecoverPlayer(int player) {
    if (online != nullptr && online->Active()) {
        if (player == 0) online->Action("recover", TyreKind::Medium, false, false);
        return;
    }
    if (state != RaceState::Racing || player < 0 || player >= racePlayers || player >= 2) return;
    if (player >= static_cast<int>(cars.size()) || cars[player]->Done()) return;
    if (cars[player]->Recover()) presenters[player].Recover(*cars[player]);
    rigs[player].Reset();
}

}  // namespace KagiroRacing
