/*
 * Turns the state of one car into a drawn pose, wheel motion, engine state and damage visuals.
 * There are two routes to the model: Update follows a finished step and Render then blends from
 * its start to the car's present pose, while the online calls set a separate pose, step the
 * visuals on it and leave RenderOnline to draw it unblended. Both share the wheel and engine state
 * and go through FollowDamage, which reacts only to damage that differs from what was last seen.
 */
#include "presentation/car_presenter.h"

#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/math/mathf.h"
#include "presentation/body_damage_visuals.h"
#include "presentation/crash_visuals.h"
#include "presentation/presentation_math.h"
#include "presentation/wheel_visuals.h"
#include "race/online_car_state.h"
#include "race/race_car.h"
#include "track/circuit.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector3;

namespace {
bool SameCrush(const CrushState& a, const CrushState& b) {
    return a.Front == b.Front && a.Rear == b.Rear && a.Left == b.Left && a.Right == b.Right;
}

// The pit route draws the car level along its heading.
Quaternion LevelRotation(const RaceCar& car) {
    const Vector3 fw = car.Forward();
    // The heading comes from the car and the climb from the track direction at its distance. With
    // world up as the reference, the car pitches with the road but does not roll.
    Vector3 look(fw.x, car.track->Direction(car.distance).y, fw.z);
    // A vector this short has no usable direction, so plain forward stands in for it.
    look = look.SqrMagnitude() > 1e-10f ? look.Normalized() : Vector3::Forward();
    return Quaternion::LookRotation(look, Vector3::Up());
}
}  // namespace

CarPresenter::CarPresenter(engine::SceneObject* model) : model(model) {}
// Defined here, where the three visuals classes are complete: the header only declares them, and
// unique_ptr needs the full type to delete.
CarPresenter::~CarPresenter() = default;
CarPresenter::CarPresenter(CarPresenter&&) noexcept = default;
CarPresenter& CarPresenter::operator=(CarPresenter&&) noexcept = default;

void CarPresenter::Reset(const RaceCar& car) {
    wheelMotion.Reset();
    if (wheelVisuals) wheelVisuals->Reset();
    if (bodyDamage) bodyDamage->Reset();
    if (damageVisuals) damageVisuals->Reset();
    engineState.Reset();
    onlinePose = false;
    // Recording the present damage as seen keeps the next FollowDamage from drawing again what was
    // just cleared.
    SeeDamage(car);
    Sync(car);
    Place(car, 1.0f);
}

void CarPresenter::Recover(const RaceCar& car) {
    engineState.Reset();
    Sync(car);
}

// Makes the start and end values of rotation and steering equal, so there is no turn left to
// blend. The model itself is not moved here.
void CarPresenter::Sync(const RaceCar& car) {
    wheelMotion.Stop();
    if (wheelVisuals) wheelVisuals->Reset();
    renderPosition = car.position;
    renderRotation = previousRotation = car.BodyRotation();
    previousSteerInput = RenderSteer = car.steer;
    previousSteerAngle = RenderSteerDegrees = car.steer * car.SteeringLimit();
}

// Must run before the step's inputs change the car, because Place blends from these values to the
// new ones.
void CarPresenter::CaptureSteering(const RaceCar& car) {
    previousSteerInput = car.steer;
    previousSteerAngle = car.steer * car.SteeringLimit();
}

void CarPresenter::Update(const RaceCar& car, float dt) {
    const CarStepRecord& step = car.lastStep;
    previousRotation = step.startRotation;
    switch (step.ending) {
        case CarStepRecord::Ending::Held:
            // The box repairs heavy damage.
            if (car.damage.Grade != DamageGrade::Light && car.damage.Grade != DamageGrade::Medium && bodyDamage)
                bodyDamage->Reset();
            // Damage counts as seen here, so the FollowDamage after the switch finds no change and
            // does not put cleared dents back.
            SeeDamage(car);
            engineState.Step(0.0f, 0.0f, 0.0f, dt);
            Sync(car);
            break;
        case CarStepRecord::Ending::Coasting:
            engineState.Step(car.speed, 0.0f, 0.0f, dt);
            wheelMotion.Step(car.speed, car.speed, 0.0f, false, dt);
            if (wheelVisuals)
                wheelVisuals->Step(wheelMotion, car.lostWheels, car.position, car.BodyRotation(), car.speed, dt);
            break;
        case CarStepRecord::Ending::PitRoute:
            wheelMotion.Step(car.speed, car.speed, car.brake, false, dt);
            if (wheelVisuals)
                wheelVisuals->Step(wheelMotion, car.lostWheels, car.position, LevelRotation(car), car.speed, dt);
            engineState.Step(car.speed, car.throttle, car.brake, dt);
            break;
        case CarStepRecord::Ending::Driven: {
            // A wreck that begins during this step is started by FollowDamage below and first
            // advances on the next step.
            if (step.startedRetired && damageVisuals) damageVisuals->Step(dt);
            if (step.recovered) {
                // Put back on the circuit before the motion: drawn where it was put, wheels stopped.
                engineState.Reset();
                wheelMotion.Stop();
                if (wheelVisuals) wheelVisuals->Reset();
                renderPosition = car.previousPosition;
                renderRotation = step.startRotation;
                previousSteerInput = RenderSteer = 0.0f;
                previousSteerAngle = RenderSteerDegrees = 0.0f;
            }
            const float fs = step.startSpeed;
            engineState.Step(car.speed, car.throttle, car.brake, dt);
            // The flag needs braking and a start speed above 0.15, so a car standing on its brakes
            // does not raise it.
            wheelMotion.Step(fs, car.speed, car.brake, fs > 0.15f && car.brake > 0.0f, dt);
            if (wheelVisuals)
                wheelVisuals->Step(wheelMotion, car.lostWheels, car.position, car.BodyRotation(), car.speed, dt);
            break;
        }
    }
    FollowDamage(car);
}

void CarPresenter::Render(const RaceCar& car, float fraction) {
    FollowDamage(car);
    Place(car, fraction);
}

void CarPresenter::Place(const RaceCar& car, float fraction) {
    renderPosition = PresentationMath::Position(car.previousPosition, car.position, fraction);
    const float f = engine::Mathf::Clamp01(fraction);
    renderRotation = Quaternion::Slerp(previousRotation, car.BodyRotation(), f);
    // From 0.2 to 0.6 at half a step gives 0.4. The angle is blended separately because each end
    // was scaled by the steering limit of its own moment.
    RenderSteer = previousSteerInput + f * (car.steer - previousSteerInput);
    RenderSteerDegrees = previousSteerAngle + f * (car.steer * car.SteeringLimit() - previousSteerAngle);
    if (!model) return;
    model->SetPositionAndRotation(renderPosition, renderRotation);
    if (wheelVisuals) wheelVisuals->Render(wheelMotion, fraction, RenderSteerDegrees, car.lostWheels);
}

void CarPresenter::AnimateOnline(const RaceCar& car, const OnlineCarState& s, float dt) {
    Vector3 target(s.x, s.y, s.z);
    // The first state, or a jump of more than 25 units, is taken over at once instead of being
    // glided to.
    if (!smoothReady || Vector3::Distance(smoothPosition, target) > 25.0f) {
        smoothPosition = target;
        smoothYaw = s.yaw;
        smoothReady = true;
    }
    float b = engine::Mathf::Clamp01(PresentationMath::Blend(dt, 0.075f));
    smoothPosition += (target - smoothPosition) * b;
    // Takes the shorter way round: from 350 to 10 degrees fmod gives -340, and adding 360 makes
    // 20, so the yaw moves on through 360 instead of turning back.
    float d = std::fmod(s.yaw - smoothYaw, 360.0f);
    if (d < 0.0f) d += 360.0f;
    if (d > 180.0f) d -= 360.0f;
    smoothYaw += b * d;
    onlinePose = true;
    onlinePosition = smoothPosition;
    onlineYaw = smoothYaw;
    StepOnline(car, dt);
}

void CarPresenter::AnimateBuffered(const RaceCar& car, double time, float dt) {
    Vector3 sampled;
    float sampledYaw;
    // Without a sample the last online pose and steering stay in use; if no pose was ever set, the
    // car's own position and yaw serve.
    if (onlineMotion.Sample(time, sampled, sampledYaw)) {
        onlinePose = true;
        onlinePosition = sampled;
        onlineYaw = sampledYaw;
        onlineMotion.Steering(time, onlineRenderSteer, onlineRenderAngle);
    }
    StepOnline(car, dt);
}

void CarPresenter::PlaceOnline(const RaceCar& car, Vector3 position, float yaw, float dt) {
    onlinePose = true;
    onlinePosition = position;
    onlineYaw = yaw;
    StepOnline(car, dt);
}

void CarPresenter::PlaceModel() {
    if (model) model->SetPositionAndRotation(renderPosition, renderRotation);
}

// Callers set the online pose first, since the wheels are stepped on it. FollowDamage leads so
// that a wreck begun here also takes its first step in this call.
void CarPresenter::StepOnline(const RaceCar& car, float dt) {
    FollowDamage(car);
    const float speed = car.speed;
    engineState.Step(speed, car.throttle, car.brake, dt);
    wheelMotion.Step(speed, speed, car.brake, speed > 0.15f && car.brake > 0.0f, dt);
    if (wheelVisuals)
        wheelVisuals->Step(wheelMotion, car.lostWheels, OnlinePosition(car), car.BodyRotation(OnlineYaw(car)),
                           speed, dt);
    if (car.retired && damageVisuals) damageVisuals->Step(dt);
}

void CarPresenter::SetOnlineSteering(float input, float angle) {
    onlineRenderSteer = input;
    onlineRenderAngle = angle;
}

void CarPresenter::RenderOnline(const RaceCar& car) {
    FollowDamage(car);
    renderPosition = OnlinePosition(car);
    renderRotation = previousRotation = car.BodyRotation(OnlineYaw(car));
    RenderSteer = onlineRenderSteer;
    RenderSteerDegrees = onlineRenderAngle;
    if (!model) return;
    model->SetPositionAndRotation(renderPosition, renderRotation);
    if (wheelVisuals) wheelVisuals->Render(wheelMotion, 1.0f, onlineRenderAngle, car.lostWheels);
}

Vector3 CarPresenter::OnlinePosition(const RaceCar& car) const {
    return onlinePose ? onlinePosition : car.position;
}

float CarPresenter::OnlineYaw(const RaceCar& car) const {
    return onlinePose ? onlineYaw : car.yaw;
}

void CarPresenter::Dispose() {
    if (wheelVisuals) wheelVisuals->Dispose();
    if (damageVisuals) damageVisuals->Reset();
    if (bodyDamage) bodyDamage->Dispose();
}

// Repeated calls for an unchanged car do nothing, because the differences are worked out before
// SeeDamage overwrites the record. Without a model, changes are still recorded and are not made up
// for later.
void CarPresenter::FollowDamage(const RaceCar& car) {
    const bool crushed = !SameCrush(car.crush, seenCrush);
    const bool graded = car.damage.Grade != seenGrade;
    const bool retiredNow = car.retired && !seenRetired;
    SeeDamage(car);
    if (!model) return;
    if (crushed || graded) {
        // Built on first need; once it exists, it is also told when the grade returns to None.
        if (!bodyDamage && car.damage.Grade != DamageGrade::None)
            bodyDamage = std::make_unique<BodyDamageVisuals>(model);
        if (bodyDamage) {
            if (car.crush.Maximum() > 0.0f)
                bodyDamage->ShowCrush(car.crush);
            else
                bodyDamage->Show(car.damage.Grade, Vector3::Right());
        }
    }
    // Only a retirement that cost wheels (a severe impact) turns the car into a burning wreck.
    if (retiredNow && car.lostWheels > 0) {
        // Brings the model to the car's present pose first, so the wreck does not start partway
        // through a blended step.
        Place(car, 1.0f);
        if (!damageVisuals) damageVisuals = std::make_unique<CrashVisuals>(model, car.track);
        damageVisuals->Start(car.lostWheels, car.Velocity(), car.retireDirection);
    }
}

void CarPresenter::SeeDamage(const RaceCar& car) {
    seenCrush = car.crush;
    seenGrade = car.damage.Grade;
    seenRetired = car.retired;
}

}  // namespace KagiroRacing
