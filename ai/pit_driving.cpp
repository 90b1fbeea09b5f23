/*
 * Drives a car into its team's box and out again: Drive picks a speed, sets an aim point ahead on
 * the path from Lane and turns the direction to it into steering and pedals. Joins repeats the
 * ramp distances Lane uses around the box, so the two must change together. No state is kept
 * between calls; the caller's leaving flag says which half of the stop applies.
 */
#include "ai/pit_driving.h"

#include <algorithm>
#include <cmath>

#include "track/circuit.h"
#include "track/pit_lane.h"
#include "race/race_car.h"
#include "track/track_catalog.h"

namespace KagiroRacing {

using engine::Vector3;

namespace {

// Needs t in 0..1, which Ratio guarantees. The slope is zero at both ends, so a shift starts and
// ends parallel to the lane.
float Smooth(float t) {
    return t * t * (3.0f - 2.0f * t);
}

// Clamped ratio; equal ends count as 0.
float Ratio(float x, float a, float b) {
    if (a == b) return 0.0f;
    return std::clamp((x - a) / (b - a), 0.0f, 1.0f);
}

}  // namespace

float PitDriving::Lane(const PitLane& pit, float s, int team, bool leaving) {
    const bool street = pit.Street();
    const float box = pit.BoxDistance(team);
    const float lane = street ? 13.4f : pit.LaneCenter();
    const float out = street ? 13.4f : pit.InnerLimit() + 2.4f;
    const float entry = pit.Entry();
    const float entryEnd = pit.EntryEnd();
    const float exitStart = pit.ExitStart();
    if (s < entry) return 5.5f * Ratio(s, -440.0f, entry);
    if (s < entryEnd) return 5.5f + (lane - 5.5f) * Smooth(Ratio(s, entry, entryEnd));
    if (s > exitStart) {
        if (leaving) return out + (5.5f - out) * Smooth(Ratio(s, exitStart, pit.Exit()));
        return pit.Center(s);
    }
    // Pulling in runs from 18 m to 6 m before the box, so the last 6 m are straight; 12 m short of
    // it the car is halfway across.
    const float boxLateral = pit.BoxLateral();
    if (leaving) return boxLateral + (out - boxLateral) * std::clamp((s - box) / 24.0f, 0.0f, 1.0f);
    return lane + (boxLateral - lane) * std::clamp((s - (box - 18.0f)) / 12.0f, 0.0f, 1.0f);
}

std::vector<float> PitDriving::Joins(const PitLane& pit, int team) {
    const float box = pit.BoxDistance(team);
    return {-440.0f,   pit.Entry(),     pit.EntryEnd(), box - 18.0f, box - 6.0f, box + 24.0f,
            pit.ExitStart(), pit.Exit(), BendStart,     BendEnd};
}

Vector3 PitDriving::Point(const Circuit& circuit, float s, float lateral) {
    if (circuit.Definition().Id == "silverstone" && s > BendStart && s < BendEnd) {
        Vector3 p0 = circuit.Point(BendStart, lateral);
        Vector3 p3 = circuit.Point(BendEnd, lateral);
        // Cubic Bezier whose handles lie along the circuit's direction at both ends, so the bend
        // meets the normal path without a kink.
        float g = (p0 - p3).Magnitude() / 3.0f;
        Vector3 p1 = p0 + circuit.Direction(BendStart) * g;
        Vector3 p2 = p3 - circuit.Direction(BendEnd) * g;
        float u = (s - BendStart) / (BendEnd - BendStart);
        float v = 1.0f - u;
        return p0 * (v * v * v) + p1 * (3.0f * v * v * u) + p2 * (3.0f * v * u * u) + p3 * (u * u * u);
    }
    return circuit.Point(s, lateral);
}

CarInput PitDriving::Drive(const RaceCar& car, bool leaving, const std::vector<RaceCar*>* traffic) {
    if (car.Done() || car.pit.Locked()) return CarInput::Released();
    const float s = car.track->Pit().Signed(car.distance);
    const float box = car.track->Pit().BoxDistance(car.teamId);
    const bool near = std::fabs(car.lateral - car.track->Pit().BoxLateral()) < 1.75f;
    float t;
    if (leaving) {
        t = 20.0f;
    } else if (box - s < 2.6f) {
        t = near ? 0.0f : 3.0f;
    } else {
        // Braking curve v = sqrt(2 * 6 * d) that aims 2 m short of the box: 5 m away gives sqrt(12
        // * 3) = 6 m/s, and the cap of 20 holds from about 35 m out.
        t = std::min(std::sqrt(12.0f * std::max(0.0f, box - s - 2.0f)), 20.0f);
    }
    if (traffic) {
        for (const RaceCar* o : *traffic) {
            if (!o || o == &car || o->Done()) continue;
            // A car ahead in the same lane caps the speed at its own plus 0.7 per metre of gap
            // beyond 7 m: a gap of 12 m behind a car doing 5 gives 8.5.
            float gap = car.track->Delta(car.distance, o->distance);
            if (gap > 0.0f && gap < 20.0f && std::fabs(o->lateral - car.lateral) < 2.8f)
                t = std::min(t, 0.7f * std::max(0.0f, gap - 7.0f) + std::max(o->speed, 0.0f));
        }
    }
    float a = s + std::clamp(6.0f + 0.38f * car.speed, 6.0f, 18.0f);
    // A car still off to the side aims 4.5 m past the box, which leaves it distance to steer
    // across.
    if (!leaving) a = std::min(a, box + (near ? 0.0f : 4.5f));
    Vector3 aim = car.track->Point(a, Lane(car.track->Pit(), a, car.teamId, leaving));
    Vector3 d = aim - car.position;
    float yaw = car.yaw * 0.017453292f;
    float x = d.x * std::cos(yaw) - d.z * std::sin(yaw);
    float z = d.x * std::sin(yaw) + d.z * std::cos(yaw);
    // Pure pursuit in the car's own frame, x sideways and z forward. The floor of 6 keeps a very
    // close aim point from demanding an extreme angle or dividing by zero.
    float angle = std::atan2(7.0f * x, std::max(x * x + z * z, 6.0f)) * 57.29578f;
    float limit = car.SteeringLimit();
    const bool braking = car.speed > std::max(t + 0.15f, 0.12f);
    return CarInput::Direct(car.speed < t && t > 0.0f ? 1.0f : 0.0f, braking ? 1.0f : 0.0f,
                            limit > 0.0f ? std::clamp(angle / limit, -1.0f, 1.0f) : 0.0f, braking);
}

}  // namespace KagiroRacing
