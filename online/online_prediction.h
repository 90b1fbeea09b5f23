#pragma once

#include <memory>
#include <vector>

#include "engine/math/vector3.h"
#include "race/car_input.h"
#include "race/online_car_state.h"

namespace KagiroRacing {

class RaceCar;

// The own car of a player who is not the host, drawn ahead of the host's snapshots: a private shadow
// car replays the inputs the host has not acknowledged yet; a small visual correction hides the
// difference at each reconciliation.
class OnlinePrediction {
public:
    static constexpr int MaxPending = 120;
    static constexpr float SnapDistance = 8.0f;
    static constexpr float CorrectionTau = 0.1f;

    struct Frame {
        int seq = 0;
        CarInput input;
        float dt = 0.0f;
        float time = 0.0f;
    };

    // The drawn pose of the own car.
    struct Pose {
        engine::Vector3 position;
        float yaw = 0.0f;
        float steer = 0.0f;
        float angle = 0.0f;
    };

    explicit OnlinePrediction(const RaceCar& source);
    ~OnlinePrediction();

    engine::Vector3 correction;
    float yawCorrection = 0.0f;
    bool initialized = false;

    void Step(int seq, const CarInput& input, float dt, float time);
    void Reconcile(const OnlineCarState& state);
    // Decays the correction and gives the pose a fraction of a step past the shadow car's last step.
    Pose Present(float dt, float fraction);

    int Pending() const { return static_cast<int>(pending.size()); }
    float LastCorrection() const { return lastCorrection; }
    const RaceCar& Shadow() const { return *car; }
    // For a pilot that drives the own car by what it predicts (the pilot keeps its lane on it).
    RaceCar& Shadow() { return *car; }
    const std::vector<Frame>& Frames() const { return pending; }

private:
    void Advance(const Frame& frame);

    std::unique_ptr<RaceCar> car;
    std::vector<Frame> pending;
    float lastCorrection = 0.0f;
    engine::Vector3 stepStart;
    float stepStartYaw = 0.0f;
    float stepStartSteer = 0.0f;
};

}  // namespace KagiroRacing
