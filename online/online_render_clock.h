#pragma once

namespace KagiroRacing {

// The delayed clock the other cars are drawn at: it converges on its target at 0.9..1.1 times real
// time, never runs more than 0.15 s ahead of it and jumps when more than 0.5 s off.
struct OnlineRenderClock {
    static double Advance(double current, double target, float dt) {
        const double error = target - current;
        if (error > 0.5 || error < -0.5) return target;
        double rate = 2.0 * error;
        rate = rate < -0.1 ? -0.1 : rate > 0.1 ? 0.1 : rate;
        const double next = current + static_cast<double>(dt) * (1.0 + rate);
        return next < target + 0.15 ? next : target + 0.15;
    }
};

}  // namespace KagiroRacing
