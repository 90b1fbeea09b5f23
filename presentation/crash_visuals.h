#pragma once

#include <vector>

#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"
#include "presentation/scene_handle.h"

namespace engine {
class Light;
class Material;
class SceneObject;
}  // namespace engine

namespace KagiroRacing {

class Circuit;
class HandSteppedParticles;

// Wreck effect of a retired car: the lost wheels fly off and bounce along the road, flames and black
// smoke rise behind the cockpit and an orange light flickers. Stepped by the car's own step only.
class CrashVisuals {
public:
    struct LooseWheel {
        SceneHandle<engine::SceneObject> transform;
        engine::Vector3 localPosition;
        engine::Quaternion localRotation;
        engine::Vector3 velocity;  // world, m/s
        engine::Vector3 spin;      // degrees per second about the world axes
        float radius = 0.365f;
        int trackHint = -1;
    };

    CrashVisuals(engine::SceneObject* model, const Circuit* track);
    ~CrashVisuals();
    CrashVisuals(const CrashVisuals&) = delete;
    CrashVisuals& operator=(const CrashVisuals&) = delete;

    // The car's velocity at the crash and the contact direction; the lost-wheel mask has bit i for wheel i.
    void Start(int lostWheels, const engine::Vector3& velocity, const engine::Vector3& direction);
    void Step(float dt);
    // Puts every loose wheel back on the car and removes the effects.
    void Reset();

    int DetachedCount() const { return static_cast<int>(wheels.size()); }
    int ActiveParticles() const;
    const std::vector<LooseWheel>& Wheels() const { return wheels; }
    engine::Light* FireLight() const { return fireLight.Get(); }
    engine::SceneObject* Effects() const { return effects.Get(); }
    float Age() const { return age; }

    // The fire light's intensity at an age.
    static float Flicker(float age);
    // A loose wheel's bounce off the ground: velocity and spin after touching down.
    static void Bounce(engine::Vector3& velocity, engine::Vector3& spin);
    // Destroys a scene object at the end of the frame; nothing for none.
    static void Remove(engine::SceneObject* object);

private:
    struct Emitter {
        SceneHandle<HandSteppedParticles> system;
        engine::Material* material = nullptr;
    };
    void MakeEmitter(const char* name, bool smoke);

    SceneHandle<engine::SceneObject> car;
    const Circuit* circuit;
    std::vector<LooseWheel> wheels;
    std::vector<Emitter> emitters;
    SceneHandle<engine::SceneObject> effects;
    SceneHandle<engine::Light> fireLight;
    float age = 0.0f;
};

}  // namespace KagiroRacing
