/*
 * Supplies the service tests with an empty store, a session that answers from plain fields, and
 * ready-made ghost laps. FakeSession builds a round circuit of the catalog's length, a race
 * context on it and a car in that context, and a test then sets the public fields that the
 * overrides return. StoreFolder redirects the process-wide store, so it has to exist before the
 * code under test first opens that store.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/core/app.h"
#include "engine/core/scene.h"
#include "engine/store/key_value_store.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_setup.h"
#include "services/ghost_record.h"
#include "services/service_session.h"
#include "tests/common/temp_dir.h"
#include "track/circuit.h"
#include "track/track_catalog.h"

namespace KagiroRacing::Testing {

// A fresh data folder, so the shared store starts empty; the store is dropped again afterwards.
class StoreFolder {
public:
    StoreFolder() : dir("services-store") {
        // Closed before the path changes, so the next Shared() call opens in the new folder
        // instead of handing out the old store.
        engine::KeyValueStore::CloseShared();
        engine::App::SetPersistentDataPath(dir.Path() / "data");
    }
    // This body runs before `dir` is destroyed, so the store is closed while its folder still
    // exists.
    ~StoreFolder() { engine::KeyValueStore::CloseShared(); }
    engine::KeyValueStore& Store() { return engine::KeyValueStore::Shared(); }
    const std::filesystem::path& Path() const { return dir.Path(); }

private:
    engine::testing::TempDir dir;
};

// A circle as long as the catalog circuit, so distances along it are the catalog's.
inline std::unique_ptr<Circuit> RingCircuit(const std::string& id) {
    const float length = TrackCatalog::Get(id).Length;
    // About one point per 10 m. A length of 5000 m gives 500 points on a radius of about 795.8 m,
    // and the straight pieces between them fall short by only about 3 cm in total.
    const int n = static_cast<int>(length / 10.0f);
    const float radius = length / (2.0f * std::numbers::pi_v<float>);
    std::vector<engine::Vector3> points;
    // Stops before n, because point n would lie on point 0 again.
    for (int i = 0; i < n; ++i) {
        const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
        points.emplace_back(radius * std::sin(a), 0.0f, radius * std::cos(a));
    }
    return Circuit::FromPoints(id, points);
}

// The session as the records clients read it: one circuit, a player car, a state and a clock.
class FakeSession : public ServiceSession {
public:
    explicit FakeSession(const std::string& id = "monza")
        : circuit(RingCircuit(id)), context(*circuit), car(std::make_unique<RaceCar>(context, 0, 2)) {}

    RaceState State() const override { return state; }
    const RaceSetup& Setup() const override { return setup; }
    void ChooseOwnTeam(int team) override { setup.ChooseTeam(0, team); }
    void UseSetup(const RaceSetup& next) override { setup = next; }
    // A test can name another circuit than the loaded one; an empty trackId means the loaded one.
    std::string TrackId() const override { return trackId.empty() ? circuit->Definition().Id : trackId; }
    RaceCar* Player() const override { return car.get(); }
    const Circuit* LoadedCircuit() const override { return circuit.get(); }
    std::vector<RaceCar*> CarList() const override { return {car.get()}; }
    int PlayerCount() const override { return 1; }
    int RaceLaps() const override { return laps; }
    float RaceTime() const override { return raceTime; }
    bool VerificationMode() const override { return verification; }
    bool OnlineActive() const override { return online; }
    RaceRules* Rules() const override { return &context.rules; }

    // Puts the car at a race distance (laps included) and heading.
    void Place(double distance) {
        // Whole laps drop out here: on a 5000 m circuit, 12500 m is the point at 2500 m. The
        // remainder is taken in double, before the cast to float costs precision.
        car->position = circuit->Point(static_cast<float>(std::fmod(distance, circuit->Length())), 0.0f);
        // Not the direction of the track but a value that follows from the distance: 12500 m gives
        // 260 degrees.
        car->yaw = static_cast<float>(std::fmod(distance, 360.0));
    }

    // The order of these three matters: the context is built from the circuit and the car from the
    // context, and they are destroyed in reverse.
    std::unique_ptr<Circuit> circuit;
    // Mutable because Rules() is const and still hands out a pointer through which the rules can
    // be changed.
    mutable RaceContext context;
    std::unique_ptr<RaceCar> car;
    RaceSetup setup;
    RaceState state = RaceState::Menu;
    std::string trackId;
    int laps = 5;
    float raceTime = 0.0f;
    bool verification = false;
    bool online = false;
};

// A valid ghost of an owner and circuit: `count` poses evenly over `duration`.
inline GhostLap MakeGhost(const std::string& owner, const std::string& track, float duration, int count = 100) {
    GhostLap lap;
    lap.owner = owner;
    lap.track = track;
    lap.team = 3;
    lap.duration = duration;
    lap.recordSeconds = duration;
    lap.liveryName = "Mercedes";
    lap.bodyColor = "#B4BDC0";
    lap.accentColor = "#18D8BB";
    for (int i = 0; i < count; ++i) {
        GhostPose p;
        // Dividing by count - 1 puts the last pose at `duration` itself: 100 poses over 415 s lie
        // about 4.19 s apart. The count must be at least 2, since 1 would divide zero by zero.
        p.t = duration * static_cast<float>(i) / static_cast<float>(count - 1);
        p.yaw = static_cast<float>(i);
        p.position = {static_cast<float>(i), 0.5f, -static_cast<float>(i)};
        lap.poses.push_back(p);
    }
    return lap;
}

}  // namespace KagiroRacing::Testing
