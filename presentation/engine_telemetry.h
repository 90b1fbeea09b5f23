#pragma once

#include <array>

namespace KagiroRacing {

// Engine model of one car for sound and HUD: an automatic eight-speed box with reverse, engine speed,
// load and the shift cut. The car only creates, resets and steps it.
class EngineTelemetry {
public:
    // Top speed of each gear in km/h; entry 0 (reverse) is not a top speed.
    static constexpr std::array<float, 9> topKph{0.0f, 74.0f, 112.0f, 156.0f, 200.0f, 242.0f, 280.0f, 309.0f, 350.0f};
    static constexpr float ShiftSeconds = 0.11f;
    static constexpr float IdleRpm = 4200.0f;

    // Seconds left of the gear change in progress; 0 when none.
    float shiftRemaining = 0.0f;

    // 0 reverse, 1..8 forward.
    int Gear() const { return gear; }
    void SetGear(int value) { gear = value; }
    float Rpm() const { return rpm; }
    void SetRpm(float value) { rpm = value; }
    // 0..1.
    float Load() const { return load; }
    void SetLoad(float value) { load = value; }
    // The engine's output factor during a gear change.
    float ShiftCut() const { return shiftRemaining > 0.0f ? 0.45f : 1.0f; }

    void Reset();
    // speed along the heading in m/s (negative rolling backwards), pedals 0..1, dt in seconds.
    void Step(float speed, float throttle, float brake, float dt);

private:
    int gear = 1;
    float rpm = IdleRpm;
    float load = 0.0f;
};

}  // namespace KagiroRacing
