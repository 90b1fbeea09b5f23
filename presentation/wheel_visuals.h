#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/random/random.h"
#include "engine/render/material_property_block.h"
#include "presentation/scene_handle.h"

namespace engine {
class Material;
class Mesh;
class MeshRenderer;
class SceneObject;
class Shader;
struct Vector3;
struct Quaternion;
}  // namespace engine

namespace KagiroRacing {

class HandSteppedParticles;
class WheelMotion;

// Wheel presentation of one car model: steering and spin, rotating tyre markings at low spin and a
// circumferential blur at high spin, brake sparks emitted and stepped by hand, the pit tyre-change pose.
class WheelVisuals {
public:
    static constexpr int FrontSparksPerSecond = 90;
    static constexpr int RearSparksPerSecond = 38;

    explicit WheelVisuals(engine::SceneObject* root);
    ~WheelVisuals();
    WheelVisuals(const WheelVisuals&) = delete;
    WheelVisuals& operator=(const WheelVisuals&) = delete;

    // Once per drawn frame: fraction between the last two steps, the drawn steering angle in degrees.
    void Render(const WheelMotion& motion, float fraction, float steeringDegrees, int lostWheels);
    // Once per physics step with the car's body pose and speed: the brake sparks.
    void Step(const WheelMotion& motion, int lostWheels, const engine::Vector3& position,
              const engine::Quaternion& rotation, float speed, float dt);
    // The pit crew's tyre change: the wheels slide out and back with the service progress.
    void PitPose(bool changing, float progress, int lostWheels);
    // Clears the sparks and the blur.
    void Reset();
    // Destroys the spark objects, the generated meshes and the materials.
    void Dispose();

    float BlurAmount() const { return blurAmount; }
    int ParticleCount() const;
    std::int64_t SparkSimulationCalls = 0;

    // What is drawn of wheel i (null when the wheel was not found).
    engine::MeshRenderer* Markings(int i) const { return markings[i].Get(); }
    engine::MeshRenderer* Blur(int i) const { return blur[i].Get(); }
    HandSteppedParticles* Sparks(int i) const { return sparks[i].Get(); }
    const std::vector<engine::Mesh*>& Meshes() const { return meshes; }

    // The pit pull at a service progress: out between 24 % and 42 %, back between 55 % and 72 %.
    static float PitPull(bool changing, float progress);
    // Blur amount for a spin rate: 0 up to 3 rev/s, 1 from 16.
    static float BlurFor(float rps);

    // The first car model of a run warms the spark shader up once, on a real graphics device.
    static void WarmSparkShader(engine::Shader* shader);
    static void ResetSparkShaderWarmup();
    static inline bool SparkShaderWarmupAttempted = false;
    static inline bool SparkShaderWarmed = false;

    // Destroys a scene object at the end of the frame; nothing for none.
    static void Remove(engine::SceneObject* object);

private:
    bool Attached(int i, int lostWheels) const;
    engine::MeshRenderer* MakeSurface(const std::string& name, engine::SceneObject& wheel, float width,
                                      bool continuous, engine::Material* material);
    void MakeSparks(int i);

    SceneHandle<engine::SceneObject> car;
    std::array<SceneHandle<engine::SceneObject>, 4> wheels;
    std::array<SceneHandle<engine::MeshRenderer>, 4> markings;
    std::array<SceneHandle<engine::MeshRenderer>, 4> blur;
    std::array<SceneHandle<HandSteppedParticles>, 4> sparks;
    std::vector<engine::Mesh*> meshes;
    std::array<float, 4> emissionRemainder{};
    std::array<bool, 4> liveSparks{};
    engine::Material* markingMaterial = nullptr;
    engine::Material* blurMaterial = nullptr;
    engine::Material* sparkMaterial = nullptr;
    engine::MaterialPropertyBlock properties;
    float blurAmount = 0.0f;
    float lastPitPull;
    float lastTint = -1.0f;
    bool lastBlur = false;
    engine::Random random;
};

}  // namespace KagiroRacing
