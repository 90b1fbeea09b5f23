/*
 * Raises speed by an ERS share of acceleration, up to a boosted cap, and returns it unchanged when
 * braking, off the throttle, rolling backwards or without a boost.
 */
#include "race/ers_drive.h"

#include <algorithm>

#include "engine/math/mathf.h"
#include "race/vehicle_physics.h"

namespace KagiroRacing {

float ERSDrive::Apply(const VehiclePhysics& vehicle, float speed, float throttle, float brake, float dt, bool grass, float baseIndex,
                      float multiplier) {
    if (!(multiplier > 1.0f) || !(baseIndex > 0.0f) || brake > 0.0f || !(throttle > 0.0f) || speed < 0.0f ||
        !(dt > 0.0f)) {
        return speed;
    }
    const float f = grass ? vehicle.OffRoadMultiplier : 1.0f;
    // Index 1 with multiplier 1.2 on tarmac gives a cap of about 110 m/s and 6.6 m/s of extra
    // speed per second at full throttle.
    const float cap = baseIndex * 91.66667f * multiplier * f;
    if (speed >= cap) return speed;
    return std::min(
        cap, speed + engine::Mathf::Clamp01(throttle) * baseIndex * 33.0f * (multiplier - 1.0f) * f * dt);
}

}  // namespace KagiroRacing
