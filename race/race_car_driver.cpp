#include <algorithm>
#include <cmath>

#include "ai/elite_driving.h"
#include "engine/math/quaternion.h"
#include "race/circuit.h"
#include "race/race_car.h"
#include "race/vehicle_physics.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector3;

void RaceCar::AI(const std::vector<RaceCar*>& cars, float dt) {
    if (Done() || pit.Locked() || CrewControlsLocked()) {
        brake = steer = throttle = 0.0f;
        reverseHeld = false;
        return;
    }
    if (aiPit.Drive(*this, 0, progress.targetLaps, cars)) return;
    if (aiTier != AITier::None) {
        EliteDriving::Drive(*this, cars, dt);
        return;
    }
    float lane = id % 2 == 0 ? 1.65f : -1.65f;
    float target = std::min(track->TargetSpeed(distance), EffectiveMaxSpeed());
    EliteDriving::Traffic(*this, cars, target, lane);
    aiLane = lane;
    float lookAhead = std::clamp(0.4f * speed + 8.0f, 8.0f, 44.0f);
    Vector3 aim = track->Point(distance + lookAhead, lane);
    Vector3 local = Quaternion::Inverse(Quaternion::AngleAxis(yaw, Vector3::Up())) * (aim - position);
    float angle =
        std::atan2(7.0f * local.x, std::max(local.x * local.x + local.z * local.z, 8.0f)) * 57.29578f;
    steer = std::clamp(angle / VehiclePhysics::MaxSteer(speed), -1.0f, 1.0f);
    throttle = speed < target + 0.2f ? 1.0f : 0.0f;
    brake = speed > target + 1.0f ? std::clamp((speed - target) * 0.14f, 0.0f, 1.0f) : 0.0f;
    reverseHeld = brake > 0.0f;
}

}  // namespace KagiroRacing
