#pragma once

#include <vector>

#include "engine/math/vector3.h"

namespace KagiroRacing {

struct OnlineCarState;

// Received states of a remote car for drawing it at a delayed render clock: at most 32 points,
// oldest first, never going back in time.
class OnlineMotionBuffer {
public:
    static constexpr int Capacity = 32;
    static constexpr float JumpAllowance = 25.0f;
    static constexpr double MaxExtrapolation = 0.15;

    struct SamplePoint {
        double time = 0.0;
        engine::Vector3 position;
        float yaw = 0.0f;
        float speed = 0.0f;
        float steer = 0.0f;
        float angle = 0.0f;
        engine::Vector3 drift;
    };

    OnlineMotionBuffer() { points.reserve(Capacity + 1); }

    int Count() const { return static_cast<int>(points.size()); }
    // The last Add emptied the buffer because the car jumped further than it could have driven.
    bool Discontinuity() const { return discontinuity; }
    const std::vector<SamplePoint>& Points() const { return points; }

    void Add(const OnlineCarState& state, double time);
    void Clear() { points.clear(); }
    // The pose at a render time; false with a zero pose when the buffer is empty.
    bool Sample(double time, engine::Vector3& position, float& yaw) const;
    // Steering input and wheel angle at a render time; zeros when empty.
    void Steering(double time, float& input, float& angle) const;

    // The shorter way from one heading to another, degrees; exactly 180 stays +180.
    static float ShortestTurn(float from, float to);

private:
    std::vector<SamplePoint> points;
    bool discontinuity = false;
};

}  // namespace KagiroRacing
