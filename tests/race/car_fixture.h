#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/vector3.h"
#include "track/circuit.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "track/track_catalog.h"

namespace KagiroRacing::Testing {

// A stadium-shaped circuit of the given length: the start line lies on a long straight
// along +z at x = 0, the bends turn right. Distances -200..1200 are on that straight.
inline std::vector<engine::Vector3> StadiumPoints(float length, int n, float radius = 100.0f) {
    const float pi = 3.14159265358979f;
    float straight = (length - 2.0f * pi * radius) * 0.5f;
    std::vector<engine::Vector3> points;
    points.reserve(n);
    for (int j = 0; j < n; ++j) {
        float s = length * static_cast<float>(j) / static_cast<float>(n);
        // Arc length from the start line, first up the straight's second half.
        float a = s;
        engine::Vector3 p;
        if (a < straight * 0.5f) {
            p = {0.0f, 0.0f, a};
        } else if ((a -= straight * 0.5f) < pi * radius) {
            float t = a / radius;
            p = {radius - radius * std::cos(t), 0.0f, straight * 0.5f + radius * std::sin(t)};
        } else if ((a -= pi * radius) < straight) {
            p = {2.0f * radius, 0.0f, straight * 0.5f - a};
        } else if ((a -= straight) < pi * radius) {
            float t = a / radius;
            p = {radius + radius * std::cos(t), 0.0f, -straight * 0.5f - radius * std::sin(t)};
        } else {
            a -= pi * radius;
            p = {0.0f, 0.0f, -straight * 0.5f + a};
        }
        points.push_back(p);
    }
    return points;
}

inline std::unique_ptr<Circuit> StadiumCircuit(const std::string& id = "kagiro") {
    float length = TrackCatalog::Get(id).Length;
    int n = static_cast<int>(std::lround(length / 3.0f));
    return Circuit::FromPoints(id, StadiumPoints(length, n));
}

// Places a car on the straight at a track position, heading along the line, at a speed.
inline void Place(RaceCar& car, float distance, float lateral, float speed = 0.0f) {
    car.position = car.track->Point(distance, lateral);
    engine::Vector3 d = car.track->Direction(distance);
    car.yaw = std::atan2(d.x, d.z) * 57.29578f;
    car.speed = speed;
    car.driftVelocity = engine::Vector3::Zero();
    auto p = car.track->Project(car.position, -1, 60);
    car.index = p.index;
    car.distance = p.distance;
    car.lateral = p.lateral;
    car.previousPosition = car.motionStart = car.position;
}

}  // namespace KagiroRacing::Testing
