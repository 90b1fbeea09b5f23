/*
 * Runs a private car ahead on local input and blends it onto each received state. Step stores an
 * input and advances the car by it; Reconcile restores the received state, drops acknowledged
 * inputs and replays the rest through the same Advance; Present interpolates within the last step
 * and fades the remaining offset. Steps are ignored until the first Reconcile has set initialized.
 */
#include "online/online_prediction.h"

#include <algorithm>
#include <cmath>

#include "presentation/online_motion_buffer.h"
#include "race/race_car.h"
#include "race/race_session.h"

namespace KagiroRacing {

using engine::Vector3;

namespace {
float Heading(float yaw) {
    float h = std::fmod(yaw, 360.0f);
    return h < 0.0f ? h + 360.0f : h;
}
}  // namespace

OnlinePrediction::OnlinePrediction(const RaceCar& source) {
    pending.reserve(128);
    car = std::make_unique<RaceCar>(*source.race, 0, source.teamId);
    car->team = source.team;
    car->automatic = false;
    car->aiPhysics = false;
    car->networkId = source.networkId;
    car->Reset(source.progress.targetLaps, source.tyres.Kind, source.GridSlot);
    stepStart = car->position;
    stepStartYaw = car->yaw;
}

OnlinePrediction::~OnlinePrediction() = default;

void OnlinePrediction::Advance(const Frame& frame) {
    stepStart = car->position;
    stepStartYaw = car->yaw;
    stepStartSteer = car->steer;
    StepCar(*car, frame.input, frame.dt, frame.time, frame.time);
}

void OnlinePrediction::Step(int seq, const CarInput& input, float dt, float time) {
    if (!initialized) return;
    // A full list loses its oldest input, which no later replay can then include.
    if (static_cast<int>(pending.size()) >= MaxPending) pending.erase(pending.begin());
    pending.push_back({seq, input, dt, time});
    Advance(pending.back());
}

void OnlinePrediction::Reconcile(const OnlineCarState& state) {
    // Taken before the restore overwrites the car, to measure the jump that would otherwise be
    // seen.
    const Vector3 drawn = car->position + correction;
    const float drawnYaw = car->yaw + yawCorrection;
    car->RestorePrediction(state);
    stepStart = car->position;
    stepStartYaw = car->yaw;
    stepStartSteer = car->steer;
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](const Frame& f) { return f.seq <= state.inputAck; }),
                  pending.end());
    // In these states nothing is replayed and no offset is kept: the car stays exactly at the
    // restored pose.
    if (state.retired || state.finished || state.pitPhase == 2) {
        pending.clear();
        correction = Vector3::Zero();
        yawCorrection = 0.0f;
        initialized = true;
        return;
    }
    for (const Frame& frame : pending) Advance(frame);
    if (initialized) {
        const float error = Vector3::Distance(drawn, car->position);
        lastCorrection = error;
        // A shorter gap becomes an offset that Present fades; from 8 units on, the car jumps, as
        // it does on the first state.
        if (error < SnapDistance) {
            correction = drawn - car->position;
            yawCorrection = OnlineMotionBuffer::ShortestTurn(car->yaw, drawnYaw);
            return;
        }
    } else {
        lastCorrection = 0.0f;
    }
    correction = Vector3::Zero();
    yawCorrection = 0.0f;
    initialized = true;
}

OnlinePrediction::Pose OnlinePrediction::Present(float dt, float fraction) {
    // Exponential decay gives the same fade at any frame rate: 0.1 s leaves about 37 % of the
    // offset.
    const float k = std::exp(-std::max(dt, 0.0f) / CorrectionTau);
    correction = correction * k;
    yawCorrection *= k;
    const float h = std::clamp(fraction, 0.0f, 1.0f);
    Pose pose;
    pose.position = correction + stepStart + (car->position - stepStart) * h;
    const float previous = Heading(stepStartYaw);
    // Blending along the shortest turn keeps a step across 360 degrees from spinning the car
    // round.
    pose.yaw = yawCorrection + previous + h * OnlineMotionBuffer::ShortestTurn(previous, car->yaw);
    pose.steer = stepStartSteer + (car->steer - stepStartSteer) * h;
    pose.angle = pose.steer * car->SteeringLimit();
    return pose;
}

}  // namespace KagiroRacing
