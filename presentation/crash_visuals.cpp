#include "presentation/crash_visuals.h"

namespace KagiroRacing {

void CrashVisuals::Reset() {}

void CrashVisuals::Start(int, const engine::Vector3&, const engine::Vector3&) {}

void CrashVisuals::Step(float) {}

}  // namespace KagiroRacing
