/*
 * Finds shortest walks in the horizontal plane with Dijkstra's search over the start, the end and
 * obstacle corners, then tells where a walker is after a given distance. PitCrewRoute does this in
 * one car's frame with six fixed nodes, PitWalkRoute with a list of turned boxes and an edge test
 * from the caller. Both lean on the same test of a segment against a rectangle. Build has to
 * succeed before At gives a point on a route, and each Build replaces the previous result.
 */
#include "crew/pit_crew_route.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace KagiroRacing {

using engine::Vector3;

namespace {

constexpr float Infinity = std::numeric_limits<float>::infinity();

// Narrows [tmin, tmax] by the slab |p| < half of one axis; false when the segment stays outside.
bool Slab(float a, float b, float half, float& tmin, float& tmax) {
    const float d = b - a;
    // Parallel to the slab, the division is skipped: the segment lies wholly inside or wholly
    // outside.
    if (std::fabs(d) < 1e-6f) return std::fabs(a) < half;
    // For a = -3, b = 3 and half = 1 the segment is inside from t = 2/6 to t = 4/6.
    float t1 = (-half - a) / d;
    float t2 = (half - a) / d;
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
    return tmin < tmax;
}

}  // namespace

bool PitCrewRoute::Blocked(Vector3 a, Vector3 b, float width, float length) {
    float tmin = 0.0f;
    float tmax = 1.0f;
    if (!Slab(a.x, b.x, width, tmin, tmax)) return false;
    // Continues with the interval left by x, so the segment must be inside on both axes at the
    // same moment. Strict comparisons let it slide along an edge.
    if (!Slab(a.z, b.z, length, tmin, tmax)) return false;
    return tmax > 0.0f && tmin < 1.0f;
}

Vector3 PitCrewRoute::Work(int role) {
    static constexpr float X[] = {-1.96f, 1.96f, -1.96f, 1.96f, 1.96f, -1.96f};
    // Roles outside 0 to 5 fall back to x 1.96; z is then 1.48 for negative roles and -2.8 for 6
    // and above.
    const float x = role >= 0 && role < 6 ? X[role] : 1.96f;
    const float z = role < 2 ? 1.48f : role < 4 ? -1.42f : role == 4 ? 2.8f : -2.8f;
    return {x, 0.0f, z};
}

bool PitCrewRoute::Build(Vector3 start, Vector3 end, float width, float halfLength) {
    // Corners sit 0.46 and 0.48 outside the rectangle, so walks along its sides pass Blocked and
    // only those across it fail.
    const float cx = width + 0.46f;
    const float cz = halfLength + 0.48f;
    nodes = {start,
             end,
             Vector3(cx, 0.0f, cz),
             Vector3(-cx, 0.0f, cz),
             Vector3(cx, 0.0f, -cz),
             Vector3(-cx, 0.0f, -cz)};
    cost.fill(Infinity);
    prior.fill(-1);
    seen.fill(false);
    cost[0] = 0.0f;
    for (int round = 0; round < 6; ++round) {
        int i = -1;
        for (int k = 0; k < 6; ++k)
            if (!seen[k] && (i < 0 || cost[k] < cost[i])) i = k;
        if (i < 0 || cost[i] == Infinity) break;
        seen[i] = true;
        for (int j = 0; j < 6; ++j) {
            if (seen[j] || Blocked(nodes[i], nodes[j], width, halfLength)) continue;
            const float c = cost[i] + Vector3::Distance(nodes[i], nodes[j]);
            if (c < cost[j]) {
                cost[j] = c;
                prior[j] = i;
            }
        }
    }
    count = 0;
    length = 0.0f;
    if (cost[1] == Infinity) return false;
    int n = 0;
    // Follows prior back from the end; the start's -1 stops it, and n < 6 bounds the writes.
    for (int k = 1; k >= 0 && n < 6; k = prior[k]) reverse[n++] = k;
    for (int k = 0; k < n; ++k) points[k] = nodes[reverse[n - 1 - k]];
    count = n;
    for (int k = 1; k < count; ++k) length += Vector3::Distance(points[k - 1], points[k]);
    return true;
}

Vector3 PitCrewRoute::At(float distance) const {
    if (count <= 0) return nodes[0];
    if (count == 1) return points[0];
    // With segments of 2 and 3, a distance of 4 leaves 2 after the first and lands two thirds
    // along the second.
    float rest = std::clamp(distance, 0.0f, length);
    for (int k = 1; k < count; ++k) {
        const float segment = Vector3::Distance(points[k - 1], points[k]);
        if (rest <= segment) {
            if (segment <= 0.0f) return points[k - 1];
            return Vector3::LerpUnclamped(points[k - 1], points[k], rest / segment);
        }
        rest -= segment;
    }
    return points[count - 1];
}

bool PitWalkRoute::Blocked(const SolidBox& box, Vector3 a, Vector3 b) {
    const Vector3 da = a - box.center;
    const Vector3 db = b - box.center;
    // Measured along the box's own axes, a turned box becomes the upright rectangle that
    // PitCrewRoute::Blocked expects.
    const Vector3 la(Vector3::Dot(da, box.right), 0.0f, Vector3::Dot(da, box.forward));
    const Vector3 lb(Vector3::Dot(db, box.right), 0.0f, Vector3::Dot(db, box.forward));
    return PitCrewRoute::Blocked(la, lb, box.halfX, box.halfZ);
}

bool PitWalkRoute::Build(Vector3 start, Vector3 end, const std::vector<SolidBox>& obstacles,
                         const GateTest& gateClear) {
    const size_t count = 2 + 4 * obstacles.size();
    nodes.clear();
    nodes.push_back(start);
    nodes.push_back(Vector3(end.x, start.y, end.z));
    for (const SolidBox& box : obstacles) {
        for (const auto& [sx, sz] : {std::pair{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}}) {
            // Corner nodes stand 0.12 outside the box and at the start's height, so edges along a
            // side are open and lengths are horizontal.
            Vector3 c = box.center + box.right * (sx * (box.halfX + 0.12f)) +
                        box.forward * (sz * (box.halfZ + 0.12f));
            c.y = start.y;
            nodes.push_back(c);
        }
    }
    // Horizontal bounds of each obstacle: a segment clear of them cannot pass through it.
    struct Extent {
        float minX, maxX, minZ, maxZ;
    };
    std::vector<Extent> extents;
    extents.reserve(obstacles.size());
    inside.assign(obstacles.size(), 0);
    for (size_t o = 0; o < obstacles.size(); ++o) {
        const SolidBox& box = obstacles[o];
        // A turned box's reach along a world axis sums both half sizes: 1.65 by 3.25 at 45 degrees
        // gives about 0.707 * 4.9 = 3.46.
        const float ex = std::fabs(box.right.x) * box.halfX + std::fabs(box.forward.x) * box.halfZ + 1e-3f;
        const float ez = std::fabs(box.right.z) * box.halfX + std::fabs(box.forward.z) * box.halfZ + 1e-3f;
        extents.push_back({box.center.x - ex, box.center.x + ex, box.center.z - ez, box.center.z + ez});
        inside[o] = Blocked(box, start, start) ? 1 : 0;
    }

    auto usable = [&](size_t i, size_t j) {
        const Vector3 a = nodes[i];
        const Vector3 b = nodes[j];
        const float loX = std::min(a.x, b.x), hiX = std::max(a.x, b.x);
        const float loZ = std::min(a.z, b.z), hiZ = std::max(a.z, b.z);
        for (size_t o = 0; o < obstacles.size(); ++o) {
            const Extent& e = extents[o];
            if (hiX < e.minX || loX > e.maxX || hiZ < e.minZ || loZ > e.maxZ) continue;
            const SolidBox& box = obstacles[o];
            if (!Blocked(box, a, b)) continue;
            // Only a walker standing inside a box may leave it, straight away from its centre.
            const bool fromStart = (a - start).SqrMagnitude() < 1e-10f;
            // The far point of such an edge must be outside the box, and the dot product below
            // refuses a way across the centre.
            if (!fromStart || !inside[o] || Blocked(box, b, b)) return false;
            const Vector3 away = b - a;
            const Vector3 out = a - box.center;
            if (away.x * out.x + away.z * out.z < 0.0f) return false;
        }
        return gateClear(a, b);
    };

    cost.assign(count, Infinity);
    prior.assign(count, -1);
    seen.assign(count, 0);
    cost[0] = 0.0f;
    for (;;) {
        size_t i = count;
        for (size_t k = 0; k < count; ++k)
            if (!seen[k] && (i == count || cost[k] < cost[i])) i = k;
        // The end, node 1, is final once picked as cheapest, so the search stops there; an
        // infinite cost means nothing else can be reached.
        if (i == count || cost[i] == Infinity || i == 1) break;
        seen[i] = 1;
        for (size_t j = 0; j < count; ++j) {
            if (seen[j]) continue;
            const float c = cost[i] + Vector3::Distance(nodes[i], nodes[j]);
            // An edge that cannot lower the cost changes nothing; its tests are skipped.
            if (!(c < cost[j]) || !usable(i, j)) continue;
            cost[j] = c;
            prior[j] = static_cast<int>(i);
        }
    }
    path.clear();
    length = 0.0f;
    if (cost[1] == Infinity) return false;
    for (int k = 1; k >= 0; k = prior[k]) path.push_back(nodes[k]);
    // At least the end and the start are in the path, so size() - 1 cannot wrap.
    for (size_t a = 0, b = path.size() - 1; a < b; ++a, --b) std::swap(path[a], path[b]);
    for (size_t k = 1; k < path.size(); ++k) length += Vector3::Distance(path[k - 1], path[k]);
    return true;
}

Vector3 PitWalkRoute::At(float distance) const {
    if (path.empty()) return Vector3::Zero();
    float rest = std::clamp(distance, 0.0f, length);
    for (size_t k = 1; k < path.size(); ++k) {
        const float segment = Vector3::Distance(path[k - 1], path[k]);
        if (rest > segment) {
            rest -= segment;
            continue;
        }
        // A zero-length segment yields its first point instead of dividing by zero.
        const float f = segment > 0.0f ? std::clamp(rest / segment, 0.0f, 1.0f) : 0.0f;
        return Vector3::LerpUnclamped(path[k - 1], path[k], f);
    }
    return path.back();
}

}  // namespace KagiroRacing
