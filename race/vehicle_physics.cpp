/*
 * Advances a car's speed by one step and supplies its steering limit and surface factor.
 * IntegrateSpeed applies throttle, brake, coasting and the surface limits in that order, each
 * working on the speed left by the one before, so reordering them changes the result.
 */
#include "race/vehicle_physics.h"

#include <algorithm>
#include <cmath>


namespace KagiroRacing {

float VehiclePhysics::MoveToward(float a, float target, float step) {
    if (std::fabs(target - a) <= step) return target;
    return a + (target > a ? step : -step);
}

float VehiclePhysics::IntegrateSpeed(float speed, float throttle, float brake, float dt, bool grass,
                                     float tyreIndex, float performance) const {
    // TyreSet::Index has no lower bound; a negative index would turn the acceleration and top
    // speed negative.
    tyreIndex = std::max(tyreIndex, 0.0f);
    float m = grass ? OffRoadMultiplier : 1.0f;
    float p2 = performance * performance;
    float accel = p2 * tyreIndex * Acceleration * m;
    float top = tyreIndex * MaxSpeed * m * performance;

    if (throttle > 0.0f) {
        if (speed < -0.15f) {
            speed = MoveToward(speed, 0.0f, p2 * Brakes * dt);
        } else if (speed < top && top > 0.0f) {
            float r = speed / top;
            // Pull fades as speed nears top: at half of it the factor is 0.5 * 0.54 + 0.46 = 0.73,
            // and close to it 0.46.
            float f = r < 0.0f ? 1.0f : (1.0f - std::min(r, 1.0f)) * 0.54f + 0.46f;
            speed = std::min(top, speed + accel * throttle * f * dt);
        }
    }
    if (brake > 0.0f) {
        // Above 0.15 m/s the brake slows the car towards zero; at or below that it drives it
        // backwards.
        if (speed > 0.15f)
            speed = MoveToward(speed, 0.0f, p2 * Brakes * brake * dt);
        else
            speed += accel * -0.52f * brake * dt;
    }
    if (throttle == 0.0f && brake == 0.0f)
        speed = MoveToward(speed, 0.0f, (0.5f * p2 + 0.0003f * speed * speed) * dt);
    if (grass) {
        speed = MoveToward(speed, 0.0f, OffRoadDrag * dt);
        if (speed > top) speed = MoveToward(speed, top, OffRoadCapDeceleration * dt);
    } else if (speed > top) {
        speed = MoveToward(speed, top, 3.0f * dt);
    }
    if (tyreIndex == 0.0f) speed = MoveToward(speed, 0.0f, 3.0f * dt);
    return std::max(speed, -ReverseSpeed);
}

float VehiclePhysics::MaxSteer(float speed) {
    // Falls linearly from 30 degrees at rest to 5.8 at MaxSpeed and beyond.
    return 30.0f - 24.2f * std::min(1.0f, std::fabs(speed) / MaxSpeed);
}

float VehiclePhysics::SurfaceMultiplier(float lateral, float halfWidth) const {
    return std::fabs(lateral) > halfWidth ? OffRoadMultiplier : 1.0f;
}

}  // namespace KagiroRacing
