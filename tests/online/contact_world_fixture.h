#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/math/quaternion.h"
#include "online/online_contact_world.h"
#include "presentation/car_presenter.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "tests/race/car_fixture.h"
#include "track/circuit.h"

namespace KagiroRacing {

// Cars on the stadium circuit with a drawn pose each, for the online contact world.
class ContactWorldFixture : public ::testing::Test {
protected:
    std::unique_ptr<Circuit> track = Testing::StadiumCircuit();
    RaceContext context{*track};
    std::vector<std::unique_ptr<RaceCar>> cars;
    std::vector<CarPresenter> presenters;
    OnlineContactWorld world;

    // n new cars on the centre line, the first at `first` metres and each next `spacing` further on.
    std::vector<RaceCar*> Make(int n, float first = 400.0f, float spacing = 20.0f) {
        cars.clear();
        presenters.clear();
        presenters.resize(n);
        std::vector<RaceCar*> list;
        for (int i = 0; i < n; ++i) {
            cars.push_back(std::make_unique<RaceCar>(context, i, i % 8));
            cars.back()->Reset(3, TyreKind::Medium, i);
            Testing::Place(*cars.back(), first + spacing * static_cast<float>(i), 0.0f);
            list.push_back(cars.back().get());
        }
        return list;
    }
    void Draw(int i, engine::Vector3 position, float yaw = 0.0f) {
        presenters[i].renderPosition = position;
        presenters[i].renderRotation = engine::Quaternion::Euler(0.0f, yaw, 0.0f);
    }
    OnlineContactWorld::PresenterOf Presenters() {
        return [this](const RaceCar& car) { return &presenters[car.id]; };
    }
};

}  // namespace KagiroRacing
