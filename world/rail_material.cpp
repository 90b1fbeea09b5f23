/*
 * Integrates a dent-resistance force over depth, and inverts the result by bisection to turn
 * absorbed energy into extra depth.
 */
#include "world/rail_material.h"

#include <algorithm>

namespace KagiroRacing {

float RailMaterial::Work(float d) {
    d = std::clamp(d, 0.0f, MaxDent);
    float x = std::max(0.0f, d - 1.5f);
    return YieldForce * d + Hardening * 0.5f * d * d + Densification / 3.0f * x * x * x;
}

float RailMaterial::Travel(float dent, float joules) {
    float base = Work(dent);
    float lo = dent;
    float hi = MaxDent;
    // Work never falls as depth grows, so halving the bracket converges; excess energy drives lo
    // towards MaxDent.
    for (int i = 0; i < 22; ++i) {
        float mid = (lo + hi) * 0.5f;
        if (Work(mid) - base > joules)
            hi = mid;
        else
            lo = mid;
    }
    return std::max(0.0f, lo - dent);
}

}  // namespace KagiroRacing
