#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "ai/timed_ai_pace.h"
#include "race/race_car.h"
#include "tests/race/car_fixture.h"
#include "track/track_catalog.h"

namespace KagiroRacing::Testing {

// No recorded pace tables during a planner test; AI cars are made on the stadium straight.
class PlannerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& def : TrackCatalog::All()) TimedAIPace::Store(def.Id, std::nullopt);
    }
    void TearDown() override {
        for (auto& def : TrackCatalog::All()) TimedAIPace::Forget(def.Id);
    }
    // An AI car on the stadium straight.
    std::unique_ptr<RaceCar> MakeCar(RaceContext& race, int id, float d, float lateral, float speed) {
        auto car = std::make_unique<RaceCar>(race, id, -1);
        car->Reset(5, TyreKind::Soft, id);
        car->aiPhysics = true;
        car->aiTier = AITier::Professional;
        car->aiPace = 1.0f;
        Place(*car, d, lateral, speed);
        car->aiLane = lateral;
        return car;
    }
};

}  // namespace KagiroRacing::Testing
