#include "presentation/stable_camera_rig.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector3;

void StableCameraRig::Evaluate(const Vector3& carPosition, const Quaternion& carRotation, int viewMode,
                               bool menu, float dt, Vector3& cameraPosition, Quaternion& cameraRotation,
                               float& fieldOfView) {
    (void)menu;
    (void)dt;
    Vector3 offset;
    switch (viewMode) {
        case 1:
            offset = Vector3(0.0f, 0.92f, 0.15f);
            fieldOfView = 68.0f;
            break;
        case 2:
            offset = Vector3(0.0f, 4.2f, -13.0f);
            fieldOfView = 60.0f;
            break;
        default:
            offset = Vector3(0.0f, 2.3f, -7.0f);
            fieldOfView = 62.0f;
            break;
    }
    cameraPosition = carPosition + carRotation * offset;
    cameraRotation = carRotation;
}

}  // namespace KagiroRacing
