#pragma once

namespace KagiroRacing {

// Engine model of one car for sound and HUD. The car only creates, resets and steps it.
class EngineTelemetry {
public:
    int Gear() const { return gear; }
    float Rpm() const { return rpm; }

    void Reset();
    void Step(float speed, float throttle, float brake, float dt);

private:
    int gear = 1;
    float rpm = 4200.0f;
    float load = 0.0f;
};

}  // namespace KagiroRacing
