#pragma once

namespace engine {
class SceneObject;
struct Vector3;
}  // namespace engine

namespace KagiroRacing {

class Circuit;

// Wreck effect of a retired car: loose wheels, flames, smoke and a fire light.
class CrashVisuals {
public:
    CrashVisuals(engine::SceneObject* model, const Circuit* track) : model(model), track(track) {}

    void Reset();
    void Start(int lostWheels, const engine::Vector3& velocity, const engine::Vector3& direction);
    void Step(float dt);

private:
    engine::SceneObject* model;
    const Circuit* track;
};

}  // namespace KagiroRacing
