/*
 * Turns received snapshots into the cars on screen. AcceptState applies a snapshot to the race,
 * stores it in latest and feeds the motion buffers and the prediction; RenderRemote then poses the
 * cars each frame on clients that do not host. RenderCars runs last and draws the cars for host
 * and client alike.
 */
#include <algorithm>

#include "online/online_client.h"
#include "online/online_metrics.h"
#include "online/online_render_clock.h"
#include "presentation/car_presenter.h"
#include "race/race_car.h"
#include "race/race_context.h"

namespace KagiroRacing {

void OnlineClient::AcceptState(OnlinePacket& p) {
    ONLINE_METRIC_SCOPE(OnlineMetrics::Area::Accept);
    AcceptPacket(p);
}

void OnlineClient::AcceptPacket(OnlinePacket& p) {
    RaceSession* race = Race();
    if (race == nullptr) return;
    OnlineCrew* crew = game != nullptr ? game->Crew() : nullptr;
    if (crew != nullptr) {
        crew->ReceiveOnline(p.crew, p.crewTime, p.crewStrikes);
        // A host takes control of the crew back after applying the received state.
        if (IsHost()) crew->RestoreOnlineAuthority();
    }
    lastSnapshotTime = p.time;
    race->SetClocks(p.time);
    if (race->context && p.weather) race->context->weather.ApplyOnline(&*p.weather);
    for (const OnlineCarState& state : p.cars) {
        RaceCar* car = CarOf(state.id);
        if (car == nullptr) continue;
        latest[state.id] = state;
        car->ApplyOnline(state);
        CarPresenter* presenter = game != nullptr ? game->Presenter(*car) : nullptr;
        if (presenter != nullptr) {
            presenter->onlineMotion.Add(state, p.time);
            if (presenter->onlineMotion.Discontinuity()) contactWorld.Clear();
        }
        if (state.id == MyId && !IsHost()) {
            // Created after ApplyOnline, so prediction starts from the state the snapshot has just
            // set.
            if (!prediction) prediction = std::make_unique<OnlinePrediction>(*car);
            prediction->Reconcile(state);
        }
    }
    SyncOwnERS();
    // TickNetworkFrame no longer reaches RenderRemote once the race is finished, so the cars are
    // put in their final poses here.
    if (p.complete && game != nullptr) {
        for (RaceCar* car : Cars()) {
            auto it = latest.find(car->networkId);
            if (it == latest.end()) continue;
            if (CarPresenter* presenter = game->Presenter(*car)) presenter->AnimateOnline(*car, it->second, 1.0f);
        }
    }
}

void OnlineClient::RenderRemote(float dt) {
    RaceSession* race = Race();
    if (race == nullptr) return;
    const double age = std::min(0.15, static_cast<double>(Unscaled() - lastArrival));
    // Drawing runs about 0.1 s behind, so there are usually snapshots on both sides to blend. With
    // a snapshot at 20.0 that arrived 0.03 s ago, the target is 19.93; if no more come, it stops
    // at 20.05.
    const double target = lastSnapshotTime + age - 0.1;
    // Zero marks a clock not yet started, which jumps straight to the target.
    remoteClock = remoteClock == 0.0 ? target : OnlineRenderClock::Advance(remoteClock, target, dt);
    for (RaceCar* car : Cars()) {
        if (latest.find(car->networkId) == latest.end()) continue;
        CarPresenter* presenter = game != nullptr ? game->Presenter(*car) : nullptr;
        if (presenter == nullptr) continue;
        if (car->networkId == MyId && prediction && !Spectating()) {
            const OnlinePrediction::Pose pose = prediction->Present(dt, physicsAccumulator * 60.0f);
            presenter->PlaceOnline(*car, pose.position, pose.yaw, dt);
            presenter->SetOnlineSteering(pose.steer, pose.angle);
        } else {
            presenter->AnimateBuffered(*car, remoteClock, dt);
        }
    }
    race->SetRaceTime(static_cast<float>(lastSnapshotTime + age));
}

void OnlineClient::RenderCars() {
    if (game == nullptr) return;
    const std::vector<RaceCar*> cars = Cars();
    const bool host = IsHost();
    for (RaceCar* car : cars) {
        CarPresenter* presenter = game->Presenter(*car);
        if (presenter == nullptr) continue;
        if (host)
            presenter->Render(*car, physicsAccumulator * 60.0f);
        else
            presenter->RenderOnline(*car);
    }
    // Comes after all cars are drawn, because it separates their drawn places.
    contactWorld.Constrain(cars, [this](const RaceCar& car) { return game->Presenter(car); }, true);
}

}  // namespace KagiroRacing
