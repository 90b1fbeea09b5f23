#pragma once

namespace KagiroRacing {

// The longitudinal and steering model of a car: constants and the tunable values of one race's rules
// (a tuning document gives a race other values, never during it).
class VehiclePhysics {
public:
    static constexpr float MaxSpeed = 91.66667f;  // 330 km/h at index 1
    static constexpr float ReverseSpeed = 14.0f;
    static constexpr float Acceleration = 16.5f;
    static constexpr float Brakes = 29.0f;

    float OffRoadGripMultiplier = 0.65f;
    float MechanicalGrip = 17.0f;
    float AerodynamicGrip = 0.0023f;
    float OffRoadMultiplier = 0.85f;
    float OffRoadDrag = 1.4f;
    float OffRoadCapDeceleration = 6.0f;
    // The AI car's grip on its own physics model.
    float BotMechanicalGrip = 28.0f;
    float BotAerodynamicGrip = 0.006f;
    // Base performance index of a car on the AI physics model.
    static constexpr float BotReferenceIndex = 1.03f;

    // Speed along the heading after one step.
    float IntegrateSpeed(float speed, float throttle, float brake, float dt, bool grass,
                         float tyreIndex, float performance) const;
    // Largest front-wheel angle at a speed, degrees.
    static float MaxSteer(float speed);
    // Off-road speed factor at a lateral offset on a road of the given half width.
    float SurfaceMultiplier(float lateral, float halfWidth) const;
    // Moves a toward target by at most step.
    static float MoveToward(float a, float target, float step);
};

}  // namespace KagiroRacing
