/*
 * Connects a car to its AI parts and chooses who drives it on each step: a pit visit comes first,
 * then the tiered AI model, then a simple lane follower. Attach creates and resets the pilot, and
 * AIOf is how the other AI code reaches it.
 */
#include "ai/ai_pilot.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "ai/elite_driving.h"
#include "engine/math/quaternion.h"
#include "race/race_car.h"
#include "race/vehicle_physics.h"
#include "track/circuit.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector3;

AIPilot& AIPilot::Attach(RaceCar& car) {
    if (auto* existing = dynamic_cast<AIPilot*>(car.pilot.get())) return *existing;
    auto pilot = std::make_unique<AIPilot>();
    AIPilot& result = *pilot;
    car.pilot = std::move(pilot);
    result.Reset(car);
    return result;
}

AIPilot& AIOf(RaceCar& car) {
    if (!car.pilot) return AIPilot::Attach(car);
    // The cast is unchecked, so a pilot already present must be an AIPilot.
    return static_cast<AIPilot&>(*car.pilot);
}

const AIPilot& AIOf(const RaceCar& car) {
    if (!car.pilot) throw std::logic_error("Car " + std::to_string(car.id) + " has no AI pilot");
    return static_cast<const AIPilot&>(*car.pilot);
}

// Leaves aiDriver alone, so a pace assigned earlier survives a reset.
void AIPilot::Reset(RaceCar& car) {
    aiNavigation.Reset(car.id);
    aiPit.Reset();
}

bool AIPilot::StepRoute(RaceCar& car, float dt, double time, bool deferProgress) {
    return aiPit.Step(car, dt, time, deferProgress);
}

CarInput AIPilot::Drive(RaceCar& car, const std::vector<RaceCar*>& cars, float dt) {
    if (std::optional<CarInput> pit = aiPit.Drive(car, 0, car.progress.targetLaps, cars)) return *pit;
    if (car.aiTier != AITier::None) return EliteDriving::Drive(car, cars, dt);
    // The simple driver: a fixed lane by car number and the circuit's corner speeds.
    float lane = car.id % 2 == 0 ? 1.65f : -1.65f;
    float target = std::min(car.track->TargetSpeed(car.distance), car.EffectiveMaxSpeed());
    EliteDriving::Traffic(car, cars, target, lane);
    car.aiLane = lane;
    float lookAhead = std::clamp(0.4f * car.speed + 8.0f, 8.0f, 44.0f);
    Vector3 aim = car.track->Point(car.distance + lookAhead, lane);
    Vector3 local = Quaternion::Inverse(Quaternion::AngleAxis(car.yaw, Vector3::Up())) * (aim - car.position);
    // Steers along an arc through the aim point: 2 m right and 20 m ahead give 14 / 404, about 2
    // degrees. The floor of 8 tames very close points.
    float angle =
        std::atan2(7.0f * local.x, std::max(local.x * local.x + local.z * local.z, 8.0f)) * 57.29578f;
    const float brake =
        car.speed > target + 1.0f ? std::clamp((car.speed - target) * 0.14f, 0.0f, 1.0f) : 0.0f;
    // Around a target of 50 m/s, throttle ends at 50.2 and braking starts above 51, with coasting
    // between; at 55 the brake is 0.7.
    return CarInput::Direct(car.speed < target + 0.2f ? 1.0f : 0.0f, brake,
                            std::clamp(angle / VehiclePhysics::MaxSteer(car.speed), -1.0f, 1.0f), brake > 0.0f);
}

}  // namespace KagiroRacing
