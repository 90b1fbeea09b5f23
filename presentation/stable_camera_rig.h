#pragma once

#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"

namespace KagiroRacing {

// Places a player camera from the drawn car pose. Until the smoothed rig lands it holds the camera at
// a fixed offset from the car: behind and above it (chase, far chase) or at the driver's eye (cockpit).
class StableCameraRig {
public:
    // View modes: 0 chase, 1 cockpit, 2 far chase.
    void Evaluate(const engine::Vector3& carPosition, const engine::Quaternion& carRotation, int viewMode,
                  bool menu, float dt, engine::Vector3& cameraPosition, engine::Quaternion& cameraRotation,
                  float& fieldOfView);
    // Forgets the smoothed state so the next evaluation snaps to the car.
    void Reset() { resets += 1; }

    int resets = 0;
};

}  // namespace KagiroRacing
