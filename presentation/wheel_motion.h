#pragma once

namespace KagiroRacing {

// Wheel spin state of one car for drawing.
class WheelMotion {
public:
    float turns = 0.0f;
    float previousTurns = 0.0f;
    float spinRate = 0.0f;  // revolutions per second
    float sparks = 0.0f;
    bool frozen = false;

    void Reset();
    void Step(float speedBefore, float speedAfter, float brake, bool brakingApplied, float dt);
    void Stop();
};

}  // namespace KagiroRacing
