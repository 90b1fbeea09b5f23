/*
 * Finds the centre-line segment nearest to a point by searching a flat grid outward in square
 * rings, then gives that one segment to Circuit::Project so the returned projection comes from the
 * circuit's own code. The constructor enters each segment in the cells its bounding box touches.
 * Cells are chosen by x and z only, while distances are measured in three dimensions. Project is
 * const but writes the shared marks scored and query, so two threads must not call it on one
 * object at the same time.
 */
#include "crew/crew_projection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/math/mathf.h"
#include "track/circuit.h"

namespace KagiroRacing {

using engine::Vector3;

CrewProjection::CrewProjection(const Circuit& track) : circuit(track) {
    const std::vector<Vector3>& p = circuit.Points();
    const int n = circuit.Count();
    float maxX = -std::numeric_limits<float>::max(), maxZ = maxX;
    minX = std::numeric_limits<float>::max();
    minZ = minX;
    segment.resize(n);
    segmentSquared.resize(n);
    scored.assign(n, 0);
    for (int j = 0; j < n; ++j) {
        segment[j] = p[circuit.Wrap(j + 1)] - p[j];
        segmentSquared[j] = segment[j].SqrMagnitude();
        minX = std::min(minX, p[j].x);
        minZ = std::min(minZ, p[j].z);
        maxX = std::max(maxX, p[j].x);
        maxZ = std::max(maxZ, p[j].z);
    }
    // With no points the cells stay empty, which makes Project use the circuit's own search.
    if (n == 0) return;
    // The added 1 gives the farthest point a cell: a width of 16 makes floor(16 / 8) + 1 = 3
    // columns, the last one for points exactly on the border.
    columns = std::max(1, static_cast<int>(std::floor((maxX - minX) / Cell)) + 1);
    rows = std::max(1, static_cast<int>(std::floor((maxZ - minZ) / Cell)) + 1);
    cells.assign(static_cast<size_t>(columns) * rows, {});
    for (int j = 0; j < n; ++j) {
        const Vector3 a = p[j];
        const Vector3 b = p[circuit.Wrap(j + 1)];
        const int x0 =
            std::clamp(static_cast<int>(std::floor((std::min(a.x, b.x) - minX) / Cell)), 0, columns - 1);
        const int x1 =
            std::clamp(static_cast<int>(std::floor((std::max(a.x, b.x) - minX) / Cell)), 0, columns - 1);
        const int z0 =
            std::clamp(static_cast<int>(std::floor((std::min(a.z, b.z) - minZ) / Cell)), 0, rows - 1);
        const int z1 =
            std::clamp(static_cast<int>(std::floor((std::max(a.z, b.z) - minZ) / Cell)), 0, rows - 1);
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x) cells[static_cast<size_t>(z) * columns + x].push_back(j);
    }
}

const CrewProjection& CrewProjection::Of(const Circuit& circuit) {
    return circuit.Derived<CrewProjection>();
}

TrackProjection CrewProjection::Project(Vector3 pos) const {
    const int n = circuit.Count();
    if (n == 0 || cells.empty()) return circuit.Project(pos);
    const std::vector<Vector3>& points = circuit.Points();
    int bestIndex = -1;
    float bestSquared = std::numeric_limits<float>::max();
    // Scores a segment as the circuit's scan does; the lower index wins a tie, as in a scan from 0.
    if (++query == 0) {
        // After the counter wraps, old marks could equal new query numbers and hide segments, so
        // they are cleared and 0 stays the "not scored" value.
        std::fill(scored.begin(), scored.end(), 0);
        query = 1;
    }
    auto score = [&](int s) {
        if (scored[s] == query) return;
        scored[s] = query;
        const Vector3 a = points[s];
        const Vector3 ab = segment[s];
        const float lengthSquared = segmentSquared[s];
        const float t =
            lengthSquared > 1e-12f ? engine::Mathf::Clamp01(Vector3::Dot(pos - a, ab) / lengthSquared) : 0.0f;
        const float squared = (pos - (a + ab * t)).SqrMagnitude();
        // Cells are not visited in index order, so equal distances need this explicit test.
        if (squared < bestSquared || (squared == bestSquared && s < bestIndex)) {
            bestSquared = squared;
            bestIndex = s;
        }
    };
    const float fx = (pos.x - minX) / Cell;
    const float fz = (pos.z - minZ) / Cell;
    // Must come before the casts below, since converting NaN or infinity to int is undefined.
    if (!std::isfinite(fx) || !std::isfinite(fz)) return circuit.Project(pos);
    // A distant point starts one cell outside the grid, which bounds the rings needed. Its reach
    // stays negative until the square contains it, so the search cannot stop early.
    const int cx = static_cast<int>(std::floor(std::clamp(fx, -1.0f, static_cast<float>(columns))));
    const int cz = static_cast<int>(std::floor(std::clamp(fz, -1.0f, static_cast<float>(rows))));
    const int maxRing = std::max(columns, rows) + 2;
    for (int ring = 0; ring <= maxRing; ++ring) {
        for (int z = cz - ring; z <= cz + ring; ++z) {
            if (z < 0 || z >= rows) continue;
            const bool edgeRow = z == cz - ring || z == cz + ring;
            // Inner rows visit just the two side cells; ring 2 steps by 4, from cx - 2 to cx + 2.
            for (int x = cx - ring; x <= cx + ring; x += (edgeRow || ring == 0) ? 1 : 2 * ring) {
                if (x >= 0 && x < columns)
                    for (int s : cells[static_cast<size_t>(z) * columns + x]) score(s);
                if (ring == 0) break;
            }
        }
        if (bestIndex < 0) continue;
        // Horizontal distance from pos to the outside of the cells searched so far: no segment beyond it
        // can be nearer than that.
        const float left = pos.x - (minX + (cx - ring) * Cell);
        const float right = (minX + (cx + ring + 1) * Cell) - pos.x;
        const float down = pos.z - (minZ + (cz - ring) * Cell);
        const float up = (minZ + (cz + ring + 1) * Cell) - pos.z;
        // The 0.01 absorbs rounding. With a reach of 2.99 and a best distance of 5 the search goes
        // on, since 8.94 is below 25.
        const float reach = std::min(std::min(left, right), std::min(down, up)) - 0.01f;
        if (reach > 0.0f && reach * reach > bestSquared) break;
    }
    // A non-finite y gets here: its distances never compare as smaller, so no segment wins.
    if (bestIndex < 0) return circuit.Project(pos);
    // The one-segment window gives the circuit's own result for that segment.
    return circuit.Project(pos, bestIndex, 0);
}

}  // namespace KagiroRacing
