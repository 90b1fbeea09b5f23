#pragma once

#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"

namespace KagiroRacing {

// Places a player camera from the drawn car pose: the cockpit view fixed to the car, a chase or far chase
// view whose heading and height follow the car with exponential smoothing, and the showroom pose of the
// menu. Offsets are in car space: x right, y up, z forward along the heading.
class StableCameraRig {
public:
    // View modes.
    static constexpr int ChaseMode = 0;
    static constexpr int CockpitMode = 1;
    static constexpr int FarChaseMode = 2;

    static constexpr float CockpitFieldOfView = 74.0f;
    static constexpr float ShowroomFieldOfView = 59.0f;
    static constexpr float FarChaseFieldOfView = 60.0f;
    static constexpr float ChaseFieldOfView = 62.0f;
    static constexpr engine::Vector3 ShowroomCamera{4.5f, 3.1f, -8.4f};
    static constexpr engine::Vector3 ShowroomLookAt{-3.1f, 0.5f, 1.5f};
    static constexpr engine::Vector3 FarChaseCamera{0.0f, 6.8f, -12.0f};
    static constexpr engine::Vector3 FarChaseLookAt{0.0f, 0.65f, 10.0f};
    static constexpr engine::Vector3 ChaseCamera{0.0f, 3.2f, -7.7f};
    static constexpr engine::Vector3 ChaseLookAt{0.0f, 0.75f, 8.5f};
    // Responses (seconds) of the chase heading (the showroom with mode 1 uses the quick one) and height.
    static constexpr float HeadingResponse = 0.07f;
    static constexpr float QuickHeadingResponse = 0.035f;
    static constexpr float HeightResponse = 0.06f;

    StableCameraRig() = default;

    // The driver's eye in car space, and the cockpit camera's nose-down pitch in degrees; both follow
    // the detailed look.
    static engine::Vector3 CockpitEye();
    static float CockpitPitch();

    // The shortest signed turn (degrees) from one heading to another, in (-180, 180]: a half turn goes
    // the positive way.
    static float HeadingTurn(float from, float to);

    // Forgets the smoothed state so the next chase evaluation snaps to the car.
    void Reset() { initialized = false; }

    // Camera pose and vertical field of view (degrees) for a drawn car pose. Mode 0 chase, 1 cockpit,
    // 2 far chase; menu selects the showroom pose; dt is the frame time (negative counts as 0).
    void Evaluate(const engine::Vector3& carPosition, const engine::Quaternion& carRotation, int mode, bool menu,
                  float dt, engine::Vector3& cameraPosition, engine::Quaternion& cameraRotation,
                  float& fieldOfView);

    float yaw = 0.0f;  // smoothed chase heading, degrees, not wrapped
    float height = 0.0f;  // smoothed height of the chase base point, metres
    bool initialized = false;
};

}  // namespace KagiroRacing
