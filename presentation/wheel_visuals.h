#pragma once

namespace engine {
class SceneObject;
struct Vector3;
struct Quaternion;
}  // namespace engine

namespace KagiroRacing {

class WheelMotion;

// Wheel presentation of one car model: steering, spin, markings, blur and brake sparks.
class WheelVisuals {
public:
    explicit WheelVisuals(engine::SceneObject* root) : root(root) {}

    void Render(const WheelMotion& motion, float fraction, float steeringDegrees, int lostWheels);
    void Reset();
    void Step(const WheelMotion& motion, int lostWheels, const engine::Vector3& position,
              const engine::Quaternion& rotation, float speed, float dt);
    void Dispose();

private:
    engine::SceneObject* root;
};

}  // namespace KagiroRacing
