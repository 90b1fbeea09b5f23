/*
 * Turns a drawn car pose into a camera pose and field of view. The cockpit view comes from the
 * pose alone and returns before the smoothed state is touched. The chase and showroom views share
 * one path, which eases yaw and height toward the car, builds a base point from them and aims from
 * one offset at another. That state carries over between calls, so Reset must come before a jump
 * if the view should snap.
 */
#include "presentation/stable_camera_rig.h"

#include <algorithm>
#include <cmath>

#include "scenery/realism_look.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector3;

namespace {

// Fraction of the remaining gap closed in dt by a first-order response.
float Closure(float dt, float response) { return std::clamp(1.0f - std::exp(-dt / response), 0.0f, 1.0f); }

}  // namespace

Vector3 StableCameraRig::CockpitEye() {
    return RealismLook::Enabled ? Vector3(0.0f, 1.085f, -0.43f) : Vector3(0.0f, 1.04f, -0.08f);
}

float StableCameraRig::HeadingTurn(float from, float to) {
    float d = to - from;
    // Taking off whole turns with floor also works for negative gaps: 350 to 10 gives -340, then
    // 20, while 10 to 350 gives 340, which the return turns into -20.
    d = std::clamp(d - std::floor(d / 360.0f) * 360.0f, 0.0f, 360.0f);
    return d > 180.0f ? d - 360.0f : d;
}

float StableCameraRig::CockpitPitch() { return RealismLook::Enabled ? 4.0f : 0.32f; }

void StableCameraRig::Evaluate(const Vector3& carPosition, const Quaternion& carRotation, int mode, bool menu,
                               float dt, Vector3& cameraPosition, Quaternion& cameraRotation,
                               float& fieldOfView) {
    if (mode == CockpitMode && !menu) {
        cameraPosition = carPosition + carRotation * CockpitEye();
        cameraRotation = carRotation * Quaternion::AngleAxis(CockpitPitch(), Vector3::Right());
        fieldOfView = CockpitFieldOfView;
        return;
    }

    const float heading = carRotation.EulerAngles().y;
    if (!initialized) {
        yaw = heading;
        height = carPosition.y;
        initialized = true;
    }
    dt = std::max(dt, 0.0f);
    const float response = mode == CockpitMode ? QuickHeadingResponse : HeadingResponse;
    yaw += Closure(dt, response) * HeadingTurn(yaw, heading);
    height += Closure(dt, HeightResponse) * (carPosition.y - height);

    Vector3 cameraOffset = ChaseCamera, lookOffset = ChaseLookAt;
    fieldOfView = ChaseFieldOfView;
    if (menu) {
        cameraOffset = ShowroomCamera;
        lookOffset = ShowroomLookAt;
        fieldOfView = ShowroomFieldOfView;
    } else if (mode == FarChaseMode) {
        cameraOffset = FarChaseCamera;
        lookOffset = FarChaseLookAt;
        fieldOfView = FarChaseFieldOfView;
    }
    const Quaternion turn = Quaternion::AngleAxis(yaw, Vector3::Up());
    // Only the height lags; x and z come straight from the car, so the camera never trails behind
    // at speed.
    const Vector3 base(carPosition.x, height, carPosition.z);
    cameraPosition = base + turn * cameraOffset;
    const Vector3 lookAt = base + turn * lookOffset;
    cameraRotation = Quaternion::LookRotation(lookAt - cameraPosition, Vector3::Up());
}

}  // namespace KagiroRacing
