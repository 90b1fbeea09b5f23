#include "presentation/wheel_visuals.h"

namespace KagiroRacing {

void WheelVisuals::Render(const WheelMotion&, float, float, int) {}

void WheelVisuals::Reset() {}

void WheelVisuals::Step(const WheelMotion&, int, const engine::Vector3&, const engine::Quaternion&, float,
                        float) {}

void WheelVisuals::Dispose() {}

}  // namespace KagiroRacing
