#include "presentation/engine_telemetry.h"

namespace KagiroRacing {

void EngineTelemetry::Reset() {
    gear = 1;
    rpm = 4200.0f;
    load = 0.0f;
}

void EngineTelemetry::Step(float, float, float, float) {}

}  // namespace KagiroRacing
