/*
 * Turns timestamped car states into a smooth pose and steering for any requested render time. Add
 * filters incoming states and keeps the point times strictly increasing; Sample and Steering rely
 * on that order to find the two points around the requested time and blend between them. Before
 * the oldest point both hold its values, while past the newest one only the position runs on.
 */
#include "presentation/online_motion_buffer.h"

#include <algorithm>
#include <cmath>

#include "race/online_car_state.h"
#include "race/vehicle_physics.h"

namespace KagiroRacing {

using engine::Vector3;

// From 350 to 10, fmod leaves -340 and adding 360 gives 20; from 10 to 350, 340 becomes -20.
float OnlineMotionBuffer::ShortestTurn(float from, float to) {
    float d = std::fmod(to - from, 360.0f);
    if (d < 0.0f) d += 360.0f;
    if (d > 180.0f) d -= 360.0f;
    return d;
}

void OnlineMotionBuffer::Add(const OnlineCarState& s, double time) {
    discontinuity = false;
    // A non-finite time, position, yaw or speed drops the whole state, whereas bad steer or drift
    // values merely become zero.
    if (!std::isfinite(time) || !std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z) ||
        !std::isfinite(s.yaw) || !std::isfinite(s.speed))
        return;
    SamplePoint point;
    point.time = time;
    point.position = Vector3(s.x, s.y, s.z);
    point.yaw = s.yaw;
    point.speed = s.speed;
    point.steer = std::isfinite(s.steer) ? s.steer : 0.0f;
    point.angle = point.steer * VehiclePhysics::MaxSteer(s.speed);
    point.drift = Vector3(std::isfinite(s.driftX) ? s.driftX : 0.0f, 0.0f, std::isfinite(s.driftZ) ? s.driftZ : 0.0f);
    if (!points.empty()) {
        SamplePoint& newest = points.back();
        if (time < newest.time) return;
        // An equal time overwrites the newest point without the jump check, so neighbouring times
        // always differ and the blends never divide by zero.
        if (time == newest.time) {
            newest = point;
            return;
        }
        // With the newest point at speed 50 and a gap of 0.1, the car may move 5 + 25 = 30 units
        // before the old points are discarded.
        const double allowance = (time - newest.time) * std::fabs(newest.speed) + JumpAllowance;
        if (static_cast<double>(Vector3::Distance(point.position, newest.position)) > allowance) {
            points.clear();
            discontinuity = true;
        }
    }
    points.push_back(point);
    if (static_cast<int>(points.size()) > Capacity) points.erase(points.begin());
}

bool OnlineMotionBuffer::Sample(double time, Vector3& position, float& yaw) const {
    if (points.empty()) {
        position = Vector3::Zero();
        yaw = 0.0f;
        return false;
    }
    if (time <= points.front().time) {
        position = points.front().position;
        yaw = points.front().yaw;
        return true;
    }
    for (size_t i = 1; i < points.size(); ++i) {
        const SamplePoint& after = points[i];
        if (after.time < time) continue;
        const SamplePoint& before = points[i - 1];
        const float l = static_cast<float>(std::clamp((time - before.time) / (after.time - before.time), 0.0, 1.0));
        position = before.position + (after.position - before.position) * l;
        // The result is not wrapped: halfway from 350 to 10 gives 360.
        yaw = before.yaw + l * ShortestTurn(before.yaw, after.yaw);
        return true;
    }
    const SamplePoint& last = points.back();
    const float r = last.yaw * 0.017453292f;
    const Vector3 forward(std::sin(r), 0.0f, std::cos(r));
    // The cap stops a car at speed 50 after 7.5 units, drift aside, when states stop arriving.
    const float ahead = static_cast<float>(std::min(MaxExtrapolation, std::max(0.0, time - last.time)));
    position = last.position + (forward * last.speed + last.drift) * ahead;
    yaw = last.yaw;
    return true;
}

void OnlineMotionBuffer::Steering(double time, float& input, float& angle) const {
    input = 0.0f;
    angle = 0.0f;
    if (points.empty()) return;
    if (time <= points.front().time) {
        input = points.front().steer;
        angle = points.front().angle;
        return;
    }
    for (size_t i = 1; i < points.size(); ++i) {
        const SamplePoint& after = points[i];
        if (after.time < time) continue;
        const SamplePoint& before = points[i - 1];
        const float l = static_cast<float>(std::clamp((time - before.time) / (after.time - before.time), 0.0, 1.0));
        input = before.steer + (after.steer - before.steer) * l;
        angle = before.angle + (after.angle - before.angle) * l;
        return;
    }
    input = points.back().steer;
    angle = points.back().angle;
}

}  // namespace KagiroRacing
