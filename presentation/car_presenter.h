#pragma once

#include <memory>

#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"
#include "presentation/engine_telemetry.h"
#include "presentation/online_motion_buffer.h"
#include "presentation/wheel_motion.h"
#include "race/crush_state.h"
#include "race/damage_grade.h"

namespace engine {
class SceneObject;
}

namespace KagiroRacing {

class RaceCar;
struct OnlineCarState;
class WheelVisuals;
class BodyDamageVisuals;
class CrashVisuals;

// What is drawn and heard of one car. It follows the car after each of its steps and never writes
// to it. Main thread only.
class CarPresenter {
public:
    explicit CarPresenter(engine::SceneObject* model = nullptr);
    ~CarPresenter();
    CarPresenter(CarPresenter&&) noexcept;
    CarPresenter& operator=(CarPresenter&&) noexcept;

    engine::SceneObject* model = nullptr;
    WheelMotion wheelMotion;
    EngineTelemetry engineState;
    std::unique_ptr<WheelVisuals> wheelVisuals;
    std::unique_ptr<BodyDamageVisuals> bodyDamage;
    std::unique_ptr<CrashVisuals> damageVisuals;

    // The drawn pose, between the pose where the step began and the car's pose now.
    engine::Quaternion previousRotation;
    engine::Vector3 renderPosition;
    engine::Quaternion renderRotation;
    float previousSteerAngle = 0.0f;
    float previousSteerInput = 0.0f;
    float RenderSteer = 0.0f;
    float RenderSteerDegrees = 0.0f;

    // Online drawing of a remote car: received motion and its smoothed pose.
    OnlineMotionBuffer onlineMotion;
    engine::Vector3 smoothPosition;
    float smoothYaw = 0.0f;
    bool smoothReady = false;
    float onlineRenderSteer = 0.0f;
    float onlineRenderAngle = 0.0f;

    // Lifecycle: a car just reset, a car put back on the circuit, a car placed without motion.
    void Reset(const RaceCar& car);
    void Recover(const RaceCar& car);
    void Sync(const RaceCar& car);

    // The steering before the inputs of a step, for the drawn wheel angle.
    void CaptureSteering(const RaceCar& car);
    // Follows the step the car has just taken.
    void Update(const RaceCar& car, float dt);
    // Draws the car a fraction of the way from the step's start pose to its pose now.
    void Render(const RaceCar& car, float fraction);

    // Online.
    void AnimateOnline(const RaceCar& car, const OnlineCarState& s, float dt);
    void AnimateBuffered(const RaceCar& car, double time, float dt);
    void SetOnlineSteering(float input, float angle);
    void RenderOnline(const RaceCar& car);
    // The online drawn pose set from outside (the own car's prediction), with its visuals stepped.
    void PlaceOnline(const RaceCar& car, engine::Vector3 position, float yaw, float dt);
    // Puts the model where renderPosition and renderRotation say.
    void PlaceModel();

    // Lets go of the car model's visuals.
    void Dispose();

private:
    void Place(const RaceCar& car, float fraction);
    void StepOnline(const RaceCar& car, float dt);
    engine::Vector3 OnlinePosition(const RaceCar& car) const;
    float OnlineYaw(const RaceCar& car) const;
    void FollowDamage(const RaceCar& car);
    void SeeDamage(const RaceCar& car);

    // The online pose, when one was animated.
    bool onlinePose = false;
    engine::Vector3 onlinePosition;
    float onlineYaw = 0.0f;

    // The damage last shown.
    CrushState seenCrush;
    DamageGrade seenGrade = DamageGrade::None;
    bool seenRetired = false;
};

}  // namespace KagiroRacing
