#pragma once

#include <cstdint>
#include <vector>

#include "race/car_input.h"

namespace engine {
class Random;
}

namespace KagiroRacing {

class Circuit;
class RaceCar;

// The AI pace model's driver: race-start set-up of the AI cars, their per-step pace, the speed
// envelope along the circuit and the steering and pedals of a car with an AI tier.
class EliteDriving {
public:
    // Turns the cars with id >= humans into AI cars (random order, tier, band, lap target, pace).
    static void Assign(const std::vector<RaceCar*>& cars, int humans, engine::Random& random,
                       float personalAverage);
    // Keeps every racing AI car's pace on its lap schedule.
    static void UpdatePace(const std::vector<RaceCar*>& cars, float dt);
    // The AI speed envelope at a distance, m/s.
    static float BotTarget(const Circuit& circuit, float distance);
    // The car's inputs for the step (the planner and lane move with it).
    [[nodiscard]] static CarInput Drive(RaceCar& car, const std::vector<RaceCar*>& cars, float dt);
    // May lower the target speed to follow a slower car and move the lane to pass it.
    static void Traffic(RaceCar& car, const std::vector<RaceCar*>& cars, float& target, float& lane);

};

}  // namespace KagiroRacing
