#pragma once

#include <cmath>

#include "engine/math/vector3.h"

namespace KagiroRacing {

// Smoothing and clamped interpolation shared by car drawing, HUD, camera and engine model.
class PresentationMath {
public:
    // Fraction of the way to a target covered in dt by first-order smoothing.
    static float Blend(float dt, float response) { return 1.0f - std::exp(-std::fmax(dt, 0.0f) / response); }
    static engine::Vector3 Position(engine::Vector3 previous, engine::Vector3 current, float fraction) {
        float f = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
        return previous + (current - previous) * f;
    }
};

}  // namespace KagiroRacing
