#pragma once

#include <string>

#include "race/car_input.h"
#include "race/damage_grade.h"

namespace KagiroRacing {

class PitLane;
class RaceCar;
class RaceSession;

// The pit-stop acceptance drive of a verification run: takes over the local player's car, drives it on
// worn soft tyres (optionally damaged) into its team's box, chooses the service, follows it out of the
// pit and checks repair, tyre change and lap checkpoints. One probe per race.
class PitRouteProbe {
public:
    static constexpr float StartDistance = -440.0f;
    static constexpr float LightImpact = 48.61111f;
    static constexpr float MediumImpact = 58.333336f;
    static constexpr float WearBrakingSpeed = 91.66667f;
    static constexpr float SelectionSeconds = 1.2f;
    static constexpr float ServiceShotSeconds = 1.5f;
    static constexpr float ExitMargin = 25.0f;
    static constexpr float TimeLimit = 140.0f;
    static constexpr float FullLapTimeLimit = 300.0f;
    static constexpr double QuitDelay = 2.0;
    // Exit code of a failed drive.
    static constexpr int FailureExitCode = 1;

    // The pedals and steering of one step.
    struct Controls {
        float throttle = 0.0f;
        float brake = 0.0f;
        float steer = 0.0f;
        bool reverseHeld = false;
    };

    PitRouteProbe(RaceSession& game, std::string output, DamageGrade initialDamage, bool fullLap);

    // Each race step: Before (acts once), Drive for the local player's car, After once the cars moved.
    void Before();
    CarInput Drive(RaceCar& car);
    void After(float dt);
    // Once per rendered frame: quits 2 s of real time after success.
    void Update();

    // The lateral offset the probe steers for at the signed distance s.
    float Lane(float s, bool serviced) const;
    static float Lane(const PitLane& pit, float box, float s, bool serviced);
    // The own steering of an undamaged drive at signed distance s with the aim point's offset (x right,
    // z ahead in the car's frame).
    static float Steering(float x, float z, float speed);
    static float TargetSpeed(float s, float box, bool serviced);
    static Controls Pedals(float speed, float target);
    // A screenshot name + ".png" in the output folder while the application has focus.
    void Shot(const std::string& name) const;
    // The report written at success.
    std::string Report() const;

    bool Complete = false;
    // A check failed: the failure is logged once and the process ends with FailureExitCode.
    bool Failed() const { return failed; }
    const std::string& FailureText() const { return failure; }

    bool started = false;
    bool approaching = false;
    bool panelShot = false;
    bool serviceShot = false;
    bool installed = false;
    bool repaired = false;
    float selecting = 0.0f;
    double finishAt = 0.0;
    double repairDistance = 0.0;
    double repairBraking = 0.0;

private:
    void Fail(const std::string& text);
    float Box() const;
    float ImpactSpeed() const;
    const char* GradeName() const;

    RaceSession& game;
    std::string output;
    DamageGrade initialDamage;
    bool fullLap;
    bool failed = false;
    std::string failure;
};

}  // namespace KagiroRacing
