/*
 * Checks which laps become the stored best for a circuit, by running one table of laps through the
 * settings component. Each case resets the stored value, gives the player's car one lap, and
 * updates once in the menu and once while racing.
 */
#include "services/offline_circuit_settings.h"

#include <gtest/gtest.h>

#include "engine/core/app.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "tests/common/offline_web.h"
#include "tests/services/records_test_support.h"

namespace KagiroRacing {
namespace {

TEST(OfflineCircuitSettings, KeepsTheBestValidLapOfAtLeastFortySeconds) {
    Testing::StoreFolder folder;
    Testing::FakeSession session{"spa"};
    engine::Scene scene;
    auto* settings = scene.CreateObject("game")->AddComponent<OfflineCircuitSettings>();
    settings->game = &session;
    // A null `before` means that no best is stored; the text "0" counts as none too, so a 40.0 lap
    // replaces it although 0 is smaller. Against "81.5", 81.2 is stored and 81.6 is not.
    struct Case {
        double lap;
        bool valid;
        const char* before;
        float expected;
    } cases[] = {
        {39.99, true, nullptr, 0.0f}, {80.0, false, nullptr, 0.0f}, {81.2, true, "81.5", 81.2f},
        {81.6, true, "81.5", 81.5f},  {40.0, true, "0", 40.0f},     {90.0, true, nullptr, 90.0f},
    };
    const std::string key = "SixCircuit.Best.spa";
    for (const Case& c : cases) {
        folder.Store().Delete(key);
        if (c.before != nullptr) folder.Store().Set(key, c.before);
        RaceCar& car = *session.car;
        car.progress.laps = 1;
        car.progress.lapDurations = {c.lap, 0.0, 0.0};
        car.progress.validLaps = {c.valid, false, false};
        // The menu update comes first and must leave the stored value alone; the same lap counts
        // only once the state is Racing.
        session.state = RaceState::Menu;
        settings->Update();
        EXPECT_FLOAT_EQ(OfflineCircuitSettings::StoredBest("spa"), c.before ? std::stof(c.before) : 0.0f) << c.lap;
        session.state = RaceState::Racing;
        settings->Update();
        EXPECT_FLOAT_EQ(OfflineCircuitSettings::StoredBest("spa"), c.expected) << c.lap;
    }
    EXPECT_FALSE(OfflineCircuitSettings::Refresh(&session, false));
    EXPECT_EQ(OfflineCircuitSettings::ConfigPath(), folder.Path() / "data" / "six-circuit-tuning.json");
}

}  // namespace
}  // namespace KagiroRacing
