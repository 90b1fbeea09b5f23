#pragma once

namespace engine {
struct Vector3;
}

namespace KagiroRacing {

// Received states of a remote car for drawing it. Empty until the online client fills it.
class OnlineMotionBuffer {
public:
    int Count() const { return 0; }
    // The pose at a render time; false with a zero pose when the buffer is empty.
    bool Sample(double time, engine::Vector3& position, float& yaw) const;
    // Steering input and wheel angle at a render time; zeros when empty.
    void Steering(double time, float& input, float& angle) const;
};

}  // namespace KagiroRacing
