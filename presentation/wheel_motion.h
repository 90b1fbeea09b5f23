#pragma once

namespace KagiroRacing {

// Wheel spin state of one car for drawing, stepped with its physics. Wheel radius 0.365 m.
class WheelMotion {
public:
    // Revolutions since the last reset (negative when rolling backwards), and before the last step.
    double Turns = 0.0;
    double PreviousTurns = 0.0;
    // Spin rate, revolutions per second.
    float Rps = 0.0f;
    // Brake-spark strength 0..1.
    float Sparks = 0.0f;

    // Sparks above 72 % brake and 100 km/h, full at full brake and 260 km/h; only while braking forwards.
    static float SparkStrength(float speed, float brake, bool applied);

    void Step(float speedBefore, float speedAfter, float brake, bool brakingApplied, float dt);
    // The drawn spin angle in degrees, between the last two steps; negative when the total is.
    float Angle(float fraction) const;
    // Freezes the drawn angle.
    void Stop();
    void Reset();
};

}  // namespace KagiroRacing
