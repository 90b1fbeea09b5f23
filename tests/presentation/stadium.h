/*
 * Lays out a closed, flat loop for tests: two straights joined by two half circles of 100 m
 * radius, as long in total as the catalog says. It walks that length in steps of about 3 m, finds
 * the section each distance falls in, and hands the points to Circuit.
 */
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/vector3.h"
#include "track/circuit.h"
#include "track/track_catalog.h"

namespace KagiroRacing::Testing {

// A stadium of the catalog length: the start line on a long straight along +z, the bends turning right.
inline std::unique_ptr<Circuit> Stadium() {
    const std::string id = "kagiro";
    const float length = TrackCatalog::Get(id).Length;
    const int n = static_cast<int>(std::lround(length / 3.0f));
    const float pi = 3.14159265358979f;
    const float radius = 100.0f;
    const float straight = (length - 2.0f * pi * radius) * 0.5f;
    std::vector<engine::Vector3> points;
    for (int j = 0; j < n; ++j) {
        float a = length * static_cast<float>(j) / static_cast<float>(n);
        engine::Vector3 p;
        // Each failed condition takes its section's length off a, so a is the distance into the
        // current section when a branch uses it.
        if (a < straight * 0.5f) {
            p = {0.0f, 0.0f, a};
        } else if ((a -= straight * 0.5f) < pi * radius) {
            p = {radius - radius * std::cos(a / radius), 0.0f, straight * 0.5f + radius * std::sin(a / radius)};
        } else if ((a -= pi * radius) < straight) {
            p = {2.0f * radius, 0.0f, straight * 0.5f - a};
        } else if ((a -= straight) < pi * radius) {
            p = {radius + radius * std::cos(a / radius), 0.0f, -straight * 0.5f - radius * std::sin(a / radius)};
        } else {
            p = {0.0f, 0.0f, -straight * 0.5f + a - pi * radius};
        }
        points.push_back(p);
    }
    return Circuit::FromPoints(id, points);
}

}  // namespace KagiroRacing::Testing
