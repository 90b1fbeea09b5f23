#pragma once

#include <memory>
#include <vector>

#include "ai/ai_driver_pace.h"
#include "ai/ai_local_planner.h"
#include "ai/ai_pit_strategy.h"
#include "race/car_pilot.h"

namespace KagiroRacing {

class RaceCar;

// The AI's parts of one car: the local planner, the pit visits and the lap pace. It drives an AI car
// with the AI model and a car with no tier (the demo car) with the simple lane-following driver.
class AIPilot : public CarPilot {
public:
    AILocalPlanner aiNavigation;
    AIPitStrategy aiPit;
    std::unique_ptr<AIDriverPace> aiDriver;

    // Gives the car an AI pilot (reset for the car) unless it has one; returns it.
    static AIPilot& Attach(RaceCar& car);

    void Reset(RaceCar& car) override;
    CarInput Drive(RaceCar& car, const std::vector<RaceCar*>& cars, float dt) override;
    bool StepRoute(RaceCar& car, float dt, double time, bool deferProgress) override;
    bool RoutePlanned() const override { return aiPit.planned; }
};

// The AI pilot of a car; a car without one is given one (the const form throws instead).
AIPilot& AIOf(RaceCar& car);
const AIPilot& AIOf(const RaceCar& car);

}  // namespace KagiroRacing
