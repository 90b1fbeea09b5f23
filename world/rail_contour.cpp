/*
 * Works out how far each rail stands from the centre line, per sample and side, and blends between
 * samples on request. On expansion circuits the constructor first pulls the rail in on the inside
 * of bends, then smooths the steps this leaves. Other circuits keep the plain barrier distance.
 */
#include "world/rail_contour.h"

#include <algorithm>
#include <cmath>

#include "engine/math/vector3.h"
#include "track/circuit.h"

namespace KagiroRacing {

using engine::Vector3;

RailContour::RailContour(const Circuit& t) : track(&t) {
    const int n = t.Count();
    const bool expansion = t.Definition().Expansion();
    const auto& points = t.Points();
    const auto& tangents = t.Tangents();
    for (int sideIndex = 0; sideIndex < 2; ++sideIndex) {
        std::vector<float>& edge = edges[sideIndex];
        edge.resize(n);
        for (int j = 0; j < n; ++j) {
            edge[j] = t.BarrierAt(j);
            if (!expansion) continue;
            Vector3 a = tangents[t.Wrap(j - 1)];
            Vector3 b = tangents[t.Wrap(j + 1)];
            float bend =
                Vector3::SignedAngle(Vector3(a.x, 0.0f, a.z), Vector3(b.x, 0.0f, b.z), Vector3::Up());
            float chord = std::max(0.01f, Vector3::Distance(points[t.Wrap(j - 1)], points[t.Wrap(j + 1)]));
            float curvature = bend * 0.017453292f / chord;
            // Flipped for the left rail, so that positive means a bend towards this rail. The cap
            // is then 0.8 of the radius: 8 m for a 10 m bend.
            if (sideIndex == 0) curvature = -curvature;
            if (curvature > 0.0f) edge[j] = std::min(edge[j], 0.8f / curvature);
        }
        if (!expansion || n == 0) continue;
        const float limit = 0.18f * t.Step();
        // Limits the change to 0.18 m per metre of track by only lowering values, never pushing a
        // rail back out. The sweeps go both ways and repeat because narrowing also has to spread
        // across the start line.
        for (int round = 0; round < 3; ++round) {
            for (int j = 0; j < n; ++j) edge[j] = std::min(edge[j], edge[t.Wrap(j - 1)] + limit);
            for (int j = n - 1; j >= 0; --j) edge[j] = std::min(edge[j], edge[t.Wrap(j + 1)] + limit);
        }
    }
}

float RailContour::Edge(float s, int side) const {
    const std::vector<float>& edge = edges[side < 0 ? 0 : 1];
    if (edge.empty()) return 0.0f;
    float length = track->Definition().Length;
    float d = s - length * std::floor(s / length);
    d = std::clamp(d, 0.0f, length);
    float u = d / track->Step();
    float b = std::floor(u);
    int i = static_cast<int>(b);
    float f = std::clamp(u - b, 0.0f, 1.0f);
    float e0 = edge[track->Wrap(i)];
    // Past the last sample this wraps to the first, which closes the rail at the lap's end.
    float e1 = edge[track->Wrap(i + 1)];
    return e0 + (e1 - e0) * f;
}

}  // namespace KagiroRacing
